/*
 * Simulates a sound card with no hardware. The buffer size comes from the configuration, the rates
 * from kHostRates or a configured list, and the inputs from a wave file's samples or silence. Each
 * switch fills the current half of every requested input, calls the host's bufferSwitch, appends
 * the host's output channels 0 and 1 to an in-memory capture and flips the half index. Switches
 * are driven either by a thread paced on the monotonic clock (RealTime mode) or by explicit Step
 * calls (Stepped mode). DisposeBuffers writes the capture to a wave file when one is configured.
 */
#include "audio/drivers/qvsimulateddriver.h"

#include "audio/drivers/qvsimulatedwavefile.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// These rates are offered only when the configuration lists none.
constexpr int kHostRates[] = {4000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};

// This uses the same monotonic clock that ClockThread passes to clock_nanosleep, so its readings
// and the absolute deadlines can be compared.
long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

CQvSimulatedDriver::CQvSimulatedDriver(TQvSimulatedDriverConfig config, std::string name)
    : CQvAudioDriver(std::move(name)), m_Config(std::move(config)) {}

TQvSimulatedDriverConfig CQvSimulatedDriver::ConfigFromSettings() {
    // Only the buffer size and the two files come from the registry; every other field keeps its
    // default. The size is not checked here; Init rejects sizes below 1.
    TQvSimulatedDriverConfig config;
    config.bufferSize = ReadRegistryInt("Audio", "BufferSize", 64);
    config.inputFile = ReadRegistryString("Audio", "SimulatedInputFile", "");
    config.captureFile = ReadRegistryString("Audio", "SimulatedCaptureFile", "");
    return config;
}

CQvSimulatedDriver::~CQvSimulatedDriver() {
    Exit();
}

int CQvSimulatedDriver::Init() {
    if (m_Config.bufferSize < 1 || m_Config.numInputs < 0 || m_Config.numOutputs < 0) {
        SetError("invalid configuration");
        return kQvInvalidParameter;
    }
    m_Input.clear();
    if (!m_Config.inputFile.empty()) {
        std::string error;
        int rate = 0;
        // On success, m_Input holds one sample vector per file channel and rate holds the file's
        // rate.
        if (!CQvSimulatedWaveFile::Read(m_Config.inputFile, m_Input, rate, error)) {
            // The run goes on with silent inputs; the experimenter is told why.
            IWR("%s: cannot play '%s' (%s); the inputs are silent\n", GetName().c_str(),
                m_Config.inputFile.c_str(), error.c_str());
            m_Input.clear();
        } else if (rate != static_cast<int>(m_SampleRate)) {
            LW("%s: '%s' has %d Hz; its samples are played at the driver's rate\n",
               GetName().c_str(), m_Config.inputFile.c_str(), rate);
        }
    }
    // Each file channel gets its own read position starting at 0. Init is the only place in this
    // file that resets the positions.
    m_InputPosition.assign(m_Input.size(), 0);
    m_Initialized = true;
    return kQvOk;
}

int CQvSimulatedDriver::Exit() {
    Stop();
    if (!m_Infos.empty())
        DisposeBuffers();
    m_Initialized = false;
    return kQvOk;
}

int CQvSimulatedDriver::Start() {
    if (m_Infos.empty()) {
        SetError("no buffers");
        return kQvInvalidMode;
    }
    if (m_Running.load(std::memory_order_acquire))
        return kQvOk;
    // In Stepped mode no thread is started; the running flag only lets Step switch.
    m_Running.store(true, std::memory_order_release);
    if (m_Config.mode == TQvSimulatedDriverConfig::RealTime)
        m_Thread = std::thread([this] { ClockThread(); });
    return kQvOk;
}

int CQvSimulatedDriver::Stop() {
    // Clearing the flag ends ClockThread's loop. The join can wait up to one period while the
    // thread sleeps toward its deadline.
    m_Running.store(false, std::memory_order_release);
    if (m_Thread.joinable())
        m_Thread.join();
    return kQvOk;
}

