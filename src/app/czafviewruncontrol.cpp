// The run control of the main view: loading an experiment, picking its folder, and the joystick
// thread that turns the experimenter's buttons and keys into requests.

#include "app/czafview.h"

#include "app/qvfolderpickerdialog.h"
#include "app/qvparticipantcode.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvdateandtimes.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvpaths.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "input/qvinputdevices.h"
#include "input/qvvirtualkeys.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/qvzafmodule.h"
#include "testmanager/qvstrooptestmanagement.h"
#include "windowing/qvricheditwindow.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// The folder with exactly one "/" at its end.
std::string WithSlash(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + "/";
}

bool MakeFolder(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return true;
    if (std::filesystem::create_directory(path, ec))
        return true;
    IWR("Error: cannot create the folder '%s': %s\n", path.c_str(), ec.message().c_str());
    return false;
}

} // namespace

bool CZAFView::MakeResultFolders(const std::string& experimentFolder) {
    // Each missing folder is made, so a "TestResults" without "DefaultResult" gets one. A
    // rehearsal keeps its files apart from the subjects', and each participant has a folder.
    const std::string results = experimentFolder + "TestResults";
    return MakeFolder(results) &&
           MakeFolder(results + "/" +
                      CQvParticipantCode::ResultSubfolder(GetParticipant(), IsPilotMode()));
}

void CZAFView::UseResultFolder() {
    const std::string folder = WithSlash(GetExperimentFolder());
    MakeResultFolders(folder);
    {
        std::lock_guard<std::mutex> guard(m_FolderLock);
        m_ResultFolder = folder + "TestResults/" +
                         CQvParticipantCode::ResultSubfolder(m_Participant, IsPilotMode()) + "/";
    }
    TQvSessionFacts facts;
    facts.program = kVersionTitle;
    facts.experiment = folder;
    facts.participant = GetParticipant();
    facts.pilot = IsPilotMode();
    facts.pilotFacts = GetPilotFacts();
    m_pModule->GetSessionLog().SetFacts(facts);
    m_pModule->GetSessionLog().SetResultFolder(GetResultFolder());
}

std::string CZAFView::MissingExperimentText(const std::string& folder) const {
    std::error_code ec;
    std::string text = "Error: Missing File: \"Experiment.txt\"\n\n";
    if (!std::filesystem::is_directory(folder, ec))
        text += "The experiment folder '" + folder + "' does not exist.";
    else
        text += "The experiment folder '" + folder +
                "' holds no \"Experiment.txt\" (the trial list), so there is no experiment to "
                "load.";
    text += m_pModule ? "\nThe experiment loaded before stays. To load another, choose "
                        "Experiment > Select Experiment and pick a folder that holds "
                        "\"Experiment.txt\"."
                      : "\nPick a folder that holds \"Experiment.txt\" in the folder picker.";
    const std::string demos = m_DocumentsFolder + "/ZafExperiments";
    if (std::filesystem::is_directory(demos, ec))
        text += " The demo experiments are in '" + demos + "'.";
    return text;
}

bool CZAFView::LoadExperiment(bool firstTime) {
    const std::string folder = WithSlash(GetExperimentFolder());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder + "Experiment.txt", ec)) {
        QvMessageBox(MissingExperimentText(folder));
        return false;
    }
    if (!firstTime) {
        // The thread that uses the module stops before the module goes.
        m_ThreadManager.StopThread(kJoystickThreadName);
        EndWaveLog();
        m_pModule.reset();
    }
    m_pModule = std::make_unique<CQvZafModule>(this, m_pExperimenterText.get(), m_pSubjectText,
                                               m_pExperimenterScreen.get(), m_pSubjectScreen.get(),
                                               m_SampleRate, folder);
    // The module links the audio object to its own live settings; the active threshold starts
    // at threshold 1 with every experiment.
    UseResultFolder();
    m_pModule->GetAudio().SetRateChangeListener(
        [this](int before, int after) { OnSampleRateChanged(before, after); });
    m_LastTrialSeen = -1;
    m_SelectedRecording = 0;
    m_ScreenWarned = false;
    m_SimulatedDriverNamed = false;
    // A key pressed while no experiment could act on it (or while this one loaded) is no go for
    // it: the experiment waits at its introduction for a fresh press.
    if (m_pInput)
        m_pInput->ForgetPresses();
    m_ThreadManager.StartThread(&CZAFView::JoystickThread, this, kJoystickThreadName, 0);
    return true;
}

