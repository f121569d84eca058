#include "audio/drivers/qvpipewiredriver.h"

#include "foundation/qvlog.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/node/io.h>
#include <spa/param/latency-utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// How long the graph may take to run the node after it is linked, and how long its rate and
// quantum must stay put before they count as what the graph gives.
constexpr int kSettleTimeoutS = 4;
constexpr auto kSettled = std::chrono::milliseconds(300);

void Process(void* data, spa_io_position* position) {
    static_cast<CQvPipeWireDriver*>(data)->OnProcess(position);
}

void StateChanged(void* data, pw_filter_state, pw_filter_state state, const char* error) {
    static_cast<CQvPipeWireDriver*>(data)->OnStateChanged(static_cast<int>(state), error);
}

void ParamChanged(void* data, void* portData, uint32_t id, const spa_pod* param) {
    static_cast<CQvPipeWireDriver*>(data)->OnParamChanged(portData, id, param);
}

const pw_filter_events kFilterEvents = [] {
    pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.state_changed = &StateChanged;
    events.process = &Process;
    events.param_changed = &ParamChanged;
    return events;
}();

// The node's request to the graph, for the wanted rate.
void SetRequestProperties(pw_properties* props, long rate) {
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%d/%ld", CQvPipeWireDriver::kWantedQuantum,
                       rate);
    pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%ld", rate);
    pw_properties_setf(props, PW_KEY_NODE_FORCE_QUANTUM, "%d", CQvPipeWireDriver::kWantedQuantum);
    pw_properties_setf(props, PW_KEY_NODE_FORCE_RATE, "%ld", rate);
}

int NoOp(spa_loop*, bool, uint32_t, const void*, size_t, void*) {
    return 0;
}
} // namespace

struct CQvPipeWireDriver::TPortData {
    int channel = 0;
    bool input = false;
};

struct CQvPipeWireDriver::THooks {
    spa_hook filter{};
    std::vector<pw_proxy*> links;
};

std::vector<CQvPipeWireDriver::TDevice> CQvPipeWireDriver::EnumerateDevices() {
    std::vector<TDevice> devices;
    CQvPipeWireGraph graph;
    std::string error;
    if (!graph.Connect(error))
        return devices;
    CQvPipeWireGraph::CLock lock(graph);
    std::vector<CQvPipeWireGraph::TNode> sources, sinks;
    for (const CQvPipeWireGraph::TNode& node : graph.Nodes()) {
        const auto ports = graph.PortsOf(node.id);
        const bool capture = std::any_of(ports.begin(), ports.end(),
                                         [](const auto& p) { return p.output && !p.monitor; });
        const bool playback =
            std::any_of(ports.begin(), ports.end(), [](const auto& p) { return !p.output; });
        if (node.mediaClass == "Audio/Source" && capture)
            sources.push_back(node);
        else if (node.mediaClass == "Audio/Sink" && playback)
            sinks.push_back(node);
    }
    for (const auto& source : sources) {
        for (const auto& sink : sinks) {
            const std::string device = source.description == sink.description
                                           ? source.description
                                           : source.description + " + " + sink.description;
            devices.push_back({std::string(kApiName) + ": " + device, source.name, sink.name});
        }
    }
    return devices;
}

CQvPipeWireDriver::CQvPipeWireDriver(TDevice device)
    : CQvServerDriver(device.name, "the PipeWire graph"), m_Device(std::move(device)),
      m_Hooks(std::make_unique<THooks>()) {}

CQvPipeWireDriver::~CQvPipeWireDriver() {
    Exit();
}

