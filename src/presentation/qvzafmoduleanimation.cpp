// The presentation thread: one run from the introduction text, through the countdown and every
// trial at its rhythm, to the completion text. Every wait is relative to the end of the step
// before it, so onset to onset is the display period plus the time spent drawing.

#include "presentation/qvzafmodule.h"

#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "testmanager/qvstrooptestmanagement.h"

#include <chrono>

namespace {
constexpr int kAnnounceTone = 440;
constexpr int kAnnounceToneBuffers = 50;
constexpr int kAnnounceRepeatTone = 220; // the next trial has the R flag
constexpr int kAnnounceRepeatToneBuffers = 200;
} // namespace

unsigned CQvZafModule::AnimationThread(void* param) {
    auto* self = static_cast<CQvZafModule*>(param);
    while (self->m_ThreadManager.ContinueExt(false))
        self->RunState();
    TraceDebug("CQvZafModule::AnimationThread is finished.\n");
    return 1;
}

void CQvZafModule::Wait(int ms) {
    // A negative duration (a prelay outside the display time, or stored settings with the period
    // below the display time) does not wait at all.
    if (ms > 0 && !m_Stopping.load(std::memory_order_acquire))
        m_Sleep.PrecisionSleep(ms);
}

void CQvZafModule::WaitFrom(std::chrono::steady_clock::time_point start, int ms) {
    if (ms > 0 && !m_Stopping.load(std::memory_order_acquire))
        m_Sleep.PrecisionSleepUntil(start + std::chrono::milliseconds(ms));
}

void CQvZafModule::Note(TQvPresentationEvent::EKind kind, int value, double frequency) {
    TQvPresentationEvent event;
    event.kind = kind;
    event.trial = m_CurrentTrial.load(std::memory_order_acquire);
    event.value = value;
    event.frequency = frequency;
    event.steadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    event.audioBlock = m_pAudio->GetBufferCount();
    m_Events.Add(event);
}

void CQvZafModule::SetState(int state) {
    m_State.store(state, std::memory_order_release);
    Note(TQvPresentationEvent::State, state);
}

void CQvZafModule::SetExchangeWindow(bool open) {
    m_pAudio->m_bManualTriggerEnabled.store(open, std::memory_order_release);
    Note(open ? TQvPresentationEvent::WindowOpened : TQvPresentationEvent::WindowClosed);
}

void CQvZafModule::Beep(int onsetOfTrial) {
    m_pAudio->Beep(1, onsetOfTrial);
    Note(TQvPresentationEvent::Beep);
}

void CQvZafModule::RunState() {
    if (m_bAbortRequest.exchange(false, std::memory_order_acq_rel)) {
        const int state = m_State.load(std::memory_order_acquire);
        if (state == kCountdown || state == kTrial || state == kBreak) {
            IWR("The run ends before its last trial: the sound stream is gone.\n");
            m_RunCompleted = false;
            m_WaitingForStep.store(false, std::memory_order_release);
            SetState(kCompletion);
        }
    }
    switch (m_State.load(std::memory_order_acquire)) {
    case kIntroduction:
        ShowIntroduction();
        Note(TQvPresentationEvent::Text, 0);
        m_CurrentTrial = -1;
        m_DownCounter = 5;
        SetState(kWaitingForStart);
        break;
    case kWaitingForStart:
        if (m_bGoRequest.exchange(false)) {
            // A run begins here and ends at the completion screen.
            m_RunCompleted = false;
            m_OnsetTrial.store(-1, std::memory_order_release);
            m_pSessionLog->BeginRun(m_Settings.GetNamedValues());
            SetState(m_Settings.useCountDown ? kCountdown : kTrial);
        } else {
            Wait(100);
        }
        break;
    case kCountdown:
        HideTexts();
        Wait(500);
        DrawCountdownDigit(m_DownCounter);
        Note(TQvPresentationEvent::CountdownDigit, m_DownCounter);
        --m_DownCounter;
        Wait(10);
        if (m_DownCounter < 0)
            SetState(kTrial);
        break;
    case kTrial:
        RunTrial();
        break;
    case kBreak:
        m_Resume = true;
        if (m_bGoRequest.exchange(false)) {
            SetState(kTrial);
            HideTexts();
        } else {
            Wait(1000);
        }
        break;
    case kCompletion:
        m_pSessionLog->EndRun(m_RunCompleted);
        ShowCompletion();
        Note(TQvPresentationEvent::Text, 2);
        SetState(kFinished);
        break;
    case kFinished:
        if (m_bStopRequest.exchange(false))
            SetState(kIntroduction);
        else
            Wait(1000);
        break;
    default:
        break;
    }
}

