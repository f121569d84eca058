/*
 * Drives one JACK client for the host: EnumerateDevices probes the server for qualifying sound
 * cards, and Init opens the program's client, resolves the device's ports, may ask for a 64-frame
 * period and registers the server callbacks. Calls go in order Init, CreateBuffers (registers our
 * ports per requested channel), Start (activates and connects), Stop, DisposeBuffers, Exit.
 * Process runs on JACK's thread, copying between the ports and the host's two buffer halves around
 * the host's bufferSwitch. The server callbacks only store atomics (m_ServerRate, m_ServerPeriod,
 * m_ServerLost, m_Xruns), which Watch turns into messages to the host.
 */
#include "audio/drivers/qvjackdriver.h"

#include "audio/drivers/qvdriverbuffers.h"

#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
// jack_get_ports takes a regular expression, so every regex metacharacter in a client name is
// backslashed: "hw.0" becomes "hw\.0" and no longer matches "hwX0".
std::string EscapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> Ports(jack_client_t* client, const std::string& device,
                               unsigned long flags) {
    std::vector<std::string> names;
    // Anchored at the start and ending in ':', so "system" matches "system:capture_1" but not
    // "system2:capture_1".
    const std::string pattern = "^" + EscapeRegex(device) + ":";
    // The flags pick the direction; with no match the call gives null and the list stays empty,
    // otherwise the null-terminated array is copied and freed with jack_free.
    if (const char** ports =
            jack_get_ports(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (int i = 0; ports[i]; ++i)
            names.emplace_back(ports[i]);
        jack_free(ports);
    }
    return names;
}

// The largest latency of the port's range in the given mode, or 0 when the name no longer resolves
// to a port.
long PortLatency(jack_client_t* client, const std::string& name,
                 jack_latency_callback_mode_t mode) {
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    if (!port)
        return 0;
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, mode, &range);
    return static_cast<long>(range.max);
}

} // namespace

std::vector<std::string> CQvJackDriver::EnumerateDevices() {
    std::vector<std::string> devices;
    jack_status_t status{};
    // A short-lived client only for listing; JackNoStartServer keeps the listing from launching a
    // server, and it is closed before the names are built.
    jack_client_t* probe = jack_client_open("ZAF-list", JackNoStartServer, &status);
    if (!probe)
        return devices;
    // Clients with physical ports (the sound cards), in the server's order.
    std::vector<std::string> order;
    std::map<std::string, std::pair<int, int>> counts; // outputs (capture), inputs (playback)
    if (const char** ports =
            jack_get_ports(probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical)) {
        for (int i = 0; ports[i]; ++i) {
            const std::string name = ports[i];
            // The client is the text before the first ':'; a name without ':' gives npos and so
            // the whole name.
            const std::string client = name.substr(0, name.find(':'));
            jack_port_t* port = jack_port_by_name(probe, ports[i]);
            if (!port)
                continue;
            // The map sorts by name, so this list keeps the order in which the server first
            // reported each client.
            if (!counts.count(client))
                order.push_back(client);
            auto& count = counts[client];
            if (jack_port_flags(port) & JackPortIsOutput)
                ++count.first;
            else
                ++count.second;
        }
        jack_free(ports);
    }
    jack_client_close(probe);
    // A client with two capture and two playback ports qualifies; one with eight capture ports and
    // no playback ports is left out.
    for (const std::string& client : order)
        if (counts[client].first >= 2 && counts[client].second >= 2)
            devices.push_back(std::string(kApiName) + ": " + client);
    return devices;
}

CQvJackDriver::CQvJackDriver(std::string device)
    : CQvServerDriver(std::string(kApiName) + ": " + device, "the JACK server"),
      m_Device(std::move(device)) {}

CQvJackDriver::~CQvJackDriver() {
    Exit();
}