int CQvPipeWireDriver::Init() {
    if (m_Graph)
        return kQvOk;
    auto graph = std::make_unique<CQvPipeWireGraph>();
    std::string error;
    if (!graph->Connect(error)) {
        SetError(error);
        return kQvNotPresent;
    }
    std::vector<uint32_t> captures, playbacks;
    {
        CQvPipeWireGraph::CLock lock(*graph);
        for (const CQvPipeWireGraph::TNode& node : graph->Nodes()) {
            // Only the capture ports of the input node: a sink's monitor ports carry what is
            // played, not what the microphone hears.
            for (const CQvPipeWireGraph::TPort& port : graph->PortsOf(node.id)) {
                if (node.name == m_Device.source && port.output && !port.monitor)
                    captures.push_back(port.id);
                if (node.name == m_Device.sink && !port.output)
                    playbacks.push_back(port.id);
            }
        }
    }
    if (captures.empty() || playbacks.empty()) {
        SetError("PipeWire has no node '" + (captures.empty() ? m_Device.source : m_Device.sink) +
                 "' with ports");
        return kQvNotPresent;
    }
    captures.resize(std::min<std::size_t>(captures.size(), kMaxChannels));
    playbacks.resize(std::min<std::size_t>(playbacks.size(), kMaxChannels));
    // The host needs two inputs and two outputs: a mono microphone feeds both inputs, and a mono
    // output leaves the second output unconnected.
    m_CapturePorts.clear();
    for (std::size_t c = 0; c < std::max<std::size_t>(2, captures.size()); ++c)
        m_CapturePorts.push_back(captures[std::min(c, captures.size() - 1)]);
    m_PlaybackPorts = playbacks;
    if (m_PlaybackPorts.size() < 2)
        m_PlaybackPorts.resize(2, 0);

    m_Graph = std::move(graph);
    m_Lost.store(false, std::memory_order_release);
    if (!OpenFilter(error) || !LinkPorts(error) || !WaitForCycles(0.0, 0, kSettleTimeoutS)) {
        SetError(error.empty() ? "the PipeWire graph runs no cycles for the node" : error);
        CloseFilter();
        m_Graph.reset();
        return kQvHwMalfunction;
    }
    m_SampleRate = static_cast<double>(m_GraphRate.load(std::memory_order_acquire));
    m_Quantum = m_GraphQuantum.load(std::memory_order_acquire);
    MakeAdvice(static_cast<double>(m_WantedRate));
    return kQvOk;
}

bool CQvPipeWireDriver::OpenFilter(std::string& error) {
    CQvPipeWireGraph::CLock lock(*m_Graph);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE, "DSP",
        PW_KEY_NODE_NAME, kNodeName, PW_KEY_NODE_DESCRIPTION, "ZAF", PW_KEY_NODE_ALWAYS_PROCESS,
        "true", PW_KEY_NODE_WANT_DRIVER, "true", nullptr);
    SetRequestProperties(props, m_WantedRate);
    m_Filter = pw_filter_new(m_Graph->Core(), kNodeName, props); // takes the properties
    if (!m_Filter) {
        error = "cannot make the PipeWire node";
        return false;
    }
    pw_filter_add_listener(m_Filter, &m_Hooks->filter, &kFilterEvents, this);
    auto addPorts = [&](std::vector<TPortData*>& ports, std::size_t count, bool input) {
        ports.clear();
        for (std::size_t c = 0; c < count; ++c) {
            const std::string name = (input ? "in_" : "out_") + std::to_string(c);
            auto* data = static_cast<TPortData*>(
                pw_filter_add_port(m_Filter, input ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                                   PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(TPortData),
                                   pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                                     PW_KEY_PORT_NAME, name.c_str(), nullptr),
                                   nullptr, 0));
            if (!data)
                return false;
            data->channel = static_cast<int>(c);
            data->input = input;
            ports.push_back(data);
        }
        return true;
    };
    if (!addPorts(m_InPorts, m_CapturePorts.size(), true) ||
        !addPorts(m_OutPorts, m_PlaybackPorts.size(), false)) {
        error = "cannot add the PipeWire node's ports";
        return false;
    }
    m_CaptureLatency = {};
    m_PlaybackLatency = {};
    // The latencies the graph reports for the linked ports come to us (OnParamChanged) instead
    // of only being passed through the node.
    if (pw_filter_connect(
            m_Filter,
            static_cast<pw_filter_flags>(PW_FILTER_FLAG_RT_PROCESS | PW_FILTER_FLAG_CUSTOM_LATENCY),
            nullptr, 0) < 0) {
        error = "cannot connect the PipeWire node";
        return false;
    }
    return true;
}

