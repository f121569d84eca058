/*
 * Drives one PortAudio device as a double-buffered host driver. Init reads the device's channel
 * counts, default rate and low latencies. CreateBuffers opens a duplex stream of non-interleaved
 * 32-bit samples at the requested size, and hands the host two halves per channel cut from one
 * block. Start runs the stream together with a watchdog thread. On each PortAudio callback,
 * Process copies the device inputs into the current half, calls the host's bufferSwitch with that
 * half's index, copies the same half's outputs to the device and flips the index. Stop ends the
 * watchdog before it stops the stream, and DisposeBuffers stops the stream before it closes it and
 * frees the halves.
 */
#include "audio/drivers/qvportaudiodriver.h"

#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <portaudio.h>

namespace {
// Builds the parameters for one direction. paNonInterleaved makes PortAudio pass an array of
// per-channel sample pointers instead of one interleaved block, which is why Process can index the
// buffers as in[c] and out[c].
PaStreamParameters Parameters(int device, int channels, double latency) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    p.sampleFormat = paInt32 | paNonInterleaved;
    p.suggestedLatency = latency;
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}
} // namespace

// The returned index is PortAudio's own device index, not a position in the list, so gaps appear
// where devices are skipped. For example, device 0 with 2 inputs and 0 outputs and device 1 with 2
// of each under ALSA give only {1, "ALSA: <name>"}.
std::vector<std::pair<int, std::string>> CQvPortAudioDriver::EnumerateDevices(bool includeJack) {
    std::vector<std::pair<int, std::string>> devices;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* device = Pa_GetDeviceInfo(i);
        // Devices whose info cannot be read are skipped as well as devices with too few channels
        // in either direction.
        if (!device || device->maxInputChannels < 2 || device->maxOutputChannels < 2)
            continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(device->hostApi);
        // JACK is spoken to directly (CQvJackDriver).
        if (api && api->type == paJACK && !includeJack)
            continue;
        // When the host API info is missing, the prefix becomes "?".
        devices.emplace_back(i, std::string(api ? api->name : "?") + ": " + device->name);
    }
    return devices;
}

// Each driver owns a session, so PortAudio stays initialised for as long as the driver lives.
CQvPortAudioDriver::CQvPortAudioDriver(int deviceIndex, std::string name)
    : CQvAudioDriver(std::move(name)), m_Session(std::make_unique<CQvPortAudioSession>()),
      m_Device(deviceIndex) {}

CQvPortAudioDriver::~CQvPortAudioDriver() {
    // Exit stops the watchdog and the stream and closes them before the members they use are
    // destroyed.
    Exit();
}

int CQvPortAudioDriver::Init() {
    // Init fails without changing any stored value when the session could not initialise PortAudio
    // or when the index no longer names a device.
    const PaDeviceInfo* device = m_Session->IsOk() ? Pa_GetDeviceInfo(m_Device) : nullptr;
    if (!device) {
        SetError("the device is gone");
        return kQvNotPresent;
    }
    // Each direction is capped, so a device that reports 64 inputs is offered as 32.
    m_NumInputs = std::min(device->maxInputChannels, kMaxChannels);
    m_NumOutputs = std::min(device->maxOutputChannels, kMaxChannels);
    m_SampleRate = device->defaultSampleRate;
    m_SuggestedInputLatency = device->defaultLowInputLatency;
    m_SuggestedOutputLatency = device->defaultLowOutputLatency;
    // The stored size is only offered to the host as the preferred size. A value outside 16..4096,
    // such as 8192, falls back to 64.
    m_PreferredSize = ReadRegistryInt("Audio", "BufferSize", 64);
    if (m_PreferredSize < 16 || m_PreferredSize > 4096)
        m_PreferredSize = 64;
    m_Initialized = true;
    return kQvOk;
}

// Stop runs first so that DisposeBuffers closes a stream that no longer calls back.
int CQvPortAudioDriver::Exit() {
    Stop();
    if (m_Stream)
        DisposeBuffers();
    m_Initialized = false;
    return kQvOk;
}