int CQvJackDriver::Init() {
    if (m_Client)
        return kQvOk;
    jack_status_t status{};
    m_Client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!m_Client) {
        SetError("no JACK server answers");
        return kQvNotPresent;
    }
    // A new client starts as not lost, even after a server that died before.
    m_ServerLost.store(false, std::memory_order_release);
    // The server may give another name when "ZAF" is taken.
    m_ActualClientName = jack_get_client_name(m_Client);
    m_CapturePorts = Ports(m_Client, m_Device, JackPortIsOutput);
    m_PlaybackPorts = Ports(m_Client, m_Device, JackPortIsInput);
    // Device ports beyond kMaxChannels are ignored, in both directions.
    if (m_CapturePorts.size() > kMaxChannels)
        m_CapturePorts.resize(kMaxChannels);
    if (m_PlaybackPorts.size() > kMaxChannels)
        m_PlaybackPorts.resize(kMaxChannels);
    m_PeriodSize = static_cast<long>(jack_get_buffer_size(m_Client));
    // Example: the server runs 256 frames, the setting is 1 (its default) and jack_set_buffer_size
    // succeeds, so the period is read back; if the request fails, m_PeriodSize stays 256 and
    // GetServerAdvice reports it.
    if (m_PeriodSize != kWantedPeriod) {
        // The program needs 64 frames; the server is asked for them unless the setting says the
        // server is shared with programs that need its own period.
        if (ReadRegistryInt("Audio", "JackSetBufferSize", 1) == 0) {
            IW("The JACK server runs with %ld frames; ZAF leaves it so (setting "
               "Audio/JackSetBufferSize = 0, for a server shared with other programs)\n",
               m_PeriodSize);
        } else if (jack_set_buffer_size(m_Client, kWantedPeriod) == 0) {
            IW("The JACK server ran with %ld frames; ZAF asked it for %d (setting "
               "Audio/JackSetBufferSize = 0 leaves a shared server as it is)\n",
               m_PeriodSize, kWantedPeriod);
            m_PeriodSize = static_cast<long>(jack_get_buffer_size(m_Client));
        }
    }
    m_SampleRate = jack_get_sample_rate(m_Client);
    // These seed the values Watch compares with; the callbacks below overwrite them as the server
    // announces changes.
    m_ServerRate.store(static_cast<long>(m_SampleRate), std::memory_order_release);
    m_ServerPeriod.store(m_PeriodSize, std::memory_order_release);
    // Registered here, before Start activates the client, as JACK accepts callbacks only on an
    // inactive client.
    jack_set_process_callback(m_Client, &CQvJackDriver::ProcessCallback, this);
    jack_set_buffer_size_callback(m_Client, &CQvJackDriver::BufferSizeCallback, this);
    jack_set_sample_rate_callback(m_Client, &CQvJackDriver::SampleRateCallback, this);
    jack_set_xrun_callback(m_Client, &CQvJackDriver::XrunCallback, this);
    jack_on_shutdown(m_Client, &CQvJackDriver::ShutdownCallback, this);
    // On failure the client is closed and m_Client cleared, so a later Init starts afresh.
    if (m_CapturePorts.empty() && m_PlaybackPorts.empty()) {
        SetError("the JACK client '" + m_Device + "' has no ports");
        jack_client_close(m_Client);
        m_Client = nullptr;
        return kQvNotPresent;
    }
    return kQvOk;
}

int CQvJackDriver::Exit() {
    // The stream stops before the buffers go, and the buffers go before the client, since
    // unregistering ports needs it.
    Stop();
    if (!m_Buffers.IsEmpty())
        DisposeBuffers();
    if (m_Client) {
        // A client whose server died is let go without closing it: libjack would speak to
        // whichever server holds the name now (a restarted one) through the dead one's shared
        // memory, and crash. What stays behind is small, once per death of the server.
        if (!m_ServerLost.load(std::memory_order_acquire))
            jack_client_close(m_Client);
        m_Client = nullptr;
    }
    return kQvOk;
}

int CQvJackDriver::Start() {
    if (m_Buffers.IsEmpty()) {
        SetError("no buffers");
        return kQvInvalidMode;
    }
    if (!Alive()) {
        SetError("the JACK server has gone away");
        return kQvNotPresent;
    }
    if (m_Running.load(std::memory_order_acquire))
        return kQvOk;
    // The first cycle after a start only sets the frame clock, so the time spent stopped is not
    // counted as lost.
    m_FrameClock.Restart();
    // Set before activation so the first cycle already runs the host; undone if activation fails.
    m_Running.store(true, std::memory_order_release);
    if (!m_Active) {
        if (jack_activate(m_Client) != 0) {
            m_Running.store(false, std::memory_order_release);
            SetError("jack_activate failed");
            return kQvHwMalfunction;
        }
        m_Active = true;
        // PipeWire's JACK reports the rate it was asked for until the client runs, and the
        // graph's rate after: the watchdog compares the rate read now with the one the host got.
        m_ServerRate.store(static_cast<long>(jack_get_sample_rate(m_Client)),
                           std::memory_order_release);
        // JACK connects only the ports of an active client. Our port c goes to the device's port
        // c; channels the host did not ask for have no port and are skipped, and a failed
        // jack_connect is not reported.
        for (std::size_t c = 0; c < m_InPorts.size(); ++c)
            if (m_InPorts[c] && c < m_CapturePorts.size())
                jack_connect(m_Client, m_CapturePorts[c].c_str(), jack_port_name(m_InPorts[c]));
        for (std::size_t c = 0; c < m_OutPorts.size(); ++c)
            if (m_OutPorts[c] && c < m_PlaybackPorts.size())
                jack_connect(m_Client, jack_port_name(m_OutPorts[c]), m_PlaybackPorts[c].c_str());
    }
    // Watch reports a period only when it differs from the size the host's buffers were made for.
    m_ReportedPeriod = m_BufferSize;
    StartWatchdog();
    return kQvOk;
}