bool CQvPipeWireDriver::LinkPorts(std::string& error) {
    // The node's own ports appear in the registry once the server has made them.
    std::vector<CQvPipeWireGraph::TPort> own;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleTimeoutS);
    const std::size_t wanted = m_InPorts.size() + m_OutPorts.size();
    uint32_t node = 0;
    while (own.size() < wanted) {
        if (std::chrono::steady_clock::now() > end || !m_Graph->Sync()) {
            error = "the PipeWire server did not make the node's ports";
            return false;
        }
        CQvPipeWireGraph::CLock lock(*m_Graph);
        node = pw_filter_get_node_id(m_Filter);
        own = node == SPA_ID_INVALID ? std::vector<CQvPipeWireGraph::TPort>{}
                                     : m_Graph->PortsOf(node);
    }
    auto find = [&](const std::string& name) -> uint32_t {
        for (const auto& port : own)
            if (port.name == name)
                return port.id;
        return 0;
    };
    CQvPipeWireGraph::CLock lock(*m_Graph);
    auto link = [&](uint32_t from, uint32_t to) {
        pw_proxy* proxy = m_Graph->Link(from, to);
        if (proxy)
            m_Hooks->links.push_back(proxy);
        return proxy != nullptr;
    };
    bool ok = true;
    for (std::size_t c = 0; c < m_CapturePorts.size(); ++c)
        ok = link(m_CapturePorts[c], find("in_" + std::to_string(c))) && ok;
    for (std::size_t c = 0; c < m_PlaybackPorts.size(); ++c)
        if (m_PlaybackPorts[c] != 0)
            ok = link(find("out_" + std::to_string(c)), m_PlaybackPorts[c]) && ok;
    if (!ok)
        error = "cannot link the PipeWire node to the device";
    return ok;
}

// Waits until the node has run cycles at one rate and quantum for a while (the graph moves to
// what the node asks once it joins), and for these values when they are given.
bool CQvPipeWireDriver::WaitForCycles(double rate, long quantum, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto since = std::chrono::steady_clock::now();
    long lastRate = -1, lastQuantum = -1;
    long long lastCycles = GetCycles();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long r = GetGraphRate(), q = GetGraphQuantum();
        const long long cycles = GetCycles();
        const auto now = std::chrono::steady_clock::now();
        if (r != lastRate || q != lastQuantum || cycles == lastCycles) {
            lastRate = r;
            lastQuantum = q;
            since = now;
        }
        lastCycles = cycles;
        const bool wanted =
            (rate <= 0 || r == static_cast<long>(rate)) && (quantum <= 0 || q == quantum);
        if (r > 0 && q > 0 && wanted && now - since >= kSettled)
            return true;
    }
    return false;
}

void CQvPipeWireDriver::MakeAdvice(double rate) {
    m_Advice.clear();
    if (m_SampleRate == rate && m_Quantum == kWantedQuantum)
        return;
    // Say what was asked, what the graph gives and how to make the server give it.
    char text[768];
    const long r = static_cast<long>(rate);
    if (m_SampleRate != rate)
        std::snprintf(text, sizeof text,
                      "ZAF asked PipeWire for %d frames at %ld Hz and got %ld frames at %.0f Hz: "
                      "the server keeps another rate (a forced rate, or %ld Hz not among its "
                      "allowed rates). Get it with 'pw-metadata -n settings 0 "
                      "clock.force-rate %ld' (until the server restarts), or for good with a file "
                      "~/.config/pipewire/pipewire.conf.d/zaf.conf holding 'context.properties = "
                      "{ default.clock.allowed-rates = [ %ld 48000 ] default.clock.min-quantum = "
                      "%d }', then restart PipeWire",
                      kWantedQuantum, r, m_Quantum, m_SampleRate, r, r, r, kWantedQuantum);
    else
        std::snprintf(text, sizeof text,
                      "ZAF asked PipeWire for %d frames at %ld Hz and got %ld frames: the server's "
                      "quantum is forced, or its smallest quantum is larger. Get it with "
                      "'pw-metadata -n settings 0 "
                      "clock.force-quantum %d' (until the server restarts), or for good with a "
                      "file ~/.config/pipewire/pipewire.conf.d/zaf.conf holding "
                      "'context.properties = { default.clock.min-quantum = %d }', then restart "
                      "PipeWire",
                      kWantedQuantum, r, m_Quantum, kWantedQuantum, kWantedQuantum);
    m_Advice = text;
}

void CQvPipeWireDriver::CloseFilter() {
    if (!m_Graph)
        return;
    CQvPipeWireGraph::CLock lock(*m_Graph);
    for (pw_proxy* proxy : m_Hooks->links)
        pw_proxy_destroy(proxy);
    m_Hooks->links.clear();
    if (m_Filter) {
        spa_hook_remove(&m_Hooks->filter);
        pw_filter_destroy(m_Filter);
        m_Filter = nullptr;
    }
    m_InPorts.clear();
    m_OutPorts.clear();
}

int CQvPipeWireDriver::Exit() {
    Stop();
    if (!m_Buffers.IsEmpty())
        DisposeBuffers();
    CloseFilter();
    m_Graph.reset();
    return kQvOk;
}