int CQvPortAudioDriver::Start() {
    if (!m_Stream) {
        SetError("no buffers");
        return kQvInvalidMode;
    }
    // Starting a stream that is already running succeeds without doing anything.
    if (m_Running.load(std::memory_order_acquire))
        return kQvOk;
    // The lost flag is cleared before the stream starts, so a loss from an earlier run cannot make
    // the next Stop abort this stream instead of draining it.
    m_StreamLost.store(false, std::memory_order_release);
    const PaError error = Pa_StartStream(m_Stream);
    if (error != paNoError) {
        SetError(Pa_GetErrorText(error));
        return kQvHwMalfunction;
    }
    // The stream is marked running only after PortAudio has started it, so a failed start leaves
    // Stop with nothing to stop.
    m_Running.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(m_WatchdogLock);
        // The stop flag from the previous Stop is reset under the lock; otherwise the new watchdog
        // would end at its first check.
        m_WatchdogStop = false;
    }
    m_WatchdogThread = std::thread([this] { Watchdog(); });
    return kQvOk;
}

int CQvPortAudioDriver::Stop() {
    // The watchdog goes first because it treats any inactive stream as lost. Stopping the stream
    // under a watchdog that is still running would be reported as a lost device.
    StopWatchdog();
    // The exchange makes a second Stop, or a Stop on a stream that never started, return kQvOk
    // without touching PortAudio.
    if (!m_Running.exchange(false, std::memory_order_acq_rel))
        return kQvOk;
    // A stream whose server has gone cannot be drained, only dropped.
    const PaError error = m_StreamLost.load(std::memory_order_acquire) ? Pa_AbortStream(m_Stream)
                                                                       : Pa_StopStream(m_Stream);
    if (error != paNoError) {
        SetError(Pa_GetErrorText(error));
        return kQvHwMalfunction;
    }
    return kQvOk;
}