int CQvSimulatedDriver::GetChannels(long& numInputs, long& numOutputs) {
    numInputs = m_Config.numInputs;
    numOutputs = m_Config.numOutputs;
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvSimulatedDriver::GetLatencies(long& inputLatency, long& outputLatency) {
    // One half buffer each way: the inputs of a half are complete when the switch comes, and the
    // outputs written then are played during the next period.
    inputLatency = m_Config.bufferSize;
    outputLatency = m_Config.bufferSize;
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvSimulatedDriver::GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                                      long& granularity) {
    // Only the configured size is offered, and CreateBuffers accepts nothing else.
    minSize = maxSize = preferredSize = m_Config.bufferSize;
    granularity = 0;
    return m_Initialized ? kQvOk : kQvNotPresent;
}

int CQvSimulatedDriver::CanSampleRate(double rate) {
    // Fractional rates are refused: 44100.5 becomes 44100 after the cast, which differs from the
    // requested rate.
    const int r = static_cast<int>(rate);
    if (static_cast<double>(r) != rate)
        return kQvNoClock;
    if (m_Config.rates.empty())
        return std::find(std::begin(kHostRates), std::end(kHostRates), r) != std::end(kHostRates)
                   ? kQvOk
                   : kQvNoClock;
    return std::find(m_Config.rates.begin(), m_Config.rates.end(), r) != m_Config.rates.end()
               ? kQvOk
               : kQvNoClock;
}

int CQvSimulatedDriver::GetSampleRate(double& rate) {
    // Unlike the other queries, this one returns kQvOk even before Init.
    rate = m_SampleRate;
    return kQvOk;
}

int CQvSimulatedDriver::SetSampleRate(double rate) {
    if (CanSampleRate(rate) != kQvOk) {
        SetError("rate not supported");
        return kQvNoClock;
    }
    m_SampleRate = rate;
    return kQvOk;
}

int CQvSimulatedDriver::GetChannelInfo(TQvChannelInfo& info) {
    const int count = info.isInput ? m_Config.numInputs : m_Config.numOutputs;
    if (info.channel < 0 || info.channel >= count)
        return kQvInvalidParameter;
    info.isActive = false;
    // A channel is active when any stored buffer entry has the same direction and number.
    for (const TQvBufferInfo& b : m_Infos)
        if (b.isInput == info.isInput && b.channelNum == info.channel)
            info.isActive = true;
    info.channelGroup = 0;
    info.type = kQvSTInt32LSB;
    std::snprintf(info.name, sizeof info.name, "Simulated %s %d", info.isInput ? "In" : "Out",
                  info.channel + 1);
    return kQvOk;
}

int CQvSimulatedDriver::CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                                      const TQvDriverCallbacks* callbacks) {
    if (!m_Initialized || m_Running.load(std::memory_order_acquire)) {
        SetError("not initialised, or running");
        return kQvInvalidMode;
    }
    // The size must equal the configured size exactly, not merely fall within a range.
    if (!infos || numChannels < 1 || !callbacks || !callbacks->bufferSwitch ||
        bufferSize != m_Config.bufferSize) {
        SetError("invalid buffer request");
        return kQvInvalidParameter;
    }
    // Every channel is validated before old buffers are disposed, so a bad request leaves them
    // intact.
    for (long i = 0; i < numChannels; ++i) {
        const int count = infos[i].isInput ? m_Config.numInputs : m_Config.numOutputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= count) {
            SetError("no such channel");
            return kQvInvalidParameter;
        }
    }
    if (!m_Infos.empty())
        DisposeBuffers();
    const std::size_t half = static_cast<std::size_t>(bufferSize);
    // The layout matches the PortAudio driver's: channel i's two halves start at i * 2 *
    // bufferSize. Value-initialisation makes the first outputs zero.
    m_Memory = std::make_unique<int[]>(half * 2 * static_cast<std::size_t>(numChannels));
    // The host's entries are copied so DoSwitch knows each channel's direction and number. The
    // half pointers are written into both copies.
    m_Infos.assign(infos, infos + numChannels);
    for (long i = 0; i < numChannels; ++i) {
        int* base = m_Memory.get() + static_cast<std::size_t>(i) * 2 * half;
        infos[i].buffers[0] = m_Infos[static_cast<std::size_t>(i)].buffers[0] = base;
        infos[i].buffers[1] = m_Infos[static_cast<std::size_t>(i)].buffers[1] = base + half;
    }
    m_BufferSize = bufferSize;
    m_Index = 0;
    // Capacity is seconds times rate per capture channel. For example, 10 s at 48000 Hz holds
    // 480000 frames, and a negative setting gives 0, which disables the capture. The capacity is
    // fixed at the current rate.
    const std::size_t capacity = static_cast<std::size_t>(std::max(0, m_Config.captureSeconds)) *
                                 static_cast<std::size_t>(m_SampleRate);
    for (auto& capture : m_Capture)
        capture.assign(capacity, 0);
    m_CapturedFrames.store(0, std::memory_order_release);
    m_CaptureOverruns.store(0, std::memory_order_release);
    SetCallbacks(callbacks);
    return kQvOk;
}

