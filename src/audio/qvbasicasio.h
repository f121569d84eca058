#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/qvdrivercontrolpanel.h"
#include "audio/qvframeratecheck.h"
#include "audiodata/qvbuffer.h"
#include "threading/crendezvous.h"
#include "threading/qvthreadmanager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWnd;

// The host side of the sound-driver connection. It finds and loads the driver, negotiates sample
// rate, buffer size and channels, creates the double buffers, and on every buffer switch moves the
// first two inputs into channel buffers A and B, lets a processing stage work on them and writes
// them to the first two outputs. Its supervisor thread opens and watches the driver's control
// panel and reloads the driver when the driver asks for a reset.
//
// Only one instance exists at a time: the driver's callbacks are plain functions that reach it
// through a process-wide pointer, which the constructor sets.
class CQvBasicAsio {
public:
    // Processing in the driver's thread (mode 0): called with A and B once per buffer, on the
    // driver's real-time thread; it must not allocate, lock, log or touch a file.
    using QvProcessFunction = void (*)(void* context, CQvBuffer<int>* a, CQvBuffer<int>* b);
    // Called after every (re)load of the driver with the buffer size, on the thread that loaded
    // it (the supervisor or the caller of Start/SetSampleRate). The stream is not running then.
    using QvBufferSizeFunction = void (*)(void* context, int bufferSize);

    // mode 0: process in the driver's thread; 1: hand every buffer through the two rendezvous
    // to a loop thread. keepSecondInput false: output 2 repeats input 1.
    CQvBasicAsio(CWnd* parent, int desiredSampleRate, int mode, bool keepSecondInput);
    ~CQvBasicAsio();
    CQvBasicAsio(const CQvBasicAsio&) = delete;
    CQvBasicAsio& operator=(const CQvBasicAsio&) = delete;

    // Starts the supervisor thread, then loads the driver and creates the buffers. The stream is
    // started by MyStartAsioLoop.
    void Start();
    void MyStartAsioLoop();
    void MyStopAsioLoop();
    // Stores the rate and reloads the driver with it.
    void SetSampleRate(int rate);
    // The rate the next driver load asks for, without reloading now.
    void SetDesiredSampleRate(int rate) { m_DesiredSampleRate.store(rate); }
    void GetSampleRateAndBufferSize(int* rate, int* bufferSize) const;
    // Asks the supervisor to open the driver's control panel.
    void ShowControlPanel();
    // Set both before Start.
    void SetProcessCallback(QvProcessFunction function, void* context);
    void SetBufferSizeCallback(QvBufferSizeFunction function, void* context);

    // The steps of a (re)load, each logging its name on entry.
    void MyLoadDriver();
    int CheckSampleRates(int desired);
    void MyCreateBuffers();
    void MyDisposeBuffers();
    void MyUnloadDriver();
    void MyReStart(bool first);

    // The driver text looked for: registry "Audio"/"DriverName" (default "JACK") unless set here.
    void SetDriverText(const std::string& text);
    std::string GetDriverText() const;
    // True when no driver is configured (neither here nor in the settings): the host then picks
    // the list's default driver.
    bool IsDriverTextDefault() const;

    // What the host has loaded, for tools and tests.
    CQvAudioDriver* GetDriver() const { return m_pDriver.get(); }
    std::string GetDriverName() const;
    // Late or lost buffers of every driver this host has loaded, the one loaded now included: a
    // reload starts the new driver's own count at 0, so the counts of those unloaded are kept.
    long long GetDropouts() const;
    // Starts of the stream so far (each MyStartAsioLoop counts one, before the driver starts),
    // and the steady-clock time of the last stop in ns (0: never stopped). The processing stage
    // compares the first on its first buffer to tell a restart, and measures the gap by the
    // second.
    long long GetStreamStarts() const { return m_StreamStarts.load(std::memory_order_acquire); }
    long long GetStreamStoppedAtNs() const {
        return m_StreamStoppedAtNs.load(std::memory_order_acquire);
    }
    // True while the loaded driver's stream has stopped for good (its sound server died); a
    // reload of the driver ends it.
    bool IsStreamLost() const;
    std::vector<int> GetValidSampleRates() const;
    int GetControlPanelState() const { return m_ControlPanelState.load(); }
    int GetControlPanelRequest() const { return m_ControlPanelRequest.load(); }
    long long GetSupervisorPasses() const { return m_SupervisorPasses.load(); }
    long GetInputLatency() const { return m_InputLatency.load(); }
    long GetOutputLatency() const { return m_OutputLatency.load(); }
    int GetNumInputs() const { return m_NumInputs.load(); }
    int GetNumOutputs() const { return m_NumOutputs.load(); }
    // Frames that reached the buffer switch since the host was made, of every driver it loaded.
    long long GetFramesArrived() const { return m_FramesArrived.load(std::memory_order_acquire); }

    // The driver's callbacks.
    static void OnBufferSwitch(long index, bool directProcess);
    static void sampleRateChanged(double rate);
    static long asioMessages(long selector, long value, void* message, double* opt);
    static TQvDriverTime* OnBufferSwitchTimeInfo(TQvDriverTime* time, long index,
                                                 bool directProcess);