int CQvPortAudioDriver::GetChannels(long& numInputs, long& numOutputs) {
    // The counts are written even before Init (as zeros); only the return value tells whether they
    // are valid.
    numInputs = m_NumInputs;
    numOutputs = m_NumOutputs;
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvPortAudioDriver::GetLatencies(long& inputLatency, long& outputLatency) {
    if (!m_Initialized)
        return kQvNotPresent;
    double in = m_SuggestedInputLatency;
    double out = m_SuggestedOutputLatency;
    // Once a stream exists, the latencies PortAudio reports for it replace the device's suggested
    // values.
    if (m_Stream) {
        if (const PaStreamInfo* info = Pa_GetStreamInfo(m_Stream)) {
            in = info->inputLatency;
            out = info->outputLatency;
        }
    }
    // PortAudio gives latencies in seconds and the host wants frames. For example, 0.005 s at
    // 48000 Hz rounds to 240 frames.
    inputLatency = std::lround(in * m_SampleRate);
    outputLatency = std::lround(out * m_SampleRate);
    return kQvOk;
}

int CQvPortAudioDriver::GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                                      long& granularity) {
    // These limits are the same ones CreateBuffers enforces.
    minSize = 16;
    maxSize = 4096;
    preferredSize = m_PreferredSize;
    granularity = -1; // powers of two
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvPortAudioDriver::CanSampleRate(double rate) {
    if (!m_Initialized)
        return kQvNotPresent;
    // The rate is tested for full duplex with every device channel, not only the channels the host
    // later requests.
    const PaStreamParameters in = Parameters(m_Device, m_NumInputs, m_SuggestedInputLatency);
    const PaStreamParameters out = Parameters(m_Device, m_NumOutputs, m_SuggestedOutputLatency);
    return Pa_IsFormatSupported(&in, &out, rate) == paFormatIsSupported ? kQvOk : kQvNoClock;
}

int CQvPortAudioDriver::GetSampleRate(double& rate) {
    rate = m_SampleRate;
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvPortAudioDriver::SetSampleRate(double rate) {
    if (CanSampleRate(rate) != kQvOk) {
        SetError("rate not supported");
        return kQvNoClock;
    }
    // A stream is opened at a fixed rate, so the rate can change only while there are no buffers.
    // Setting the current rate again still succeeds.
    if (m_Stream && rate != m_SampleRate) {
        SetError("buffers exist");
        return kQvInvalidMode;
    }
    m_SampleRate = rate;
    return kQvOk;
}

int CQvPortAudioDriver::GetChannelInfo(TQvChannelInfo& info) {
    const int count = info.isInput ? m_NumInputs : m_NumOutputs;
    // Before Init both counts are zero, so every channel is rejected.
    if (!m_Initialized || info.channel < 0 || info.channel >= count)
        return kQvInvalidParameter;
    // A requested channel has non-null pointers in both halves, so checking half 0 is enough.
    // Before CreateBuffers the table is empty and every channel reads as inactive.
    const std::vector<int*>& halves = info.isInput ? m_InputHalves[0] : m_OutputHalves[0];
    info.isActive = static_cast<std::size_t>(info.channel) < halves.size() &&
                    halves[static_cast<std::size_t>(info.channel)] != nullptr;
    info.channelGroup = 0;
    info.type = kQvSTInt32LSB;
    // Names are 1-based: input channel 0 is called "in 1".
    std::snprintf(info.name, sizeof info.name, "%s %d", info.isInput ? "in" : "out",
                  info.channel + 1);
    return kQvOk;
}

int CQvPortAudioDriver::CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                                      const TQvDriverCallbacks* callbacks) {
    if (!m_Initialized || m_Running.load(std::memory_order_acquire)) {
        SetError("not initialised, or running");
        return kQvInvalidMode;
    }
    if (!infos || numChannels < 1 || !callbacks || !callbacks->bufferSwitch || bufferSize < 16 ||
        bufferSize > 4096) {
        SetError("invalid buffer request");
        return kQvInvalidParameter;
    }
    // Every requested channel is checked before any old buffers are disposed, so a bad request
    // leaves the existing buffers in place.
    for (long i = 0; i < numChannels; ++i) {
        const int count = infos[i].isInput ? m_NumInputs : m_NumOutputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= count) {
            SetError("no such channel");
            return kQvInvalidParameter;
        }
    }
    // From here on, a failure leaves the driver with no buffers at all, because the old stream is
    // already closed.
    if (m_Stream)
        DisposeBuffers();

    const PaStreamParameters in = Parameters(m_Device, m_NumInputs, m_SuggestedInputLatency);
    const PaStreamParameters out = Parameters(m_Device, m_NumOutputs, m_SuggestedOutputLatency);
    PaStream* stream = nullptr;
    const PaError error =
        Pa_OpenStream(&stream, &in, &out, m_SampleRate, static_cast<unsigned long>(bufferSize),
                      paClipOff | paDitherOff, &CQvPortAudioDriver::StreamCallback, this);
    if (error != paNoError) {
        SetError(Pa_GetErrorText(error));
        return kQvHwMalfunction;
    }

    const std::size_t half = static_cast<std::size_t>(bufferSize);
    // Channel i owns 2 * bufferSize ints starting at i * 2 * bufferSize. For example, with
    // bufferSize 64, channel 2 starts at 256 and its halves start at 256 and 320. make_unique
    // value-initialises the block, so the first outputs are silence.
    m_Memory = std::make_unique<int[]>(half * 2 * static_cast<std::size_t>(numChannels));
    for (int h = 0; h < 2; ++h) {
        // The tables are sized to every device channel and filled with null, so Process can index
        // them by device channel and skip the channels the host did not request.
        m_InputHalves[h].assign(static_cast<std::size_t>(m_NumInputs), nullptr);
        m_OutputHalves[h].assign(static_cast<std::size_t>(m_NumOutputs), nullptr);
    }
    for (long i = 0; i < numChannels; ++i) {
        int* base = m_Memory.get() + static_cast<std::size_t>(i) * 2 * half;
        infos[i].buffers[0] = base;
        infos[i].buffers[1] = base + half;
        for (int h = 0; h < 2; ++h) {
            auto& halves = infos[i].isInput ? m_InputHalves[h] : m_OutputHalves[h];
            // If the host names the same channel twice, the later entry's pointers overwrite the
            // earlier entry's, and Process uses only the later entry's halves.
            halves[static_cast<std::size_t>(infos[i].channelNum)] = base + h * half;
        }
    }
    // The stream is stored only once the halves are ready. The index starts at 0, so the first
    // callback fills half 0.
    m_Stream = stream;
    m_BufferSize = bufferSize;
    m_Index = 0;
    SetCallbacks(callbacks);
    return kQvOk;
}

int CQvPortAudioDriver::DisposeBuffers() {
    // The stream is stopped first so that no callback runs while its halves are freed.
    Stop();
    if (!m_Stream)
        return kQvInvalidMode;
    const PaError error = Pa_CloseStream(m_Stream);
    // The handle and the memory are dropped even when closing fails, so the driver never keeps a
    // closed stream.
    m_Stream = nullptr;
    SetCallbacks(nullptr);
    m_Memory.reset();
    for (int h = 0; h < 2; ++h) {
        m_InputHalves[h].clear();
        m_OutputHalves[h].clear();
    }
    m_BufferSize = 0;
    if (error != paNoError) {
        SetError(Pa_GetErrorText(error));
        return kQvHwMalfunction;
    }
    return kQvOk;
}