int CQvSimulatedDriver::DisposeBuffers() {
    // Stop first, so no switch touches the capture or the halves while they are written or freed.
    Stop();
    if (m_Infos.empty())
        return kQvInvalidMode;
    // The capture vectors are not cleared here; the next CreateBuffers resizes them.
    WriteCapture();
    SetCallbacks(nullptr);
    m_Infos.clear();
    m_Memory.reset();
    m_BufferSize = 0;
    return kQvOk;
}

TQvDriverSettings CQvSimulatedDriver::GetSettings() const {
    TQvDriverSettings settings;
    settings.deviceName = GetName();
    settings.bufferSize = m_Config.bufferSize;
    settings.inputFile = m_Config.inputFile;
    settings.captureFile = m_Config.captureFile;
    return settings;
}

void CQvSimulatedDriver::ApplySettings(const TQvDriverSettings& settings) {
    WriteRegistryString("Audio", "SimulatedInputFile", settings.inputFile);
    WriteRegistryString("Audio", "SimulatedCaptureFile", settings.captureFile);
    // Only the two file names are stored here; the base class handles the rest of the settings.
    CQvAudioDriver::ApplySettings(settings);
}

bool CQvSimulatedDriver::Step() {
    // Step switches nothing and returns false unless the driver is running in Stepped mode, so the
    // caller can tell whether a switch took place. The switch runs on the caller's thread.
    if (!m_Running.load(std::memory_order_acquire) ||
        m_Config.mode != TQvSimulatedDriverConfig::Stepped)
        return false;
    DoSwitch();
    return true;
}

void CQvSimulatedDriver::ChangeSampleRateFromDriver(double rate) {
    m_SampleRate = rate;
    const TQvDriverCallbacks* callbacks = GetCallbacks();
    // The callbacks are null when there are no buffers, and sampleRateDidChange is optional, so
    // the host is told only when both exist.
    if (callbacks && callbacks->sampleRateDidChange)
        callbacks->sampleRateDidChange(rate);
}

