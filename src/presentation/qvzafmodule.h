#pragma once

#include "components/qvdirect2d.h"
#include "presentation/qvpresentationevents.h"
#include "presentation/qvpresentationsettings.h"
#include "threading/qvprecisionsleep.h"
#include "threading/qvthreadmanager.h"
#include "windowing/cwnd.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class CD2DBitmap;
class CQvAsioVisual;
class CQvSessionLog;
class CQvStimulusRow;
class CQvStroopTestManagement;
class CQvSuperWindow;
class CQvZafTestDefinition;
class CRichEditCtrl;

// The presentation module of a loaded experiment. It owns the trial list, the test manager and
// the audio object, keeps the presentation and audio settings (shown and changed in the
// "Settings" panel, written back at every change) and runs the presentation thread, which takes
// a run from the introduction text through the countdown and every trial at its rhythm to the
// completion text, drawing on the experimenter screen and, when there is one, the subject screen.
//
// A window that is never shown: the panel reports its changes to it as message 1235. Made and
// destroyed on the GUI thread; the presentation thread reads the settings and the two requests,
// which are atomics.
class CQvZafModule : public CWnd {
public:
    static constexpr const char* kThreadName = "CQvZafModule::AnimationThread";
    static constexpr double kExperimenterScale = 0.4;

    // States of a run.
    enum EState {
        kIntroduction = 0,
        kWaitingForStart = 10,
        kCountdown = 1,
        kTrial = 2,
        kBreak = 24,
        kCompletion = 3,
        kFinished = 14,
    };

    // parent: the main view; experimenterText/subjectText: the rich-edit windows on the two
    // screens (subjectText and subjectScreen are null with one monitor); audioArgument: the
    // sample rate the audio object is made with; folder: the experiment folder.
    CQvZafModule(CWnd* parent, CRichEditCtrl* experimenterText, CRichEditCtrl* subjectText,
                 CQvDirect2D* experimenterScreen, CQvDirect2D* subjectScreen, int audioArgument,
                 const std::string& folder);
    ~CQvZafModule() override;
    CQvZafModule(const CQvZafModule&) = delete;
    CQvZafModule& operator=(const CQvZafModule&) = delete;

    void ShowSettings();
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

    // Drawing (presentation thread). A null screen draws nothing. hold: the frame is kept back
    // for ShowHeldFrame instead of shown; true when a frame was drawn (and held).
    static bool DrawTextStimulus(CQvDirect2D* screen, const std::string& text, int size,
                                 ColorF colour, bool hold = false);
    static bool DrawPictureBitmap(CQvDirect2D* screen, const std::string& name, CD2DBitmap* bitmap,
                                  double sizePercent, bool hold = false);
    static bool ClearScreen(CQvDirect2D* screen, bool hold = false);

    // What the run control reads and sets.
    CQvAsioVisual& GetAudio() const { return *m_pAudio; }
    CQvStroopTestManagement& GetTestManager() const { return *m_pTestManager; }
    CQvSessionLog& GetSessionLog() const { return *m_pSessionLog; }
    // The last trial whose stimulus is on the screens (its onset has been marked), -1 before.
    int GetOnsetTrial() const { return m_OnsetTrial.load(std::memory_order_acquire); }
    // In single-step mode: the next trial waits for a go request.
    bool IsWaitingForStep() const { return m_WaitingForStep.load(std::memory_order_acquire); }
    CQvZafTestDefinition& GetTrialList() const { return *m_pTrialList; }
    CQvPresentationSettings& GetSettings() { return m_Settings; }
    CQvSuperWindow* GetSettingsPanel() const { return m_pPanel.get(); }
    const CQvPresentationEvents& GetEvents() const { return m_Events; }
    int GetState() const { return m_State.load(std::memory_order_acquire); }
    int GetCurrentTrial() const { return m_CurrentTrial.load(std::memory_order_acquire); }
    int GetCurrentRecordingIndex() const { return m_Settings.exchange.recordingIndex.load(); }
    void SetCurrentRecordingIndex(int index) { m_Settings.exchange.recordingIndex = index; }
    const std::string& GetIntroductionText() const { return m_IntroductionText; }
    const std::string& GetBreakText() const { return m_BreakText; }
    const std::string& GetCompletionText() const { return m_CompletionText; }

