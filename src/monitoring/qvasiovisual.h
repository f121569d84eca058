#pragma once

#include "audio/qvzafasio.h"
#include "components/qvoscilloscope.h"
#include "threading/qvthreadmanager.h"

#include <atomic>
#include <memory>
#include <mutex>

class CWnd;
class QObject;

// The audio object of a loaded experiment: the speech exchange plus four oscilloscope windows,
// a live view of the microphone and three views of the last captured recording (normalised, its
// envelope, and trimmed). After every capture it normalises the recording, cuts its leading
// silence and shows the result; a selection dragged on the normalised view sets the cut by hand.
// It also owns the start of the sound stream: after every driver (re)load the windows are rebuilt
// on the GUI thread and only then is the stream started.
//
// Threads: the display thread runs OnBuffer and OnCaptureDone; Retrim and RecreateScopes run
// on the GUI thread, SelectRecording and ShowTrimmed on the run control's thread. The windows
// and display buffers are guarded by one lock, so a rebuild never pulls a window away from a
// thread that is drawing into it. The recordings themselves are not locked: the operator does
// not capture, select and edit the same recording at once.
class CQvAsioVisual : public CQvZafAsio {
public:
    static constexpr const char* kThreadName = "CQvAsioVisual::OscilloscopeThread";
    static constexpr int kMicBlocks = 8; // the live view shows the last eight blocks
    static constexpr int kRebuildDelayMs = 10;

    // Must be made on the GUI thread (the rebuilds are queued to the thread it was made on).
    CQvAsioVisual(CWnd* parent, int sampleRate);
    virtual ~CQvAsioVisual();

    // Any thread: rebuild the windows on the GUI thread 10 ms from now, then start the stream.
    void RequestRebuild(int bufferSize);
    void OnRebuildTimer();
    void RecreateScopes();
    // The run control steps through the recordings.
    void SelectRecording(int index);
    void ShowTrimmed();
    // Message 1234 of a scope, forwarded by the main view.
    void OnScopeEvent(int code, const TQvOscilloscopeEvent* event);
    // A cut by hand, in milliseconds of the normalised view (GUI thread).
    void Retrim(int startMs, int endMs);
    // "Show The Three Oscilloscopes".
    void ShowScopes();

    void OnBuffer();
    // A capture has ended: the views show it (the display thread, woken by the driver).
    void OnCaptureDone();
    // The views show the recording shown last anew.
    void OnRecordingDone();
    // The recording the views show (-1: none yet).
    int GetShownIndex() const {
        std::lock_guard<std::mutex> guard(m_ScopeLock);
        return m_ShownIndex;
    }

    // The "OrigRecWindowSize" setting (1, 2 or 3): the normalised view's size factor.
    std::atomic<int>* m_pWindowSizeSetting = nullptr;

    // For the view and for tests.
    long long GetRebuildCount() const { return m_Rebuilds.load(std::memory_order_acquire); }
    long long GetMicUpdates() const { return m_MicUpdates.load(std::memory_order_acquire); }
    // Captures the views have shown, trimmed, since construction.
    long long GetCapturesShown() const { return m_CapturesShown.load(std::memory_order_acquire); }
    int GetLastThreshold() const { return m_LastThreshold.load(std::memory_order_acquire); }

private:
    static unsigned OscilloscopeThread(void* param);
    // The rate the host runs at now (a rate change from the menu moves it), else the one given.
    int CurrentRate() const;
    static bool IsShown(const std::unique_ptr<CQvOscilloscope>& scope);
    void ShowTrimmedLocked();
    void ShowRecordingLocked();
    // Plot position of a trimming threshold: the views show full scale as 1.0.
    static double ThresholdPosition(int threshold);

    std::unique_ptr<CQvOscilloscope> m_pMicScope;
    std::unique_ptr<CQvOscilloscope> m_pNormalizedScope;
    std::unique_ptr<CQvOscilloscope> m_pEnvelopeScope;
    std::unique_ptr<CQvOscilloscope> m_pTrimmedScope;
    CWnd* m_pParent;
    const int m_SampleRate;
    std::unique_ptr<CQvBuffer<short>> m_pMicDisplay;
    std::unique_ptr<CQvBuffer<short>> m_pNormalizedDisplay;
    std::unique_ptr<CQvBuffer<short>> m_pEnvelopeDisplay;
    std::unique_ptr<CQvBuffer<short>> m_pTrimmedDisplay;
    // Guards the four windows, the four display buffers, the recording shown and the last
    // recording: the display thread, the run control and the GUI all select and cut.
    mutable std::mutex m_ScopeLock;
    int m_ShownIndex = -1;
    // Lives on the GUI thread; queued rebuilds die with it.
    std::unique_ptr<QObject> m_pRebuildContext;
    CQvThreadManager m_DisplayThreads;
    std::atomic<bool> m_Stopping{false};
    // The live view's samples in the making (display thread only).
    int m_TapBlock[kBlockSize] = {};
    int m_TapFill = 0;
    int m_MicFrame = 0;
    std::atomic<long long> m_Rebuilds{0};
    std::atomic<long long> m_MicUpdates{0};
    std::atomic<long long> m_CapturesShown{0};
    std::atomic<int> m_LastThreshold{0};
};