// The real-time part: no allocation, no lock, no log, no file.
void CQvSimulatedDriver::DoSwitch() {
    const int index = m_Index;
    const std::size_t n = static_cast<std::size_t>(m_BufferSize);
    for (TQvBufferInfo& info : m_Infos) {
        if (!info.isInput)
            continue;
        int* out = static_cast<int*>(info.buffers[index]);
        const std::size_t channel = static_cast<std::size_t>(info.channelNum);
        // Inputs with no file data, because the file has fewer channels or none at all, get
        // silence.
        if (channel >= m_Input.size() || m_Input[channel].empty()) {
            std::memset(out, 0, n * sizeof(int));
            continue;
        }
        const std::vector<int>& source = m_Input[channel];
        std::size_t position = m_InputPosition[channel];
        for (std::size_t i = 0; i < n; ++i) {
            // Without looping, everything after the end is zero and the position stays at the end,
            // so later switches stay silent. With looping, a 100-sample file read from position 90
            // with n = 64 gives 10 samples, then 54 from the start, and the position ends at 54.
            if (position >= source.size()) {
                if (!m_Config.loopInput) {
                    out[i] = 0;
                    continue;
                }
                position = 0;
            }
            out[i] = source[position++];
        }
        m_InputPosition[channel] = position;
    }

    GetCallbacks()->bufferSwitch(index, true);

    const int frames = m_CapturedFrames.load(std::memory_order_relaxed);
    // A buffer is captured only if all of it fits. With 480000 frames of capacity, 479990 already
    // captured and n = 64, the buffer is dropped and counted as an overrun; no partial buffer is
    // kept.
    if (static_cast<std::size_t>(frames) + n <= m_Capture[0].size()) {
        for (const TQvBufferInfo& info : m_Infos) {
            // Only output channels 0 and 1 are captured, one capture vector each.
            if (info.isInput || info.channelNum > 1)
                continue;
            std::memcpy(m_Capture[info.channelNum].data() + frames, info.buffers[index],
                        n * sizeof(int));
        }
        m_CapturedFrames.store(frames + static_cast<int>(n), std::memory_order_release);
    } else if (!m_Capture[0].empty()) {
        m_CaptureOverruns.fetch_add(1, std::memory_order_relaxed);
    }
    m_Index = index ^ 1;
    m_SwitchCount.fetch_add(1, std::memory_order_release);
}

void CQvSimulatedDriver::ClockThread() {
    const double factor = m_Config.clockFactor > 0.0 ? m_Config.clockFactor : 1.0;
    const long long period =
        static_cast<long long>(static_cast<double>(m_BufferSize) * 1e9 / (m_SampleRate * factor));
    long long deadline = NowNs();
    while (m_Running.load(std::memory_order_acquire)) {
        // Deadlines are absolute and advance by a whole period each time, so sleep overshoot does
        // not add up over the run.
        deadline += period;
        timespec ts{static_cast<time_t>(deadline / 1000000000LL),
                    static_cast<long>(deadline % 1000000000LL)};
        // clock_nanosleep returns the error number directly, and the sleep is retried only when a
        // signal interrupts it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (!m_Running.load(std::memory_order_acquire))
            break;
        // A switch counts as late when it starts more than one period after its deadline. It still
        // runs and the deadline is not reset, so the following switches come back-to-back until
        // the clock has caught up.
        if (NowNs() > deadline + period)
            m_LateSwitches.fetch_add(1, std::memory_order_relaxed);
        DoSwitch();
    }
}

void CQvSimulatedDriver::WriteCapture() {
    const long long overruns = m_CaptureOverruns.load(std::memory_order_acquire);
    // Only a capture file asked for can miss buffers; the memory alone is a test's window.
    if (overruns > 0 && !m_Config.captureFile.empty())
        IWR("%s: %lld buffers did not fit the %d s capture and were not kept\n", GetName().c_str(),
            overruns, m_Config.captureSeconds);
    const int frames = m_CapturedFrames.load(std::memory_order_acquire);
    if (m_Config.captureFile.empty() || frames <= 0)
        return;
    std::vector<std::vector<int>> channels;
    // At most two channels are written, and fewer when the device has fewer outputs.
    for (int c = 0; c < std::min(2, m_Config.numOutputs); ++c)
        channels.push_back(m_Capture[c]);
    std::string error;
    // Only the frames actually captured are written, not the whole capacity.
    if (!CQvSimulatedWaveFile::Write(m_Config.captureFile, channels, frames,
                                     static_cast<int>(m_SampleRate), error))
        IWR("%s: cannot write the capture '%s' (%s)\n", GetName().c_str(),
            m_Config.captureFile.c_str(), error.c_str());
}