bool CZAFView::LoadPickedFolder(const std::string& picked) {
    const std::string folder = WithSlash(picked);
    std::string previous;
    {
        std::lock_guard<std::mutex> guard(m_FolderLock);
        previous = m_ExperimentFolder;
        m_ExperimentFolder = folder;
    }
    if (LoadExperiment(false)) {
        // Only a folder that loaded is remembered for the next start.
        WriteRegistryString("Files", "ExperimentDir", folder);
        return true;
    }
    std::lock_guard<std::mutex> guard(m_FolderLock);
    m_ExperimentFolder = previous;
    return false;
}

void CZAFView::SelectExperiment() {
    TraceDebug("Select Experiment\n");
    CQvFolderPickerDialog picker("Select Experiment Directory", GetExperimentFolder(), this);
    if (picker.DoModal() != CQvFolderPickerDialog::kIdOk)
        return;
    LoadPickedFolder(picker.GetPathName());
}

void CZAFView::OpenStartPicker() {
    std::error_code ec;
    const std::string demos = m_DocumentsFolder + "/ZafExperiments";
    m_pStartPicker = std::make_unique<CQvFolderPickerDialog>(
        "Select Experiment Directory",
        std::filesystem::is_directory(demos, ec) ? demos : m_DocumentsFolder, this);
    CQvFolderPickerDialog* picker = m_pStartPicker.get();
    QObject::connect(picker, &QDialog::finished, this, [this, picker](int result) {
        const std::string folder = result == QDialog::Accepted ? picker->GetPathName() : "";
        // The dialog goes after its own signal has returned.
        QTimer::singleShot(0, this, [this, folder] {
            m_pStartPicker.reset();
            if (folder.empty() || m_ShutDown)
                return;
            if (!LoadPickedFolder(folder) && !m_pModule)
                OpenStartPicker();
        });
    });
    picker->open();
}

bool CZAFView::IsRunInProgress() const {
    if (!m_pModule)
        return false;
    const int state = m_pModule->GetState();
    return state == CQvZafModule::kCountdown || state == CQvZafModule::kTrial ||
           state == CQvZafModule::kBreak;
}

std::string CZAFView::GetCloseQuestion() const {
    if (!IsRunInProgress())
        return {};
    const int rows = m_pModule->GetTrialList().GetRowCount();
    const int trial = m_pModule->GetCurrentTrial();
    if (trial < 0)
        return "A run is in progress: the countdown before trial 1 of " + std::to_string(rows) +
               ". Quit anyway?";
    return "A run is in progress: trial " + std::to_string(std::min(trial + 1, rows)) + " of " +
           std::to_string(rows) + ". Quit anyway?";
}

void CZAFView::SelectRecording(int index) {
    m_SelectedRecording = index;
    if (!m_pModule)
        return;
    m_pModule->SetCurrentRecordingIndex(index);
    m_pModule->GetAudio().SelectRecording(index);
}

void CZAFView::OnRecordingPicked(int row, int column) {
    if (!m_pModule)
        return;
    // The run control's thread makes the selection its own: it is the one thread that writes the
    // recording index the capture and playback requests use.
    const int index = m_pModule->GetTestManager().SetRecordingSelection(row, column);
    if (index >= 0)
        m_PickedRecording.store(index, std::memory_order_release);
}

void CZAFView::EndWaveLog() {
    std::lock_guard<std::mutex> guard(m_FolderLock);
    if (m_pModule && m_pModule->GetAudio().IsWaveFileOpen()) {
        CQvAsioVisual& audio = m_pModule->GetAudio();
        audio.CloseWaveFile();
        m_pModule->GetSessionLog().WaveLogClosed(m_WaveLogFile, audio.GetWaveLog().GetLostFrames());
    }
    m_WaveLogFile.clear();
    m_WaveLogOn = false;
}

void CZAFView::ToggleWaveLog() {
    CQvAsioVisual& audio = m_pModule->GetAudio();
    if (m_WaveLogOn) {
        EndWaveLog();
        return;
    }
    std::lock_guard<std::mutex> guard(m_FolderLock);
    if (audio.IsWaveFileOpen())
        audio.CloseWaveFile();
    CQvDateAndTimes now;
    const std::string stem = m_ResultFolder + "TestLog_" + now.GetDateAndTimeString(1);
    // Two starts in the same second must not write over the first log.
    std::string path = stem + ".wav";
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = stem + "_" + std::to_string(n) + ".wav";
    if (!audio.OpenWaveFile(path)) {
        // The audio object has said why, in red; the log stays off.
        m_WaveLogFile.clear();
        return;
    }
    m_WaveLogFile = path;
    m_WaveLogOn = true;
    m_pModule->GetSessionLog().WaveLogOpened(path, audio.GetWaveLogId());
}