int CQvJackDriver::Stop() {
    StopWatchdog();
    // Cleared before deactivating, so any cycle that starts now only silences the outputs.
    m_Running.store(false, std::memory_order_release);
    // Deactivating waits for a process cycle in progress, so the host's buffers are free after
    // it. A server that has gone runs no cycles and must not be asked.
    if (m_Active && Alive())
        jack_deactivate(m_Client);
    // Cleared even for a dead server, so the next Start activates again.
    m_Active = false;
    return kQvOk;
}

int CQvJackDriver::GetLatencies(long& inputLatency, long& outputLatency) {
    if (!Alive())
        return kQvNotPresent;
    // What the server reports for the device's ports is what our connected ports inherit.
    inputLatency =
        m_CapturePorts.empty() ? 0 : PortLatency(m_Client, m_CapturePorts[0], JackCaptureLatency);
    outputLatency = m_PlaybackPorts.empty()
                        ? 0
                        : PortLatency(m_Client, m_PlaybackPorts[0], JackPlaybackLatency);
    return kQvOk;
}

int CQvJackDriver::CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                                 const TQvDriverCallbacks* callbacks) {
    if (const int result =
            CheckBufferRequest(infos, numChannels, bufferSize, callbacks,
                               Alive() && !m_Running.load(std::memory_order_acquire));
        result != kQvOk)
        return result;
    if (!m_Buffers.IsEmpty())
        DisposeBuffers();

    // Indexed by infos[i].channelNum, that is by the device port a channel connects to.
    m_InPorts.assign(m_CapturePorts.size(), nullptr);
    m_OutPorts.assign(m_PlaybackPorts.size(), nullptr);
    for (long i = 0; i < numChannels; ++i) {
        const std::size_t channel = static_cast<std::size_t>(infos[i].channelNum);
        auto& ports = infos[i].isInput ? m_InPorts : m_OutPorts;
        // A channel requested twice shares the one port.
        if (!ports[channel]) {
            const std::string name = (infos[i].isInput ? "in_" : "out_") + std::to_string(channel);
            ports[channel] =
                jack_port_register(m_Client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   infos[i].isInput ? JackPortIsInput : JackPortIsOutput, 0);
        }
        if (!ports[channel]) {
            SetError("cannot register the JACK ports");
            // The ports made so far are let go with the buffers.
            m_Buffers.Create(infos, numChannels, bufferSize, m_CapturePorts.size(),
                             m_PlaybackPorts.size());
            // DisposeBuffers returns early on empty buffers, so they are created first to make it
            // unregister the ports made so far.
            DisposeBuffers();
            return kQvHwMalfunction;
        }
    }
    m_Buffers.Create(infos, numChannels, bufferSize, m_CapturePorts.size(), m_PlaybackPorts.size());
    // Process runs the host only on cycles of exactly this many frames.
    m_BufferSize = bufferSize;
    m_Index = 0;
    SetCallbacks(callbacks);
    return kQvOk;
}

int CQvJackDriver::DisposeBuffers() {
    // Stopping first means no cycle is using the buffers or ports while they are released.
    Stop();
    if (m_Buffers.IsEmpty())
        return kQvInvalidMode;
    // Ports of a dead server are not unregistered; the vectors are cleared either way.
    if (Alive()) {
        for (jack_port_t* port : m_InPorts)
            if (port)
                jack_port_unregister(m_Client, port);
        for (jack_port_t* port : m_OutPorts)
            if (port)
                jack_port_unregister(m_Client, port);
    }
    m_InPorts.clear();
    m_OutPorts.clear();
    SetCallbacks(nullptr);
    m_Buffers.Free();
    m_BufferSize = 0;
    return kQvOk;
}

int CQvJackDriver::ProcessCallback(unsigned frames, void* self) {
    return static_cast<CQvJackDriver*>(self)->Process(frames);
}