int CQvPipeWireDriver::Start() {
    if (m_Buffers.IsEmpty()) {
        SetError("no buffers");
        return kQvInvalidMode;
    }
    if (!m_Graph || IsStreamLost()) {
        SetError("the PipeWire server has gone away");
        return kQvNotPresent;
    }
    if (m_Running.load(std::memory_order_acquire))
        return kQvOk;
    m_Running.store(true, std::memory_order_release);
    StartWatchdog();
    return kQvOk;
}

int CQvPipeWireDriver::Stop() {
    StopWatchdog();
    m_Running.store(false, std::memory_order_release);
    // A cycle that saw the stream running may still be in the host's buffer switch: one call
    // through the data thread waits for it to end.
    if (m_Graph && m_Filter)
        pw_loop_invoke(
            pw_data_loop_get_loop(pw_context_get_data_loop(pw_core_get_context(m_Graph->Core()))),
            &NoOp, 0, nullptr, 0, true, nullptr);
    return kQvOk;
}

int CQvPipeWireDriver::GetLatencies(long& inputLatency, long& outputLatency) {
    if (!m_Graph)
        return kQvNotPresent;
    // What the graph reports for the device's ports linked to ours: the device's own delay and
    // the graph's cycle (a quantum each way: the graph hands the capture of one cycle to the node
    // and plays what the node wrote in the next). ZAF adds nothing to it: the host's buffer
    // switch runs inside the cycle on the cycle's own frames, and what it writes leaves in that
    // cycle. A server that reports nothing gets the quantum each way, the least the cycle costs.
    TPortLatency capture, playback;
    auto read = [&] {
        CQvPipeWireGraph::CLock lock(*m_Graph);
        capture = m_CaptureLatency;
        playback = m_PlaybackLatency;
    };
    read();
    // The server sends them once the links are made; one round trip lets everything sent so far
    // arrive.
    if (!capture.known || !playback.known) {
        m_Graph->Sync();
        read();
    }
    m_LatenciesFromGraph = capture.known && playback.known;
    inputLatency = capture.known ? LatencyFrames(capture) : m_Quantum;
    outputLatency = playback.known ? LatencyFrames(playback) : m_Quantum;
    if (!m_LatenciesFromGraph)
        LW("%s: the PipeWire graph reported no %s latency for the linked ports; one quantum (%ld "
           "frames) is assumed\n",
           GetName().c_str(),
           !capture.known && !playback.known ? "capture or playback"
           : !capture.known                  ? "capture"
                                             : "playback",
           m_Quantum);
    return kQvOk;
}

long CQvPipeWireDriver::LatencyFrames(const TPortLatency& latency) const {
    return std::lround(static_cast<double>(latency.quantum) * static_cast<double>(m_Quantum) +
                       static_cast<double>(latency.rate) +
                       static_cast<double>(latency.ns) * m_SampleRate / 1e9);
}

// On the PipeWire thread, with its lock held.
void CQvPipeWireDriver::OnParamChanged(void* portData, uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Latency || !portData || !param)
        return;
    spa_latency_info info{};
    if (spa_latency_parse(param, &info) < 0)
        return;
    const auto* port = static_cast<const TPortData*>(portData);
    // Our input ports hear the latency of the capture on its way to them (downstream, the
    // output direction), our output ports that of the playback after them (the input direction).
    const uint32_t wanted = port->input ? SPA_DIRECTION_OUTPUT : SPA_DIRECTION_INPUT;
    if (info.direction != wanted)
        return;
    TPortLatency& latency = port->input ? m_CaptureLatency : m_PlaybackLatency;
    // Several ports (a stereo device): the longest way counts.
    latency.quantum = std::max(latency.known ? latency.quantum : 0.0f, info.max_quantum);
    latency.rate = std::max(latency.known ? latency.rate : 0u, info.max_rate);
    latency.ns = std::max<uint64_t>(latency.known ? latency.ns : 0, info.max_ns);
    latency.known = true;
    PassLatencyOn(port->input, info.direction, latency);
}

void CQvPipeWireDriver::PassLatencyOn(bool toOutputs, uint32_t direction,
                                      const TPortLatency& latency) {
    spa_latency_info info = SPA_LATENCY_INFO(static_cast<spa_direction>(direction));
    info.min_quantum = info.max_quantum = latency.quantum;
    info.min_rate = info.max_rate = latency.rate;
    info.min_ns = info.max_ns = latency.ns;
    for (TPortData* port : toOutputs ? m_OutPorts : m_InPorts) {
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {spa_latency_build(&builder, SPA_PARAM_Latency, &info)};
        pw_filter_update_params(m_Filter, port, params, 1);
    }
}