void CZAFView::OnSampleRateChanged(int before, int after) {
    // A wave file states one rate in its header: the log running at the old rate is finished
    // and a new one goes on at the new rate, so no file holds audio at a rate it does not state.
    if (!m_WaveLogOn)
        return;
    const std::string closed = GetWaveLogFile();
    EndWaveLog();
    ToggleWaveLog();
    IWR("The sample rate changed from %d to %d Hz: the wave log '%s' is closed and '%s' goes on "
        "at the new rate.\n",
        before, after, closed.c_str(), GetWaveLogFile().c_str());
}

void CZAFView::OnStreamLost(CQvZafModule& module) {
    // No more frames will come: the log is finished now with every frame it received, rather
    // than left open until someone presses the key.
    const std::string file = GetWaveLogFile();
    if (m_WaveLogOn) {
        EndWaveLog();
        IWR("The wave log '%s' is closed: the sound stream stopped. It holds every frame "
            "received until then.\n",
            file.c_str());
    }
    CQvSessionLog& log = module.GetSessionLog();
    if (log.IsRunning()) {
        log.EndRun(false);
        module.AbortRun();
        IWR("The run is stopped: the sound stream stopped. Its session log is closed as not "
            "completed: '%s'\n",
            log.GetIniPath().c_str());
    }
}

unsigned CZAFView::JoystickThread(void* param) {
    auto* self = static_cast<CZAFView*>(param);
    while (self->m_ThreadManager.ContinueExt(false)) {
        self->JoystickPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(kJoystickPeriodMs));
    }
    TraceDebug("CZAFView::JoystickThread is finished.\n");
    return 1;
}

void CZAFView::JoystickPass() {
    CQvInputDevices* input = m_pInput.get();
    CQvZafModule* module = m_pModule.get();
    if (!input || !module)
        return;
    CQvAsioVisual& audio = module->GetAudio();
    CQvPresentationSettings& settings = module->GetSettings();

    if (audio.IsStreamLost()) {
        if (!m_StreamLossHandled) {
            m_StreamLossHandled = true;
            OnStreamLost(*module);
        }
    } else {
        m_StreamLossHandled = false;
    }

    if (const int picked = m_PickedRecording.exchange(-1, std::memory_order_acq_rel); picked >= 0)
        SelectRecording(picked);
    if (input->ButtonPressed(8))
        module->m_bStopRequest = true;
    if (input->ButtonPressed(7))
        audio.ArmSoundTrigger();
    if (input->ButtonPressed(9))
        ToggleWaveLog();
    if (input->ButtonPressed(0)) {
        module->m_bGoRequest = true;
        module->m_bStopRequest = false;
    }
    for (int button = 1; button <= 3; ++button)
        if (input->ButtonHeld(button))
            audio.m_pTriggerThreshold.store(&settings.exchange.thresholds[button]);
    if (input->GetKeyboard().KeyPressed(VK_M, 'm'))
        m_FocusRequest = true;

    const struct {
        bool pressed;
        int dx;
        int dy;
    } moves[] = {{input->RightPressed(), 1, 0},
                 {input->LeftPressed(), -1, 0},
                 {input->DownPressed(), 0, 1},
                 {input->UpPressed(), 0, -1}};
    for (const auto& move : moves) {
        if (!move.pressed)
            continue;
        const int index = module->GetTestManager().MoveRecordingSelection(move.dx, move.dy);
        if (index >= 0)
            SelectRecording(index);
    }

    // The grid follows the trials: the recording of a new row is selected once, and shown as
    // the grid's selection so the arrows move on from it.
    CQvZafTestDefinition& trials = module->GetTrialList();
    const int t = module->GetCurrentTrial();
    if (t >= 0 && t < trials.GetRowCount()) {
        const int r = trials.GetRow(t).m_RecordingId;
        if (r > 0 && t != m_LastTrialSeen) {
            m_SelectedRecording = r;
            module->GetTestManager().SelectRecordingIndex(r);
        }
        m_LastTrialSeen = t;
    }

    // The record control is decided once per pass and written once: a buffer between two
    // writes must never see it released while the button is held.
    const int selected = m_SelectedRecording;
    const bool record = input->ButtonHeld(4) && selected >= 0;
    if (record)
        audio.m_CurrentIndex = selected;
    audio.m_bRecording = record;
    // A press of the trigger button while recording is used up, not kept for later.
    const bool manual = input->ButtonPressed(5);
    if (!input->ButtonHeld(4) && manual)
        audio.ManualTrigger();

    if (input->ButtonPressed(6) && selected >= 0) {
        audio.m_CurrentIndex = selected;
        audio.m_bPlaybackTrigger = true;
        audio.ShowTrimmed();
    }
}
