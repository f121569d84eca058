#pragma once

#include "audio/drivers/qvframeclock.h"
#include "audio/drivers/qvpipewiregraph.h"
#include "audio/drivers/qvserverdriver.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pw_filter;
struct spa_io_position;
struct spa_pod;

// A capture node (a microphone, mono or more) and a playback node of the PipeWire graph, named
// "PipeWire: <device>" when both belong to one device, else "PipeWire: <input> + <output>". The
// program's node "ZAF" is a pw_filter: its ports run at the graph's own rate and quantum, with no
// adapter, converter or resampler between them and the devices, so the frames the host receives
// are the graph's frames and the sizes it is told are true. A pw_stream would put PipeWire's
// adapter in between, which resamples to whatever rate the stream names and so hides a graph
// that runs at another rate.
//
// The node asks the graph for 64 frames at the host's rate (node.latency, node.rate and, while it
// runs, node.force-quantum and node.force-rate). What the graph really gives is read from the
// cycles once the node runs, and a change during a run is passed to the host as a buffer-size
// change so that it loads the driver again. Cycles whose frame position jumps ahead of the last
// one are counted as lost buffers: PipeWire reports no xruns to its clients.
class CQvPipeWireDriver : public CQvServerDriver {
public:
    static constexpr const char* kApiName = "PipeWire";
    static constexpr const char* kNodeName = "ZAF";
    static constexpr int kMaxChannels = 32;
    static constexpr int kWantedQuantum = 64;
    static constexpr int kDefaultRate = 44100;

    struct TDevice {
        std::string name;   // the driver's name
        std::string source; // node.name of the capture node
        std::string sink;   // node.name of the playback node
    };
    // The capture and playback pairs the server offers; empty when no server answers.
    static std::vector<TDevice> EnumerateDevices();

    explicit CQvPipeWireDriver(TDevice device);
    ~CQvPipeWireDriver() override;

    int Init() override;
    int Exit() override;
    int Start() override;
    int Stop() override;
    int GetLatencies(long& inputLatency, long& outputLatency) override;
    int CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                      const TQvDriverCallbacks* callbacks) override;
    int DisposeBuffers() override;

    long long GetDropouts() const override { return m_FrameClock.GetLostCycles(); }
    long long GetLostFrames() const override { return m_FrameClock.GetLostFrames(); }
    bool IsStreamLost() const override { return m_Lost.load(std::memory_order_acquire); }
    long long GetSwitchCount() const { return m_SwitchCount.load(std::memory_order_acquire); }
    long long GetCycles() const { return m_Cycles.load(std::memory_order_acquire); }
    // The graph's rate and quantum as the last cycle had them (0 before the first).
    long GetGraphQuantum() const { return m_GraphQuantum.load(std::memory_order_acquire); }
    long GetGraphRate() const { return m_GraphRate.load(std::memory_order_acquire); }
    // The id of the program's node in the graph (for pw-top, pw-link); 0 before Init.
    uint32_t GetNodeId() const;
    std::string GetServerAdvice() const override { return m_Advice; }
    void SetWantedSampleRate(double rate) override {
        if (rate > 0)
            m_WantedRate = static_cast<long>(rate);
    }

    // True when the last GetLatencies read both figures from the latencies the graph reported
    // for the linked ports; false when it fell back to one quantum each way.
    bool AreLatenciesFromGraph() const { return m_LatenciesFromGraph; }

    // Called on the PipeWire threads.
    void OnProcess(spa_io_position* position);
    void OnStateChanged(int state, const char* error);
    void OnParamChanged(void* portData, uint32_t id, const spa_pod* param);

private:
    bool IsConnected() const override { return m_Graph != nullptr; }
    long ServerPeriod() const override { return m_Quantum; }
    std::size_t NumChannels(bool input) const override {
        return input ? m_CapturePorts.size() : m_PlaybackPorts.size();
    }
    struct TPortData;
    struct THooks;
    // A latency the graph reported for the ports linked to ours: a part in quanta, one in
    // frames, one in ns (the sum of these is the latency, as JACK's port latency).
    struct TPortLatency {
        bool known = false;
        float quantum = 0.0f;
        uint32_t rate = 0;
        uint64_t ns = 0;
    };
    long LatencyFrames(const TPortLatency& latency) const;
    // Tells the graph, on our ports of the other direction, the latency reported to ours, as
    // PipeWire's own filters do: a client behind ZAF sees the whole way.
    void PassLatencyOn(bool toOutputs, uint32_t direction, const TPortLatency& latency);
    bool OpenFilter(std::string& error);
    void CloseFilter();
    bool LinkPorts(std::string& error);
    bool WaitForCycles(double rate, long quantum, int seconds);
    bool Watch() override;
    void MakeAdvice(double rate);

    TDevice m_Device;
    std::unique_ptr<CQvPipeWireGraph> m_Graph;
    std::unique_ptr<THooks> m_Hooks;
    pw_filter* m_Filter = nullptr;
    std::vector<uint32_t> m_CapturePorts;  // global ids, one per input channel (a mono mic twice)
    std::vector<uint32_t> m_PlaybackPorts; // global ids, one per output channel (0 = none)
    std::vector<TPortData*> m_InPorts;
    std::vector<TPortData*> m_OutPorts;
    std::vector<uint32_t> m_Links;
    long m_Quantum = 0;
    long m_WantedRate = kDefaultRate;
    // Written on the PipeWire thread, read under the graph's lock.
    TPortLatency m_CaptureLatency;
    TPortLatency m_PlaybackLatency;
    bool m_LatenciesFromGraph = false;
    std::string m_Advice;

    std::atomic<long> m_BufferSize{0};
    int m_Index = 0;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Lost{false};
    std::atomic<long long> m_SwitchCount{0};
    std::atomic<long long> m_Cycles{0};
    CQvFrameClock m_FrameClock{64};
    std::atomic<long> m_GraphQuantum{0};
    std::atomic<long> m_GraphRate{0};
    long m_LastRate = 0; // the data thread's
};
