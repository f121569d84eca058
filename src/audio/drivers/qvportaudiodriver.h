#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/drivers/qvportaudiosession.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef void PaStream;
struct PaStreamCallbackTimeInfo;

// One PortAudio device with at least two inputs and two outputs, named "API: device" (for example
// "ALSA: hw:0,0"). JACK devices are left to CQvJackDriver. Samples are 32-bit integers, one buffer
// per channel; the stream is opened for the driver's buffer size, so PortAudio calls back once per
// half buffer.
class CQvPortAudioDriver : public CQvAudioDriver {
public:
    static constexpr int kMaxChannels = 32; // per direction: the host's tables hold 64 in all

    // Devices with at least two inputs and two outputs: (device index, "API: device").
    // Needs a live session. PortAudio's JACK devices are left out unless asked for (the driver
    // list never does; they serve to test this driver against a JACK server).
    static std::vector<std::pair<int, std::string>> EnumerateDevices(bool includeJack = false);

    CQvPortAudioDriver(int deviceIndex, std::string name);
    ~CQvPortAudioDriver() override;

    int Init() override;
    int Exit() override;
    int Start() override;
    int Stop() override;
    int GetChannels(long& numInputs, long& numOutputs) override;
    int GetLatencies(long& inputLatency, long& outputLatency) override;
    int GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                      long& granularity) override;
    int CanSampleRate(double rate) override;
    int GetSampleRate(double& rate) override;
    int SetSampleRate(double rate) override;
    int GetChannelInfo(TQvChannelInfo& info) override;
    int CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                      const TQvDriverCallbacks* callbacks) override;
    int DisposeBuffers() override;

    long long GetSwitchCount() const { return m_SwitchCount.load(std::memory_order_acquire); }
    long long GetXruns() const { return m_Xruns.load(std::memory_order_acquire); }
    long long GetDropouts() const override { return GetXruns(); }
    // True once the stream stopped under the driver (the sound server went away).
    bool IsStreamLost() const override { return m_StreamLost.load(std::memory_order_acquire); }

private:
    static int StreamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags,
                              void* user);
    int Process(const void* input, void* output, unsigned long frames, unsigned long statusFlags);
    void Watchdog();
    void StopWatchdog();

    std::unique_ptr<CQvPortAudioSession> m_Session;
    int m_Device;
    int m_NumInputs = 0;
    int m_NumOutputs = 0;
    double m_SampleRate = 0.0;
    long m_PreferredSize = 64;
    double m_SuggestedInputLatency = 0.0;
    double m_SuggestedOutputLatency = 0.0;
    bool m_Initialized = false;

    PaStream* m_Stream = nullptr;
    std::unique_ptr<int[]> m_Memory;
    // Per channel, the two halves handed to the host (null for channels it did not ask for).
    std::vector<int*> m_InputHalves[2];
    std::vector<int*> m_OutputHalves[2];
    long m_BufferSize = 0;
    int m_Index = 0;
    std::atomic<bool> m_Running{false};
    std::atomic<long long> m_SwitchCount{0};
    std::atomic<long long> m_Xruns{0};
    std::atomic<long long> m_SizeMismatches{0};
    std::atomic<bool> m_StreamLost{false};

    std::thread m_WatchdogThread;
    std::mutex m_WatchdogLock;
    std::condition_variable m_WatchdogWake;
    bool m_WatchdogStop = false;
};
