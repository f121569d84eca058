#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CQvAudioDriver;

// The sound driver interface the host works with: a driver is loaded by name, initialised, asked
// for its channels, buffer sizes and sample rates, given a table of channels for which it creates
// two half buffers each, and started. Once started it calls the host's buffer switch once per half
// buffer, on its own real-time thread; the host then reads the inputs of that half and writes its
// outputs. Samples are 32-bit little-endian integers, one buffer per channel.

// Results of the driver operations.
enum EQvDriverError : int {
    kQvOk = 0,
    kQvNotPresent = -1000,   // no driver, or the device is gone
    kQvHwMalfunction = -999, // the device or sound server refused
    kQvInvalidParameter = -998,
    kQvInvalidMode = -997, // called in the wrong state (e.g. start without buffers)
    kQvNoClock = -995,     // the rate is not supported
    kQvNoMemory = -994,
};

// Sample types a driver can report for a channel; the host moves 32-bit integers only.
enum EQvSampleType : int {
    kQvSTInt16LSB = 16,
    kQvSTInt32LSB = 18,
    kQvSTFloat32LSB = 19,
};

// Driver messages (the selector of the driver-message callback).
enum EQvDriverMessage : int {
    kQvSelectorSupported = 1,
    kQvEngineVersion = 2,
    kQvResetRequest = 3, // the driver's settings changed: unload and load it again
    kQvBufferSizeChange = 4,
    kQvResyncRequest = 5,
    kQvLatenciesChanged = 6,
    kQvSupportsTimeInfo = 7,
};

struct TQvBufferInfo {
    bool isInput = false;
    int channelNum = 0;
    void* buffers[2] = {nullptr, nullptr}; // the two halves, filled by CreateBuffers
};

struct TQvChannelInfo {
    int channel = 0;      // in: channel number
    bool isInput = false; // in
    bool isActive = false;
    int channelGroup = 0;
    int type = kQvSTInt32LSB;
    char name[32] = {};
};

// Time information of a buffer switch (the host asks for none, see the time-info callback).
struct TQvDriverTime {
    double samplePosition = 0.0;
    double systemTime = 0.0;
    double sampleRate = 0.0;
};

// Plain functions: the host reaches its one instance through a process-wide pointer.
struct TQvDriverCallbacks {
    void (*bufferSwitch)(long index, bool directProcess) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    long (*driverMessage)(long selector, long value, void* message, double* opt) = nullptr;
    TQvDriverTime* (*bufferSwitchTimeInfo)(TQvDriverTime* time, long index,
                                           bool directProcess) = nullptr;
};

// What a driver's control panel shows and changes.
struct TQvDriverSettings {
    std::string deviceName;  // the driver the host should load (registry "Audio"/"DriverName")
    int bufferSize = 64;     // frames per half buffer
    std::string inputFile;   // simulated driver: wave file its inputs play ("" = silence)
    std::string captureFile; // simulated driver: wave file its outputs go to ("" = none)
};

class CQvAudioDriver {
public:
    virtual ~CQvAudioDriver() = default;
    CQvAudioDriver(const CQvAudioDriver&) = delete;
    CQvAudioDriver& operator=(const CQvAudioDriver&) = delete;

    const std::string& GetName() const { return m_Name; }
    virtual int GetDriverVersion() const { return 1; }
    // The last error in words, for the log.
    std::string GetErrorMessage() const { return m_ErrorMessage; }

    // The rate the host will ask for, told before Init: a driver whose sound server can be asked
    // for a rate asks for this one.
    virtual void SetWantedSampleRate(double /*rate*/) {}
    virtual int Init() = 0;
    // Releases what Init acquired; the object may be destroyed afterwards.
    virtual int Exit() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int GetChannels(long& numInputs, long& numOutputs) = 0;
    // In frames.
    virtual int GetLatencies(long& inputLatency, long& outputLatency) = 0;
    virtual int GetBufferSize(long& minSize, long& maxSize, long& preferredSize,
                              long& granularity) = 0;
    // kQvOk when the device runs at this rate.
    virtual int CanSampleRate(double rate) = 0;
    virtual int GetSampleRate(double& rate) = 0;
    virtual int SetSampleRate(double rate) = 0;
    virtual int GetChannelInfo(TQvChannelInfo& info) = 0;
    // Creates two half buffers of bufferSize samples for every entry of infos and keeps the
    // callbacks (which must outlive the buffers).
    virtual int CreateBuffers(TQvBufferInfo* infos, long numChannels, long bufferSize,
                              const TQvDriverCallbacks* callbacks) = 0;
    virtual int DisposeBuffers() = 0;
    // Asks the control panel to open for this driver (see CQvDriverControlPanel).
    virtual int ControlPanel();
    // The host says that its outputs of the current half are written; ours need no such hint.
    virtual int OutputReady() { return kQvNotPresent; }

    // The control panel's view of the settings, and applying a change: the settings are stored
    // and the driver asks the host for a reset through the driver-message callback.
    virtual TQvDriverSettings GetSettings() const;
    virtual void ApplySettings(const TQvDriverSettings& settings);

    // For a driver whose rate and buffer size a sound server sets, when they are not what the
    // program asked: what it asked, what it got and how to set the server. "" otherwise, and
    // for drivers whose control panel sets them.
    virtual std::string GetServerAdvice() const { return {}; }

    // True when the driver delivers its buffers on a clock (a device, a sound server, a timer);
    // false when its caller runs each buffer switch (offline runs).
    virtual bool RunsInRealTime() const { return true; }

    // Buffers the driver reported late or lost since it was loaded (xruns, over- and underflows).
    virtual long long GetDropouts() const { return 0; }
    // Frames the device's clock ran on without the driver since it was loaded, where the driver
    // can tell (a server's frame clock that jumps over cycles); 0 where it cannot, or where a
    // late buffer is still delivered whole.
    virtual long long GetLostFrames() const { return 0; }
    // True once the stream has stopped for good under the driver (the sound server or the
    // device went away); the driver must be loaded again.
    virtual bool IsStreamLost() const { return false; }

    // The title of this driver's control panel; the host finds the panel by it.
    std::string GetPanelTitle() const { return "  " + m_Name; }

    // Sends a driver message to the host (never from the real-time thread: the host logs it).
    long SendDriverMessage(long selector, long value);

protected:
    explicit CQvAudioDriver(std::string name) : m_Name(std::move(name)) {}
    void SetError(const std::string& text) { m_ErrorMessage = text; }
    void SetCallbacks(const TQvDriverCallbacks* callbacks) {
        m_Callbacks.store(callbacks, std::memory_order_release);
    }
    const TQvDriverCallbacks* GetCallbacks() const {
        return m_Callbacks.load(std::memory_order_acquire);
    }

private:
    std::string m_Name;
    std::string m_ErrorMessage;
    std::atomic<const TQvDriverCallbacks*> m_Callbacks{nullptr};
};
