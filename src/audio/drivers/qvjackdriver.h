#pragma once

#include "audio/drivers/qvframeclock.h"
#include "audio/drivers/qvserverdriver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// One JACK client with at least two capture and two playback ports (normally "system"), named
// "JACK Audio Connection Kit: <client>". The program's own client "ZAF" gets ports in_0... and
// out_0... connected to them. JACK decides rate and buffer size: the driver asks a server with
// another period for 64 frames (unless the setting Audio/JackSetBufferSize is 0), and a rate or
// period that changes later makes the host load it again. The process callback is the buffer
// switch, samples converted between JACK's floats and 32-bit integers.
//
// Spoken to directly rather than through PortAudio: PortAudio's JACK streams cannot be stopped or
// closed once the server has gone (each call waits ten minutes), and a lab machine must survive
// a sound server that dies.
class CQvJackDriver : public CQvServerDriver {
public:
    static constexpr const char* kApiName = "JACK Audio Connection Kit";
    static constexpr const char* kClientName = "ZAF";
    static constexpr int kMaxChannels = 32; // per direction: the host's tables hold 64 in all
    static constexpr int kWantedPeriod = 64;

    // The JACK clients that qualify, as driver names; empty when no server answers.
    static std::vector<std::string> EnumerateDevices();

    // device: the JACK client whose ports are used ("system").
    explicit CQvJackDriver(std::string device);
    ~CQvJackDriver() override;

    int Init() override;
    int Exit() override;
    int Start() override;
    int Stop() override;
    int GetLatencies(long& inputLatency, long& outputLatency) override;
    int CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                      const TQvDriverCallbacks* callbacks) override;
    int DisposeBuffers() override;

    long long GetSwitchCount() const { return m_SwitchCount.load(std::memory_order_acquire); }
    long long GetXruns() const { return m_Xruns.load(std::memory_order_acquire); }
    // The server's xruns, or the cycles its frame clock ran without the program where it reports
    // none (JACK through PipeWire), whichever is more: an xrun usually is such a gap, so the two
    // are not added.
    long long GetDropouts() const override {
        return std::max(GetXruns(), m_FrameClock.GetLostCycles());
    }
    long long GetLostFrames() const override { return m_FrameClock.GetLostFrames(); }
    std::string GetServerAdvice() const override;
    // True once the server has gone away under the driver.
    bool IsServerLost() const { return m_ServerLost.load(std::memory_order_acquire); }
    bool IsStreamLost() const override { return IsServerLost(); }
    // The name the server gave the program's client ("ZAF", or "ZAF-01" when taken).
    std::string GetClientName() const { return m_ActualClientName; }

private:
    bool IsConnected() const override { return m_Client != nullptr; }
    long ServerPeriod() const override { return m_ServerPeriod.load(std::memory_order_acquire); }
    std::size_t NumChannels(bool input) const override {
        return input ? m_CapturePorts.size() : m_PlaybackPorts.size();
    }
    static int ProcessCallback(unsigned frames, void* self);
    static int XrunCallback(void* self);
    static int BufferSizeCallback(unsigned frames, void* self);
    static int SampleRateCallback(unsigned rate, void* self);
    static void ShutdownCallback(void* self);
    int Process(unsigned frames);
    bool Watch() override;
    bool Alive() const { return m_Client && !m_ServerLost.load(std::memory_order_acquire); }

    std::string m_Device;
    jack_client_t* m_Client = nullptr;
    std::string m_ActualClientName;
    std::vector<std::string> m_CapturePorts;  // the device's ports our inputs read
    std::vector<std::string> m_PlaybackPorts; // the device's ports our outputs feed
    long m_PeriodSize = 0;

    std::vector<jack_port_t*> m_InPorts;
    std::vector<jack_port_t*> m_OutPorts;
    long m_BufferSize = 0;
    int m_Index = 0;
    bool m_Active = false;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_ServerLost{false};
    std::atomic<long long> m_SwitchCount{0};
    std::atomic<long long> m_Xruns{0};
    CQvFrameClock m_FrameClock{32}; // jack_nframes_t

    std::atomic<long long> m_SizeMismatches{0};
    std::atomic<long> m_ServerPeriod{0}; // as the server last announced it
    std::atomic<long> m_ServerRate{0};

    long m_ReportedPeriod = 0; // the watchdog's
};