void CQvZafModule::RunTrial() {
    CQvZafTestDefinition& trials = *m_pTrialList;
    const int n = trials.GetRowCount();
    int i = m_CurrentTrial.load(std::memory_order_acquire);

    // 1-4: a break after a row with the break flag, and single steps.
    const bool breakDue = i > 0 && i < n && trials.GetRow(i).m_bFlagB;
    if (m_Settings.singleStep && !breakDue && i >= 0 && !m_bGoRequest.load()) {
        m_WaitingForStep.store(true, std::memory_order_release);
        Wait(10);
        return;
    }
    m_WaitingForStep.store(false, std::memory_order_release);
    m_bGoRequest = false;
    if (breakDue && !m_Resume) {
        SetState(kBreak);
        Beep();
        ShowBreak();
        Note(TQvPresentationEvent::Text, 1);
        return;
    }

    // 5-6: the next row, or the end of the run.
    m_Resume = false;
    ++i;
    m_CurrentTrial.store(i, std::memory_order_release);
    IW("Stimulis Counter = %d\n", i);
    if (i > n - 1) {
        m_RunCompleted = true;
        SetState(kCompletion);
        return;
    }
    const CQvStimulusRow& row = trials.GetRow(i);

    // 7: a recording trial sets the recording the exchange will play; the last row is a trial
    // like any other. Rows without a recording keep the index of the last one.
    m_RecordingTrial = row.HasRecording();
    if (m_RecordingTrial)
        m_Settings.exchange.recordingIndex = row.m_RecordingId;

    // 8-11: the list follows, then the subject sees the stimulus, the beep marks its onset, and
    // the experimenter's screen follows.
    m_pTestManager->MarkRow(i, row.m_bFlagB);
    Note(TQvPresentationEvent::Trial, m_Settings.exchange.recordingIndex);
    if (m_pSubjectScreen) {
        ShowStimulus(m_pSubjectScreen, i, true);
        Note(TQvPresentationEvent::SubjectDrawn);
    }
    m_pSessionLog->TrialStarted(i);
    Beep(i);
    m_OnsetTrial.store(i, std::memory_order_release);
    ShowStimulus(m_pExperimenterScreen, i, false);
    Note(TQvPresentationEvent::ExperimenterDrawn);

    // 12-13: the display time, with the exchange window from the prelay on. The white frames
    // of the clear are drawn inside it: in the first wait, or, with a prelay, in the second, so
    // the window opens on time.
    const int displayTime = m_Settings.displayTime;
    const auto prepareWhite = [this] {
        PrepareWhite(m_pSubjectScreen);
        PrepareWhite(m_pExperimenterScreen);
    };
    if (row.m_bFlagP) {
        int prelay = row.m_PrelayTime;
        if (prelay < 0) {
            IWR("Error: PrelayTime %d ms must not be negative!\n", prelay);
            Note(TQvPresentationEvent::PrelayError, prelay);
        }
        if (prelay > displayTime) {
            IWR("Error: PrelayTime %d ms must not be greater than DisplayTime %d!\n", prelay,
                displayTime);
            Note(TQvPresentationEvent::PrelayError, prelay);
        }
        if (prelay == displayTime)
            prelay -= 1;
        Wait(prelay);
        if (m_RecordingTrial)
            SetExchangeWindow(true);
        const auto windowOpened = std::chrono::steady_clock::now();
        prepareWhite();
        WaitFrom(windowOpened, displayTime - prelay);
    } else {
        const auto shown = std::chrono::steady_clock::now();
        prepareWhite();
        WaitFrom(shown, displayTime);
    }
    SetExchangeWindow(false);

    // 14: guide tones announce the next row when it is a recording trial.
    if (m_Settings.guideTones && i + 1 < n) {
        const CQvStimulusRow& next = trials.GetRow(i + 1);
        if (next.HasRecording()) {
            const bool repeat = next.m_bFlagR;
            const int buffers = repeat ? kAnnounceRepeatToneBuffers : kAnnounceToneBuffers;
            const int frequency = repeat ? kAnnounceRepeatTone : kAnnounceTone;
            m_pAudio->PlayTone(buffers, frequency);
            Note(TQvPresentationEvent::Tone, buffers, frequency);
        }
    }

    // 15: white screens.
    ShowWhite(m_pSubjectScreen);
    ShowWhite(m_pExperimenterScreen);
    Note(TQvPresentationEvent::Cleared);

    // 16: the inter-trial wait, or the masked wait after a break row. The next row's stimulus
    // is drawn inside it.
    const auto cleared = std::chrono::steady_clock::now();
    if (i + 1 < n) {
        PrepareStimulus(m_pSubjectScreen, i + 1, true);
        PrepareStimulus(m_pExperimenterScreen, i + 1, false);
    }
    if (i < n - 1 && row.m_bFlagB && m_Settings.distraction > 0) {
        WaitFrom(cleared, m_Settings.maskIsi);
        Beep();
    } else {
        WaitFrom(cleared, m_Settings.displayPeriod - displayTime);
    }

    m_pSessionLog->TrialEnded(i);

    // 17: a stop ends the run here.
    if (m_bStopRequest.exchange(false))
        SetState(kCompletion);
}
