#pragma once

#include "audio/drivers/qvaudiodriver.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct TQvSimulatedDriverConfig {
    enum EMode { RealTime, Stepped };
    EMode mode = RealTime;
    int bufferSize = 64;
    int numInputs = 2;
    int numOutputs = 2;
    // Rates the driver runs at; empty: any of the host's rates (4000 ... 192000 Hz).
    std::vector<int> rates;
    std::string inputFile;   // "" = silence
    std::string captureFile; // "" = no file (the capture is still kept in memory)
    bool loopInput = true;
    int captureSeconds = 60; // memory for the capture, reserved before the stream starts
    // Real-time mode: how fast its clock runs against the rate it claims. 1 is a true clock;
    // 1.1 delivers a tenth more frames per second than it says, as a card whose real rate
    // differs from the one its driver reports.
    double clockFactor = 1.0;
};

// The built-in driver "ZAF Simulated Loopback": needs no sound hardware. Its inputs play a wave
// file (or silence), its first two outputs are captured. In real-time mode a thread of its own
// runs one buffer switch per buffer period to absolute deadlines; in stepped mode the caller runs
// each buffer switch with Step (tests and offline runs).
class CQvSimulatedDriver : public CQvAudioDriver {
public:
    static constexpr const char* kName = "ZAF Simulated Loopback";

    explicit CQvSimulatedDriver(TQvSimulatedDriverConfig config, std::string name = kName);
    // The configuration from the settings (registry "Audio": "BufferSize", "SimulatedInputFile",
    // "SimulatedCaptureFile"), real-time mode.
    static TQvSimulatedDriverConfig ConfigFromSettings();
    ~CQvSimulatedDriver() override;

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
    bool RunsInRealTime() const override {
        return m_Config.mode == TQvSimulatedDriverConfig::RealTime;
    }

    TQvDriverSettings GetSettings() const override;
    void ApplySettings(const TQvDriverSettings& settings) override;

    // Stepped mode: one buffer switch on the calling thread. False when not started.
    bool Step();
    // A rate change on the driver's side, reported to the host.
    void ChangeSampleRateFromDriver(double rate);

    const TQvSimulatedDriverConfig& GetConfig() const { return m_Config; }
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    long long GetSwitchCount() const { return m_SwitchCount.load(std::memory_order_acquire); }
    // The captured first two outputs (read them while stopped, or from the stepping thread).
    int GetCapturedFrames() const { return m_CapturedFrames.load(std::memory_order_acquire); }
    const std::vector<int>& GetCaptured(int output) const {
        return m_Capture[static_cast<std::size_t>(output)];
    }
    long long GetCaptureOverruns() const {
        return m_CaptureOverruns.load(std::memory_order_acquire);
    }
    // Real-time mode: buffer switches that began after their deadline had already passed.
    long long GetLateSwitches() const { return m_LateSwitches.load(std::memory_order_acquire); }
    // A late switch is a buffer a sound card would have lost: the clock fell behind real time
    // and caught up with buffers closer together than their period.
    long long GetDropouts() const override { return GetLateSwitches(); }

private:
    void DoSwitch();
    void ClockThread();
    void WriteCapture();

    TQvSimulatedDriverConfig m_Config;
    double m_SampleRate = 44100.0;
    bool m_Initialized = false;
    std::vector<std::vector<int>> m_Input; // whole input file per channel
    std::vector<std::size_t> m_InputPosition;

    std::vector<TQvBufferInfo> m_Infos;
    std::unique_ptr<int[]> m_Memory; // the half buffers of every channel
    long m_BufferSize = 0;
    int m_Index = 0;

    std::vector<int> m_Capture[2];
    std::atomic<int> m_CapturedFrames{0};
    std::atomic<long long> m_CaptureOverruns{0};

    std::atomic<bool> m_Running{false};
    std::atomic<long long> m_SwitchCount{0};
    std::atomic<long long> m_LateSwitches{0};
    std::thread m_Thread;
};