int CQvJackDriver::XrunCallback(void* self) {
    // Counted only; GetDropouts takes the larger of this and the frame clock's lost cycles.
    static_cast<CQvJackDriver*>(self)->m_Xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int CQvJackDriver::BufferSizeCallback(unsigned frames, void* self) {
    // On JACK's thread: only stored, and Watch acts on it.
    static_cast<CQvJackDriver*>(self)->m_ServerPeriod.store(static_cast<long>(frames),
                                                            std::memory_order_release);
    return 0;
}

int CQvJackDriver::SampleRateCallback(unsigned rate, void* self) {
    static_cast<CQvJackDriver*>(self)->m_ServerRate.store(static_cast<long>(rate),
                                                          std::memory_order_release);
    return 0;
}

std::string CQvJackDriver::GetServerAdvice() const {
    // No advice when the server gives the wanted 64 frames.
    if (m_PeriodSize == kWantedPeriod)
        return {};
    return "ZAF asked the JACK server for " + std::to_string(kWantedPeriod) + " frames and got " +
           std::to_string(m_PeriodSize) + ": set the server's period with 'jack_bufsize " +
           std::to_string(kWantedPeriod) + "', or start it with 'jackd -d alsa -p " +
           std::to_string(kWantedPeriod) + "'";
}

// Runs like a signal handler: only the flag is set here; the watchdog does the telling.
void CQvJackDriver::ShutdownCallback(void* self) {
    static_cast<CQvJackDriver*>(self)->m_ServerLost.store(true, std::memory_order_release);
}

// The real-time part: no allocation, no lock, no log, no file.
int CQvJackDriver::Process(unsigned frames) {
    const bool run = m_Running.load(std::memory_order_acquire);
    // Example: host buffers of 64 frames and a server now at 128: the cycle counts a mismatch,
    // writes silence and restarts the clock so the size change is not taken for lost frames; Watch
    // then asks the host to load the driver again.
    if (!run || static_cast<long>(frames) != m_BufferSize) {
        if (run)
            m_SizeMismatches.fetch_add(1, std::memory_order_relaxed);
        for (jack_port_t* port : m_OutPorts)
            if (port)
                std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
        m_FrameClock.Restart();
        return 0;
    }
    // The frame clock runs on through cycles the program missed (an xrun).
    m_FrameClock.Cycle(jack_last_frame_time(m_Client), static_cast<long>(frames));
    // The halves alternate 0, 1, 0...: inputs are read into half index, the host processes it, and
    // the outputs are taken from the same half.
    const int index = m_Index;
    for (std::size_t c = 0; c < m_InPorts.size(); ++c)
        if (m_Buffers.HasInput(c))
            m_Buffers.ReadInput(
                index, c, static_cast<const float*>(jack_port_get_buffer(m_InPorts[c], frames)),
                frames);

    GetCallbacks()->bufferSwitch(index, true);

    for (std::size_t c = 0; c < m_OutPorts.size(); ++c)
        if (m_Buffers.HasOutput(c))
            m_Buffers.WriteOutput(
                index, c, static_cast<float*>(jack_port_get_buffer(m_OutPorts[c], frames)), frames);
    // XOR with 1 flips between the two halves.
    m_Index = index ^ 1;
    m_SwitchCount.fetch_add(1, std::memory_order_release);
    return 0;
}

bool CQvJackDriver::Watch() {
    const long serverRate = m_ServerRate.load(std::memory_order_acquire);
    // A rate of 0 means none was announced yet; any other rate than the one the host was given
    // needs a reload.
    if (serverRate > 0 && serverRate != static_cast<long>(m_SampleRate)) {
        IWR("The JACK server runs at %ld Hz, not the %.0f Hz it said before; '%s' is loaded "
            "again\n",
            serverRate, m_SampleRate, GetName().c_str());
        SendDriverMessage(kQvBufferSizeChange, m_ServerPeriod.load());
        return false;
    }
    const long period = m_ServerPeriod.load(std::memory_order_acquire);
    // m_ReportedPeriod keeps one period change from being reported on every watch: 64 to 128 sends
    // one message; a return to 64, the buffers' size, only updates it.
    if (period != m_ReportedPeriod) {
        // The buffers no longer fit the server's cycles: the outputs are silent until the
        // driver is loaded again with the new size.
        m_ReportedPeriod = period;
        if (period != m_BufferSize) {
            IWR("The JACK server's period is now %ld frames; '%s' is loaded again\n", period,
                GetName().c_str());
            SendDriverMessage(kQvBufferSizeChange, period);
        }
    }
    // True when nothing needs the host's attention.
    if (!m_ServerLost.load(std::memory_order_acquire))
        return true;
    IWR("The sound stream of '%s' stopped: the JACK server has gone away\n", GetName().c_str());
    // Drivers ask the host for a reset when their device is lost.
    SendDriverMessage(kQvResetRequest, 0);
    return false;
}
