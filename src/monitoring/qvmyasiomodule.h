#pragma once

#include "audio/qvbasicasio.h"
#include "components/qvoscilloscope.h"
#include "foundation/qvmessages.h"
#include "monitoring/qvroundtripmeter.h"
#include "threading/qvthreadmanager.h"

#include <atomic>
#include <memory>

class CWnd;

// Measures the whole sound path from an output back to an input. With an output cabled to an
// input it replaces the outputs by a full-scale pulse six times a second and shows input 1,
// inverted, on an oscilloscope whose trigger catches the returning pulse; the cursor readout is
// scaled to milliseconds. Every driver buffer is handed through the host's two rendezvous to the
// module's own loop thread and back (host mode 1), so the loop decides what goes out.
//
// It answers window messages like a message-only window (the scope's events need no action).
// The stream is started by the module after every load of the driver, including the reloads a
// control-panel change asks for.
class CQvMyAsioModule : public CQvMessageTarget, public CQvBasicAsio {
public:
    static constexpr const char* kThreadName = "CCQvMyAsioModule::SampleLoopThread";
    static constexpr const char* kScopeName = "Latency_Measurement_Oscilloscope";
    static constexpr double kPulseTrigLevel = 0.8;
    static constexpr double kSignalTrigLevel = 0.01;

    // Sees every buffer of input 1 as it came from the driver, on the loop thread, and whether
    // the module sent a pulse in that buffer. It must not allocate, lock, log or touch a file:
    // the driver waits for the loop.
    using TInputObserver = void (*)(void* context, const int* input, int frames, bool pulse);

    // Makes the scope and starts the loop thread; Start (of the host) loads the driver.
    CQvMyAsioModule(CWnd* parent, int sampleRate);
    ~CQvMyAsioModule() override;

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

    // Pulses on or off; the trigger follows (0.8 for pulses, 0.01 for the plain signal).
    void SetPulseMode(bool on);
    bool GetPulseMode() const { return m_bPulseMode.load(std::memory_order_relaxed); }
    void SetInputObserver(TInputObserver observer, void* context);
    // On (the default): a buffer without a pulse goes back out as it came in. Off: it goes out
    // silent, so that with an output cabled to an input a returning pulse is not sent round
    // again, and each pulse is measured alone.
    void SetPassThrough(bool on) { m_PassThrough.store(on, std::memory_order_relaxed); }

    // Stops the loop thread, releasing it when it waits for the driver's next buffer.
    void StopLoop();
    int GetLoopThreadCount() const { return m_ThreadManager.GetThreadCount(); }
    long long GetPasses() const { return m_Passes.load(std::memory_order_acquire); }
    // Buffers between two pulses at the rate and buffer size the loop last saw (0 before).
    int GetPulseInterval() const { return m_PulseInterval.load(std::memory_order_acquire); }
    CQvOscilloscope* GetScope() const { return m_pLatencyScope.get(); }
    // The round trip of the pulses sent so far, found as zaf-latency finds it.
    const CQvRoundTripMeter& GetRoundTripMeter() const { return m_RoundTrips; }

    // Buffers in one sixth of a second, truncated.
    static int PulseInterval(int rate, int bufferSize);

private:
    struct TScopeDeleter {
        void operator()(CQvOscilloscope* scope) const { DeleteQvOscilloscope(scope); }
    };

    static unsigned SampleLoopThread(void* param);
    static void OnBufferSizeChanged(void* context, int bufferSize);
    void SampleLoop();

    std::unique_ptr<CQvOscilloscope, TScopeDeleter> m_pLatencyScope;
    CWnd* m_pParent;
    CQvThreadManager m_ThreadManager;
    std::atomic<bool> m_bPulseMode{false};
    std::atomic<bool> m_PassThrough{true};

    std::atomic<TInputObserver> m_pObserver{nullptr};
    std::atomic<void*> m_pObserverContext{nullptr};
    std::atomic<long long> m_Passes{0};
    std::atomic<int> m_PulseInterval{0};
    CQvRoundTripMeter m_RoundTrips; // fed on the loop thread
};
