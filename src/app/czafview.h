#pragma once

#include "components/qvqtdrivercontrolpanel.h"
#include "monitoring/qvmyasiomodule.h"
#include "threading/qvthreadmanager.h"
#include "windowing/cwnd.h"
#include "zafversion.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CQvAutoMenu;
class CQvOnsetCheckView;
class QFileDialog;
class CQvDirect2D;
class CQvFolderPickerDialog;
class CQvRunStatusView;
class CQvInputDevices;
class CQvLoggerWindow;
class CQvRichEditWindow;
class CQvScreenAndMonitors;
class CQvZafModule;
class CRichEditCtrl;
class CZAFDoc;
class QTimer;

// The main view. It builds the program's modules, windows and threads itself, once, when it is
// first shown: the menus, the log and info windows, the two screens, the input devices and the
// experiment with its joystick thread. It runs the experiment from the controller and the keys
// (the joystick thread), dispatches the menu commands, keeps the window title up to date, and
// tears everything down when the frame tells it the program is closing (1233).
class CZAFView : public CWnd {
public:
    static constexpr const char* kJoystickThreadName = "CZAFView::JoystickThread";
    static constexpr const char* kVersionTitle = "Zafmir (ZAF) " ZAF_VERSION;
    static constexpr int kStatusPeriodMs = 250;
    static constexpr int kJoystickPeriodMs = 40;

    explicit CZAFView(CZAFDoc* document, QWidget* parent = nullptr);
    ~CZAFView() override;

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    void OnInitialUpdate();

    CZAFDoc* GetDocument() const { return m_Document; }
    CQvThreadManager& GetThreadManager() { return m_ThreadManager; }
    bool HasShutDown() const { return m_ShutDown; }

    // Loads this folder at start instead of the stored one, without storing it.
    static void SetExperimentOverride(const std::string& folder);
    // A rehearsal without a subject: results go to "TestResults/Pilot/", and the session logs
    // say so with these facts.
    static void SetPilotMode(const std::vector<std::pair<std::string, std::string>>& facts);
    static bool IsPilotMode();
    // The participant code given on the command line (checked by the caller).
    static void SetStartParticipant(const std::string& code);
    static std::vector<std::pair<std::string, std::string>> GetPilotFacts();

    // Run control.
    bool LoadExperiment(bool firstTime);
    void SelectExperiment();
    // The participant code: its results go to "TestResults/<code>/" and its session logs name
    // it. Returns why a code is refused (an unsafe folder name, a run in progress), empty when
    // it was taken.
    std::string SetParticipant(const std::string& code);
    std::string GetParticipant() const;
    CQvRunStatusView* GetStatusView() const { return m_pStatusView.get(); }
    // Brings the status view and the status bar up to date now (its timer does every 250 ms).
    void UpdateStatusView();
    // From the introduction's go to the completion screen.
    bool IsRunInProgress() const;
    // What the frame asks before it closes: empty when nothing would be lost by closing now.
    std::string GetCloseQuestion() const;
    // The folder picker a start opens when its experiment folder cannot be loaded (null when
    // none is open).
    CQvFolderPickerDialog* GetStartPicker() const { return m_pStartPicker.get(); }
    // A menu command by id (the menu calls it; tests too).
    void OnCommand(int id);
    // "Show ASIO Dialog", "Show Latency Measurement Oscilloscope" (czafviewlatency.cpp).
    void OnShowAsioDialog();
    void OnShowLatencyOscilloscope();
    void EndLatencyMeasurement(bool restartExperimentSound);
    CQvMyAsioModule* GetLatencyModule() const { return m_pLatencyModule.get(); }
    // "Check Speech Onsets..." (czafviewonsets.cpp): a file picker in the result folder, then the
    // check window on the session log chosen (one at a time; a second replaces the first).
    void OnCheckSpeechOnsets();
    // Opens the check window on a session log; false (a message box and a red line say why)
    // when it cannot be read.
    bool OpenOnsetCheck(const std::string& csvPath);
    CQvOnsetCheckView* GetOnsetCheck() const { return m_pOnsetCheck.get(); }
    QFileDialog* GetOnsetPicker() const { return m_pOnsetPicker.get(); }

    // For the frame, tests and tools.
    CQvZafModule* GetModule() const { return m_pModule.get(); }
    CQvAutoMenu* GetMenu() const { return m_pMenu.get(); }
    CQvInputDevices* GetInput() const { return m_pInput.get(); }
    CQvDirect2D* GetExperimenterScreen() const { return m_pExperimenterScreen.get(); }
    CQvDirect2D* GetSubjectScreen() const { return m_pSubjectScreen.get(); }
    CRichEditCtrl* GetSubjectText() const { return m_pSubjectText; }
    std::string GetExperimentFolder() const;
    std::string GetResultFolder() const;
    std::string GetWaveLogFile() const;
    const std::string& GetDebugFolder() const { return m_DebugFolder; }
    int GetSelectedRecording() const { return m_SelectedRecording.load(); }
    int GetSampleRate() const { return m_SampleRate; }
    bool IsInitialised() const { return m_Initialised; }
    // How many times the one-time initialisation ran (once, however often the view is shown).
    int GetInitialisationCount() const { return m_InitialisationCount; }