int CQvPortAudioDriver::StreamCallback(const void* input, void* output, unsigned long frames,
                                       const PaStreamCallbackTimeInfo* /*timeInfo*/,
                                       unsigned long statusFlags, void* user) {
    // user is the driver that CreateBuffers passed to Pa_OpenStream.
    return static_cast<CQvPortAudioDriver*>(user)->Process(input, output, frames, statusFlags);
}

// The real-time part: no allocation, no lock, no log, no file.
int CQvPortAudioDriver::Process(const void* input, void* output, unsigned long frames,
                                unsigned long statusFlags) {
    const auto* const* in = static_cast<const int* const*>(input);
    auto* const* out = static_cast<int* const*>(output);
    // Each callback that carries any over- or underflow flag counts as a single xrun, however many
    // flags are set.
    if (statusFlags & (paInputOverflow | paInputUnderflow | paOutputOverflow | paOutputUnderflow))
        m_Xruns.fetch_add(1, std::memory_order_relaxed);
    // PortAudio may deliver a frame count other than the opened size. Such a callback only
    // silences the outputs and counts the mismatch; the host is not called and the half index
    // stays the same.
    if (static_cast<long>(frames) != m_BufferSize) {
        m_SizeMismatches.fetch_add(1, std::memory_order_relaxed);
        for (int c = 0; c < m_NumOutputs; ++c)
            std::memset(out[c], 0, frames * sizeof(int));
        return paContinue;
    }
    const int index = m_Index;
    const std::size_t bytes = frames * sizeof(int);
    // The inputs go into the current half before the host is called, so the host reads this
    // period's samples.
    for (int c = 0; c < m_NumInputs; ++c)
        if (int* half = m_InputHalves[index][static_cast<std::size_t>(c)])
            std::memcpy(half, in[c], bytes);

    GetCallbacks()->bufferSwitch(index, true);

    // Device outputs that the host did not request are sent as zeros.
    for (int c = 0; c < m_NumOutputs; ++c) {
        if (const int* half = m_OutputHalves[index][static_cast<std::size_t>(c)])
            std::memcpy(out[c], half, bytes);
        else
            std::memset(out[c], 0, bytes);
    }
    // The index alternates 0, 1, 0, so the host always works on the half that the previous
    // callback did not use.
    m_Index = index ^ 1;
    // The release pairs with GetSwitchCount's acquire, so a reader that sees the new count also
    // sees this switch's writes.
    m_SwitchCount.fetch_add(1, std::memory_order_release);
    return paContinue;
}

// Watches the running stream from outside the real-time thread: when the sound server goes away
// the stream stops without any callback telling so.
void CQvPortAudioDriver::Watchdog() {
    std::unique_lock<std::mutex> lock(m_WatchdogLock);
    while (!m_WatchdogStop) {
        // The lock is released while waiting. The loop wakes every 100 ms, or at once when
        // StopWatchdog notifies it; a spurious wake only repeats the check.
        m_WatchdogWake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_WatchdogStop)
            break;
        // Only a result of 1 means the stream is running. Both 0 and a negative PortAudio error
        // count as a lost stream.
        if (Pa_IsStreamActive(m_Stream) == 1)
            continue;
        m_StreamLost.store(true, std::memory_order_release);
        // The lock is released before logging and messaging, so StopWatchdog can set its flag
        // without waiting for them.
        lock.unlock();
        IWR("The sound stream of '%s' stopped: the sound server or device has gone away\n",
            GetName().c_str());
        // Drivers ask the host for a reset when their device is lost.
        SendDriverMessage(kQvResetRequest, 0);
        // Only one loss is reported per run. The thread ends here but stays joinable until Stop
        // joins it.
        return;
    }
}

void CQvPortAudioDriver::StopWatchdog() {
    {
        std::lock_guard<std::mutex> guard(m_WatchdogLock);
        // The flag is set under the same lock Watchdog holds between its check and its wait, so
        // the request cannot fall between the two.
        m_WatchdogStop = true;
    }
    // Notifying ends the wait at once instead of after up to 100 ms. The joinable check makes this
    // a no-op when no watchdog was ever started.
    m_WatchdogWake.notify_all();
    if (m_WatchdogThread.joinable())
        m_WatchdogThread.join();
}