    static constexpr int kMaxChannels = 64;
    static constexpr const char* kThreadName = "CQvBasicAsio::MyThread";

protected:
    // A host that only borrows the driver for a moment (playing a trial back) says a missing
    // driver in the info window: a box each time it loads one would repeat what the program
    // said when it started.
    void SayMissingDriverInInfoWindow() { m_MissingDriverInInfoWindow = true; }
    static unsigned MyThread(void* param);
    void SupervisorPass();
    // The first seconds of a stream: the frames that really arrive per second against the
    // driver's claimed rate, one line in the info window when the measurement is over.
    void CheckFrameRate();
    void RemoveHook();

    // Holds one of the host's locks. When the thread lets go of its last host lock, the message
    // boxes noted meanwhile are shown: a box waits for the GUI thread, which may itself be
    // waiting for one of these locks (a rate change, the stream's start, the driver's name).
    class CHostLock {
    public:
        CHostLock(const CQvBasicAsio& host, std::recursive_mutex& lock);
        ~CHostLock();
        CHostLock(const CHostLock&) = delete;
        CHostLock& operator=(const CHostLock&) = delete;

    private:
        const CQvBasicAsio& m_Host;
        std::recursive_mutex& m_Lock;
    };
    // A message box to show once no host lock is held by this thread.
    void NoteMessage(const std::string& text) const;
    void ShowNotedMessages() const;

    CRendezvous m_RendezvousToLoop;
    CRendezvous m_RendezvousFromLoop;
    std::atomic<double> m_SampleRate{-1.0};
    std::atomic<int> m_BufferSize{-1};
    std::unique_ptr<CQvBuffer<int>> m_pChannelA;
    std::unique_ptr<CQvBuffer<int>> m_pChannelB;
    std::unique_ptr<CQvBuffer<short>> m_pWaveBuffer;
    TQvBufferInfo m_BufferInfos[kMaxChannels];
    TQvChannelInfo m_ChannelInfos[kMaxChannels];
    TQvDriverCallbacks m_Callbacks;
    std::atomic<long> m_InputLatency{0};
    std::atomic<long> m_OutputLatency{0};
    std::atomic<int> m_NumInputs{-1};
    std::atomic<int> m_NumOutputs{-1};
    long m_MinSize = 0;
    long m_MaxSize = 0;
    long m_Granularity = 0;
    const bool m_KeepSecondInput;
    // The control panel found by the supervisor, and whether its close listener is installed.
    std::atomic<CQvDriverControlPanel::TPanelId> m_ControlPanelWindow{0};
    std::atomic<bool> m_Hook{false};
    CQvThreadManager m_ThreadManager;
    std::atomic<int> m_ControlPanelState{0};
    std::atomic<int> m_ControlPanelRequest{0};
    // The driver asked to be loaded again (its server changed the buffer size or rate).
    std::atomic<bool> m_ReloadRequest{false};
    const int m_Mode;
    std::atomic<QvProcessFunction> m_pProcess{nullptr};
    std::atomic<void*> m_pProcessContext{nullptr};
    std::atomic<QvBufferSizeFunction> m_pBufferSizeChanged{nullptr};
    std::atomic<void*> m_pBufferSizeContext{nullptr};
    std::vector<int> m_ValidSampleRates;
    std::atomic<int> m_DesiredSampleRate;

    // The loaded driver and its list while loading (the design's driver-list object).
    std::unique_ptr<CQvDriverList> m_pDriverList;
    std::unique_ptr<CQvAudioDriver> m_pDriver;
    bool m_BuffersCreated = false;
    // Index of the first output in the channel tables.
    int m_FirstOutput = 2;
    std::string m_DriverText;
    bool m_DriverTextSet = false;
    std::atomic<long long> m_SupervisorPasses{0};
    std::atomic<long long> m_DropoutsOfUnloaded{0};
    std::atomic<long long> m_StreamStarts{0};
    std::atomic<long long> m_StreamStoppedAtNs{0};
    // Counted on the driver's thread; read by the frame-rate check.
    std::atomic<long long> m_FramesArrived{0};
    // Set while m_RateCheck measures, so the supervisor takes the driver lock only then.
    std::atomic<bool> m_RateCheckPending{false};
    CQvFrameRateCheck m_RateCheck; // under m_DriverLock
    bool m_StreamAsked = false;    // asked to run by MyStartAsioLoop; under m_DriverLock
    // Serialises the driver operations of the supervisor, the GUI thread and the destructor;
    // never taken on the driver's real-time thread.
    mutable std::recursive_mutex m_DriverLock;
    // Serialises whole restarts, the buffer-size listener included, so two reloads (the
    // supervisor's and a rate change) never run the listener at once or finish out of order.
    // Taken before m_DriverLock, never on the real-time thread.
    std::recursive_mutex m_RestartLock;
    mutable std::mutex m_MessageLock;
    mutable std::vector<std::string> m_NotedMessages;
    // The driver text whose absence was last shown in a box.
    std::string m_MissingDriverShown;
    bool m_MissingDriverInInfoWindow = false;
};