int CQvPipeWireDriver::CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                                     const TQvDriverCallbacks* callbacks) {
    if (const int result =
            CheckBufferRequest(infos, numChannels, bufferSize, callbacks,
                               m_Graph && !m_Running.load(std::memory_order_acquire));
        result != kQvOk)
        return result;
    if (!m_Buffers.IsEmpty())
        DisposeBuffers();
    m_Buffers.Create(infos, numChannels, bufferSize, m_CapturePorts.size(), m_PlaybackPorts.size());
    m_BufferSize.store(bufferSize, std::memory_order_release);
    m_Index = 0;
    SetCallbacks(callbacks);
    return kQvOk;
}

int CQvPipeWireDriver::DisposeBuffers() {
    Stop();
    if (m_Buffers.IsEmpty())
        return kQvInvalidMode;
    SetCallbacks(nullptr);
    m_BufferSize.store(0, std::memory_order_release);
    m_Buffers.Free();
    return kQvOk;
}

uint32_t CQvPipeWireDriver::GetNodeId() const {
    if (!m_Graph || !m_Filter)
        return 0;
    CQvPipeWireGraph::CLock lock(*m_Graph);
    return pw_filter_get_node_id(m_Filter);
}

void CQvPipeWireDriver::OnStateChanged(int state, const char*) {
    if (state == PW_FILTER_STATE_ERROR || state == PW_FILTER_STATE_UNCONNECTED)
        m_Lost.store(true, std::memory_order_release);
}

// The real-time part: no allocation, no lock, no log, no file.
void CQvPipeWireDriver::OnProcess(spa_io_position* position) {
    if (!position)
        return;
    const long frames = static_cast<long>(position->clock.duration);
    const long rate = static_cast<long>(position->clock.rate.denom);
    const uint64_t start = position->clock.position;
    // A new rate restarts the count of frames.
    if (rate != m_LastRate)
        m_FrameClock.Restart();
    m_FrameClock.Cycle(start, frames);
    m_LastRate = rate;
    m_GraphQuantum.store(frames, std::memory_order_release);
    m_GraphRate.store(rate, std::memory_order_release);
    m_Cycles.fetch_add(1, std::memory_order_release);

    const uint32_t n = static_cast<uint32_t>(frames);
    const bool run = m_Running.load(std::memory_order_acquire) &&
                     frames == m_BufferSize.load(std::memory_order_acquire);
    if (!run) {
        // An input buffer the node does not take back in its cycle is not given to the port
        // again: the port would stay without buffers, and the inputs silent, for good.
        for (TPortData* port : m_InPorts)
            pw_filter_get_dsp_buffer(port, n);
        for (TPortData* port : m_OutPorts)
            if (auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(port, n)))
                std::memset(out, 0, n * sizeof(float));
        return;
    }
    const int index = m_Index;
    for (std::size_t c = 0; c < m_InPorts.size(); ++c)
        m_Buffers.ReadInput(
            index, c, static_cast<const float*>(pw_filter_get_dsp_buffer(m_InPorts[c], n)), n);

    GetCallbacks()->bufferSwitch(index, true);

    for (std::size_t c = 0; c < m_OutPorts.size(); ++c)
        m_Buffers.WriteOutput(index, c,
                              static_cast<float*>(pw_filter_get_dsp_buffer(m_OutPorts[c], n)), n);
    m_Index = index ^ 1;
    m_SwitchCount.fetch_add(1, std::memory_order_release);
}

bool CQvPipeWireDriver::Watch() {
    if (IsStreamLost() || m_Graph->IsLost()) {
        m_Lost.store(true, std::memory_order_release);
        IWR("The sound stream of '%s' stopped: the PipeWire server has gone away\n",
            GetName().c_str());
        SendDriverMessage(kQvResetRequest, 0);
        return false;
    }
    const long quantum = GetGraphQuantum(), rate = GetGraphRate();
    if (quantum == m_Quantum && rate == static_cast<long>(m_SampleRate))
        return true;
    // The buffers no longer fit the graph's cycles: the host loads the driver again and so
    // reads the new values, as after a change in the Sample Rate menu.
    IWR("The PipeWire graph now runs at %ld Hz with %ld frames (it ran at %.0f Hz with %ld); '%s' "
        "is loaded again\n",
        rate, quantum, m_SampleRate, m_Quantum, GetName().c_str());
    SendDriverMessage(kQvBufferSizeChange, quantum);
    return false;
}