    // Called on the GUI thread when the program starts to close, before any module goes.
    void AddShutdownHook(std::function<void()> hook) { m_ShutdownHooks.push_back(std::move(hook)); }

    // Called with every message WindowProc receives (tests watch the order of events here).
    static void SetMessageObserver(std::function<void(unsigned message)> observer);

protected:
    void showEvent(QShowEvent* event) override;
    // The two screens ignore the window manager's close while an experiment is loaded.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FirstInitialisation();
    void BuildMenus();
    // "Show Latency Measurement Oscilloscope" is enabled only in latency measurement mode.
    void UpdateLatencyItem();
    void CopyDemosOnce();
    void CreateScreens();
    void OnStatusTimer();
    void OnEarlyShutdown();
    void OnRecordingPicked(int row, int column);
    // The recording picked in the grid: the view, the module and the displays follow it.
    void SelectRecording(int index);

    static unsigned JoystickThread(void* param);
    void JoystickPass();
    void ToggleWaveLog();
    void EndWaveLog();
    // The sound stream died under the program (its sound server went away): the wave log and
    // the run's session log are finished with what they got; the program goes on.
    void OnStreamLost(CQvZafModule& module);
    // After a reload of the driver at another rate (on the thread that reloaded it).
    void OnSampleRateChanged(int before, int after);
    bool MakeResultFolders(const std::string& experimentFolder);
    // The result folder of the loaded experiment for the participant: made, remembered, and
    // handed to the session log with the run's facts.
    void UseResultFolder();
    // The start could not load its folder: the picker opens (without blocking) so the
    // experimenter chooses one; a folder chosen there is loaded and stored.
    void OpenStartPicker();
    // Loads a folder the experimenter picked; it is stored only when it loaded, else the folder
    // before it stays.
    bool LoadPickedFolder(const std::string& folder);
    // The missing-file message: which folder, what it lacks, what to do next.
    std::string MissingExperimentText(const std::string& folder) const;
    // A screen a run needs is not shown: it is shown again, with a red line once per run.
    void WatchScreens();
    // The sound runs on the simulated driver while a subject may be run (not in a rehearsal).
    bool IsOnSimulatedDriver() const;

    CZAFDoc* m_Document;
    CQvThreadManager m_ThreadManager;
    std::atomic<int> m_SelectedRecording{0};
    // A recording picked in the grid on the GUI thread, for the run control's thread (-1: none).
    std::atomic<int> m_PickedRecording{-1};
    std::unique_ptr<CQvLoggerWindow> m_LogWindow;
    std::unique_ptr<CQvLoggerWindow> m_InfoWindow;
    std::unique_ptr<CQvAutoMenu> m_pMenu;
    std::unique_ptr<CQvScreenAndMonitors> m_pMonitors;
    std::unique_ptr<CQvDirect2D> m_pExperimenterScreen;
    std::unique_ptr<CQvDirect2D> m_pSubjectScreen;
    std::unique_ptr<CQvRichEditWindow> m_pExperimenterText;
    // A child of the subject screen's window, which owns it.
    CRichEditCtrl* m_pSubjectText = nullptr;
    std::unique_ptr<CQvInputDevices> m_pInput;
    std::unique_ptr<CQvZafModule> m_pModule;
    std::unique_ptr<QTimer> m_pStatusTimer;
    std::string m_StatusText;
    std::string m_PreviousStatusText;
    std::atomic<int> m_LastTrialSeen{-1};
    std::atomic<bool> m_FocusRequest{false};
    std::atomic<bool> m_WaveLogOn{false};
    bool m_StreamLossHandled = false; // the joystick thread's
    // The folders and the wave log's name, shared by the GUI and joystick threads.
    mutable std::mutex m_FolderLock;
    std::string m_ExperimentFolder;
    std::string m_ResultFolder;
    std::string m_WaveLogFile;
    std::string m_DebugFolder;
    std::string m_Participant;
    std::string m_DocumentsFolder;
    int m_SampleRate = 44100;
    bool m_DebugMode = false;
    bool m_Initialised = false;
    int m_InitialisationCount = 0;
    int m_StatusTicks = 0;
    bool m_ShutDown = false;
    std::vector<std::function<void()>> m_ShutdownHooks;
    std::unique_ptr<CQvQtDriverControlPanel> m_pDriverPanel;
    std::unique_ptr<CQvMyAsioModule> m_pLatencyModule;
    std::unique_ptr<QTimer> m_pLatencyWatch;
    std::unique_ptr<CQvFolderPickerDialog> m_pStartPicker;
    std::unique_ptr<CQvRunStatusView> m_pStatusView;
    std::unique_ptr<QFileDialog> m_pOnsetPicker;
    std::unique_ptr<CQvOnsetCheckView> m_pOnsetCheck;
    bool m_ScreenWarned = false;
    // The red line about the simulated driver is written once per loaded experiment.
    bool m_SimulatedDriverNamed = false;
};