    std::atomic<bool> m_bGoRequest{false};
    std::atomic<bool> m_bStopRequest{false};
    // Ends a run at once, whatever the presentation is doing (a break, a single step, the
    // countdown): the sound stream is gone. Unlike a stop, no go clears it.
    void AbortRun() { m_bAbortRequest.store(true, std::memory_order_release); }

private:
    static unsigned AnimationThread(void* param);
    // One pass of the loop in the current state.
    void RunState();
    void RunTrial();
    void CreateSettingsPanel();
    std::string ReadRtfText(const std::string& name) const;

    // What each screen shows (Part of the presentation thread).
    void ShowIntroduction();
    void ShowBreak();
    void HideTexts();
    void ShowCompletion();
    void DrawCountdownDigit(int digit);
    bool DrawStimulus(CQvDirect2D* screen, const CQvStimulusRow& row, bool subject,
                      bool hold = false);

    // Drawing ahead. While a wait runs, the frame its end will show (the next row's stimulus, or
    // white) is drawn and held back on each screen that can hold one; the step then only hands
    // it over, so a stimulus onset does not wait for its drawing. A screen that cannot hold
    // frames, or whose held frame no longer matches (another row, changed sizes), is drawn at
    // the step as before.
    struct THeldFrame {
        int row = -1; // the row whose stimulus is held, kWhiteHeld, or -1 for nothing
        int textSize = 0;
        double pictureSize = 0.0;
        bool operator==(const THeldFrame&) const = default;
    };
    static constexpr int kWhiteHeld = -2;
    THeldFrame* Held(CQvDirect2D* screen);
    // What a frame of that row drawn now on that screen would be.
    THeldFrame HeldKey(int rowIndex, bool subject) const;
    void PrepareStimulus(CQvDirect2D* screen, int rowIndex, bool subject);
    void PrepareWhite(CQvDirect2D* screen);
    void ShowStimulus(CQvDirect2D* screen, int rowIndex, bool subject);
    void ShowWhite(CQvDirect2D* screen);

    // A wait of ms milliseconds; none at all for 0 or less.
    void Wait(int ms);
    // A wait that ends ms milliseconds after start (at once when that has passed).
    void WaitFrom(std::chrono::steady_clock::time_point start, int ms);
    void Note(TQvPresentationEvent::EKind kind, int value = 0, double frequency = 0.0);
    void SetState(int state);
    void SetExchangeWindow(bool open);
    // onsetOfTrial >= 0: the beep marks that trial's onset.
    void Beep(int onsetOfTrial = -1);

    std::unique_ptr<CQvAsioVisual> m_pAudio;
    std::unique_ptr<CQvZafTestDefinition> m_pTrialList;
    std::unique_ptr<CQvStroopTestManagement> m_pTestManager;
    std::unique_ptr<CQvSessionLog> m_pSessionLog;
    std::atomic<int> m_State{kIntroduction};
    std::atomic<int> m_CurrentTrial{-1};
    CQvPresentationSettings m_Settings;
    CWnd* m_pParent;
    CQvDirect2D* m_pExperimenterScreen;
    CQvDirect2D* m_pSubjectScreen;
    CRichEditCtrl* m_pExperimenterText;
    CRichEditCtrl* m_pSubjectText;
    CQvThreadManager m_ThreadManager;
    CQvPrecisionSleep m_Sleep;
    std::string m_IntroductionText;
    std::string m_CompletionText;
    std::string m_BreakText;
    std::unique_ptr<CQvSuperWindow> m_pPanel;
    CQvPresentationEvents m_Events;
    std::string m_Folder;

    // Set when the module closes: the thread's waits end at once and it leaves its loop.
    std::atomic<bool> m_Stopping{false};

    // The presentation thread's own.
    int m_DownCounter = 5;
    bool m_Resume = false;
    bool m_RecordingTrial = false;
    bool m_RunCompleted = false;
    std::atomic<bool> m_bAbortRequest{false};
    THeldFrame m_HeldSubject;
    THeldFrame m_HeldExperimenter;
    std::atomic<bool> m_WaitingForStep{false};
    std::atomic<int> m_OnsetTrial{-1};
};
