/*
 * Runs the main view. It keeps the participant code and the experiment, result and wave-log paths
 * behind one lock. On first show it builds the status display, menus, log and info windows,
 * screens, input devices and the experiment, and on shutdown it tears them down in a fixed order.
 * Process-wide settings (message observer, pilot mode and facts, start participant, experiment
 * folder override) are statics, each under its own mutex, and the start participant and override
 * are read during first initialisation, so they must be set before the view is first shown. A
 * timer then keeps the frame title, status lines and screen visibility current.
 */
#include "app/czafview.h"

#include "app/cmainframe.h"
#include "app/czafdoc.h"
#include "app/qvfolderpickerdialog.h"
#include "app/qvonsetcheckview.h"
#include "app/qvparticipantcode.h"
#include "app/qvrunstatus.h"
#include "app/qvrunstatusview.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvdirect2d.h"
#include "foundation/qvdebugfiles.h"
#include "foundation/qvlog.h"
#include "foundation/qvloggerwindow.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvpaths.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "input/qvinputdevices.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"
#include "windowing/cricheditctrl.h"
#include "windowing/qvautomenu.h"
#include "windowing/qvricheditwindow.h"
#include "windowing/qvscreenandmonitors.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPalette>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>

namespace {
// Each process-wide setting has its own mutex, so its setter can be called from another thread
// before or while the view runs.
std::mutex g_ObserverLock;
std::function<void(unsigned)> g_Observer;
std::mutex g_OverrideLock;
std::string g_ExperimentOverride;

// The observer is copied under the lock and called outside it, so an observer that installs a new
// observer does not deadlock on the non-recursive mutex, and a concurrent SetMessageObserver
// cannot destroy the function while it runs.
void Observe(unsigned message) {
    std::function<void(unsigned)> observer;
    {
        std::lock_guard<std::mutex> guard(g_ObserverLock);
        observer = g_Observer;
    }
    if (observer)
        observer(message);
}
} // namespace

void CZAFView::SetMessageObserver(std::function<void(unsigned message)> observer) {
    std::lock_guard<std::mutex> guard(g_ObserverLock);
    g_Observer = std::move(observer);
}

namespace {
std::mutex g_PilotLock;
bool g_Pilot = false;
std::vector<std::pair<std::string, std::string>> g_PilotFacts;
} // namespace

// Pilot mode can only be switched on here; each call replaces the earlier facts as a whole.
void CZAFView::SetPilotMode(const std::vector<std::pair<std::string, std::string>>& facts) {
    std::lock_guard<std::mutex> guard(g_PilotLock);
    g_Pilot = true;
    g_PilotFacts = facts;
}

bool CZAFView::IsPilotMode() {
    std::lock_guard<std::mutex> guard(g_PilotLock);
    return g_Pilot;
}

std::vector<std::pair<std::string, std::string>> CZAFView::GetPilotFacts() {
    std::lock_guard<std::mutex> guard(g_PilotLock);
    return g_PilotFacts;
}

namespace {
std::mutex g_ParticipantLock;
std::string g_StartParticipant;
} // namespace

// Read only in FirstInitialisation, so a code set after the view was first shown does not reach
// this view.
void CZAFView::SetStartParticipant(const std::string& code) {
    std::lock_guard<std::mutex> guard(g_ParticipantLock);
    g_StartParticipant = code;
}

// m_FolderLock guards the participant as well as the paths, so callers on other threads always get
// a whole value.
std::string CZAFView::GetParticipant() const {
    std::lock_guard<std::mutex> guard(m_FolderLock);
    return m_Participant;
}

// Returns an empty string on success or when the code is unchanged, otherwise the reason to show
// the user. The checks run in order (unchanged, refused by the participant-code rules, run in
// progress), and only after all of them pass is a running wave log closed and the new code stored.
std::string CZAFView::SetParticipant(const std::string& code) {
    if (code == GetParticipant())
        return {};
    if (const std::string problem = CQvParticipantCode::Problem(code); !problem.empty()) {
        IWR("The participant code '%s' is refused: %s.\n", code.c_str(), problem.c_str());
        return "Refused: " + problem + ".";
    }
    if (IsRunInProgress())
        return "The participant code cannot change during a run.";
    // A wave log running now belongs to the participant before: it ends in that one's folder.
    if (m_WaveLogOn) {
        // The file name is taken before EndWaveLog so the message can still name the closed file.
        const std::string file = GetWaveLogFile();
        EndWaveLog();
        IW("The wave log '%s' is closed: the participant changed (0 starts a new one).\n",
           file.c_str());
    }
    {
        std::lock_guard<std::mutex> guard(m_FolderLock);
        m_Participant = code;
    }
    // With a module loaded, UseResultFolder is called so the result folder reported below already
    // follows the new code.
    if (m_pModule)
        UseResultFolder();
    if (code.empty())
        IW("No participant code: the results go to '%s'\n", GetResultFolder().c_str());
    else
        IWB("Participant '%s': the results go to '%s'\n", code.c_str(), GetResultFolder().c_str());
    return {};
}

// Read during FirstInitialisation; an empty string means no override, so the stored folder is used
// and a failed load may open the start picker.
void CZAFView::SetExperimentOverride(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_OverrideLock);
    g_ExperimentOverride = folder;
}

// m_DocumentsFolder is set in the initializer list, before the body; the debug, demo and default
// experiment paths are all built from it.
CZAFView::CZAFView(CZAFDoc* document, QWidget* parent)
    : CWnd(parent), m_Document(document), m_DocumentsFolder(GetDocumentsFolder()) {
    setObjectName("ZAFView");
    // The form is 834 x 406 dialog units; at the usual 8 pt dialog font that is about this size.
    setMinimumSize(640, 360);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xFF));
    setAutoFillBackground(true);
    setPalette(palette);
}

// If the close path has not run the shutdown, it runs here so threads stop before the members they
// use are destroyed. The observer is told last, after the owned windows are gone.
CZAFView::~CZAFView() {
    if (!m_ShutDown)
        OnEarlyShutdown();
    TraceDebug("CZAFView::~CZAFView\n");
    // The windows the view owns itself: the screens take the text windows they hold with them.
    m_pSubjectScreen.reset();
    m_pExperimenterScreen.reset();
    m_InfoWindow.reset();
    m_LogWindow.reset();
    Observe(0); // 0: the view is being destroyed
}

// Only the document is set up here; the heavy setup waits for the first show event.
void CZAFView::OnInitialUpdate() {
    if (m_Document)
        m_Document->OnNewDocument();
}

void CZAFView::showEvent(QShowEvent* event) {
    CWnd::showEvent(event);
    // The flag is set before the setup runs, so a show event raised during FirstInitialisation
    // does not start it a second time.
    if (!m_Initialised) {
        m_Initialised = true;
        FirstInitialisation();
    }
}

std::string CZAFView::GetExperimentFolder() const {
    std::lock_guard<std::mutex> guard(m_FolderLock);
    return m_ExperimentFolder;
}

std::string CZAFView::GetResultFolder() const {
    std::lock_guard<std::mutex> guard(m_FolderLock);
    return m_ResultFolder;
}

std::string CZAFView::GetWaveLogFile() const {
    std::lock_guard<std::mutex> guard(m_FolderLock);
    return m_WaveLogFile;
}

void CZAFView::FirstInitialisation() {
    ++m_InitialisationCount;
    {
        // The global lock is taken before m_FolderLock here and in every other place that takes
        // both, so the fixed order avoids a lock-order deadlock.
        std::lock_guard<std::mutex> guard(g_ParticipantLock);
        std::lock_guard<std::mutex> folders(m_FolderLock);
        m_Participant = g_StartParticipant;
    }
    // The client area shows the run's status.
    m_pStatusView = std::make_unique<CQvRunStatusView>(
        this, [this](const std::string& code) { return SetParticipant(code); });
    // Zero margins let the status view fill the whole client area.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pStatusView.get());
    // 1-7: the menus and the values they keep.
    BuildMenus();
    {
        std::lock_guard<std::mutex> guard(g_OverrideLock);
        std::lock_guard<std::mutex> folders(m_FolderLock);
        // An override wins; otherwise the stored ExperimentDir is used, falling back to the
        // documents folder when nothing is stored.
        m_ExperimentFolder = g_ExperimentOverride.empty()
                                 ? ReadRegistryString("Files", "ExperimentDir", m_DocumentsFolder)
                                 : g_ExperimentOverride;
    }

    // 8: the debug folder.
    m_DebugFolder = m_DocumentsFolder + "/ZafDebugFiles";
    std::error_code ec;
    // The documents folder is created first, with errors swallowed through ec, so the debug folder
    // has a parent; only a failed CreateFolder is reported.
    if (!std::filesystem::is_directory(m_DebugFolder, ec)) {
        std::filesystem::create_directories(m_DocumentsFolder, ec);
        if (!CreateFolder(m_DebugFolder))
            QvMessageBox("Error: Can't Create directory 'DebugDir' in 'Document'");
    }
    // Each start leaves files there: the oldest go (the last 100 starts or 90 days stay).
    CQvDebugFiles::Prune(m_DebugFolder);
    // Pruning runs before the trace and logger files of this start are put in the folder.
    SetTraceFolder(m_DebugFolder);

    // 9-10: the log and info windows; both keep a file of what they show in the debug folder.
    const ColorF background(240.0f / 255.0f, 1.0f, 1.0f, 1.0f);
    // The log window's two flags follow m_DebugMode, while the info window always passes true and
    // false.
    m_LogWindow =
        CreateQvLogger({0, 0}, {600, 400}, "Log Window for Debugging", background, nullptr, this,
                       m_DebugFolder, "", m_DebugMode, m_DebugMode, ";Popup;SizeBox;");
    m_InfoWindow = CreateQvLogger({0, 0}, {600, 400}, "Info Window", background, nullptr, this,
                                  m_DebugFolder, "", true, false, ";Popup;SizeBox;");

    // 11: the demos, once per user. On a first start, with no experiment chosen yet, the Stroop
    // demo is the one that opens, so a new user sees a working experiment at once.
    // A rehearsal changes nothing of the user's: no copies, no flags.
    if (!IsPilotMode())
        CopyDemosOnce();
    {
        std::lock_guard<std::mutex> guard(g_OverrideLock);
        const std::string stroop = m_DocumentsFolder + "/ZafExperiments/Stroop/";
        std::error_code ec;
        // The Stroop demo is chosen only when there is no override, nothing is stored under
        // ExperimentDir, and the demo's Experiment.txt exists; it then replaces the
        // documents-folder default set above.
        if (g_ExperimentOverride.empty() &&
            ReadRegistryString("Files", "ExperimentDir", "").empty() &&
            std::filesystem::is_regular_file(stroop + "Experiment.txt", ec)) {
            std::lock_guard<std::mutex> folders(m_FolderLock);
            m_ExperimentFolder = stroop;
        }
    }

    // 12-15: monitors, the experimenter screen and, with a second monitor, the subject screen.
    CreateScreens();

    // 16: the controller and the keyboard.
    int joysticks = 0;
    m_pInput = std::make_unique<CQvInputDevices>(this, 0, joysticks);
    LW("Joysticks found: %d\n", joysticks);

    // 17: the experiment. A start whose folder cannot be loaded has said why; the experimenter
    // picks a folder next (a folder given on the command line was the user's choice: no picker).
    bool overridden = false;
    {
        std::lock_guard<std::mutex> guard(g_OverrideLock);
        overridden = !g_ExperimentOverride.empty();
    }
    // With an override, a failed load leaves the view without an experiment and opens no picker.
    if (!LoadExperiment(true) && !overridden)
        OpenStartPicker();

    // 18: the window title follows the sound host.
    m_pStatusTimer = std::make_unique<QTimer>();
    QObject::connect(m_pStatusTimer.get(), &QTimer::timeout, this, [this] { OnStatusTimer(); });
    m_pStatusTimer->start(kStatusPeriodMs);
}

void CZAFView::CopyDemosOnce() {
    // The flag is written whether or not the copy worked, so a failed copy is not tried again on
    // later starts; a missing demos folder counts as a failed copy.
    if (ReadRegistryInt("Flags", "Demo_Files_Copied", 0) != 0)
        return;
    const std::string experiments = m_DocumentsFolder + "/ZafExperiments";
    std::error_code ec;
    if (!std::filesystem::is_directory(experiments, ec) && !CreateFolder(experiments))
        IWR("Can't Create directory 'ZafExperiments' in 'Document'\n");
    const std::string demos = FindDemosFolder();
    if (!demos.empty() && CopyFolder(demos, experiments))
        IWB("Demos successfully copied to 'ZafExperiments'\n");
    else
        IWR("Demos NOT successfully copied to 'ZafExperiments'\n");
    WriteRegistryInt("Flags", "Demo_Files_Copied", 1);
}

void CZAFView::CreateScreens() {
    // Only the first two monitors are used. With one monitor, `second` stays empty and no subject
    // screen is made.
    m_pMonitors = std::make_unique<CQvScreenAndMonitors>();
    const int n = m_pMonitors->GetNumberOfMonitors();
    CRect first, second;
    QV_ASSERT(n > 0);
    if (n == 1) {
        IWR("Advice: Two Monitors would be optimal!\n");
        first = m_pMonitors->GetMonitorRect(0);
        IW("Screen1 Size = %dx%d\n", first.Width(), first.Height());
    } else if (n > 1) {
        IWG("%s", n == 2 ? "Two Monitors is optimal!\n" : "Oh how many Monitors!\n");
        first = m_pMonitors->GetMonitorRect(0);
        second = m_pMonitors->GetMonitorRect(1);
        IW("Screen1 Size = %dx%d\n", first.Width(), first.Height());
        IW("Screen2 Size = %dx%d\n", second.Width(), second.Height());
    }

    // The experimenter screen always opens at 100,100 with 500 x 400, whatever the monitors are.
    m_pExperimenterScreen = CreateCQvDirect2D_OwnDrawWindow(
        "Experimenter Screen", {100, 100}, {500, 400}, ";Popup;Tool;ForceSize;ForceShow;", nullptr,
        this, {0, 0, 0, 0});
    if (m_pExperimenterScreen) {
        if (QWidget* window = m_pExperimenterScreen->GetCWnd())
            window->installEventFilter(this);
        const CSize size = m_pExperimenterScreen->GetSurfaceSize();
        LW("Size1 = %d %d\n", size.cx, size.cy);
        m_pExperimenterText = std::make_unique<CQvRichEditWindow>(
            100, 100, 600, 400, "Experimenter Screen", 1.0f, 1.0f, 1.0f, 1.0f, nullptr,
            m_pExperimenterScreen->GetCWnd(), ";Embedded;");
    }

    if (n > 1) {
        // The subject screen covers the second monitor exactly: a monitor at left 1920, top 0,
        // 1280 x 1024 gives a captionless window at (1920, 0) of 1280 x 1024.
        m_pSubjectScreen = CreateCQvDirect2D_OwnDrawWindow(
            "Subject Screen", {second.left, second.top}, {second.Width(), second.Height()},
            ";Popup;Tool;ForcePlacement;NoCaption;", nullptr, this, {0, 0, 0, 0});
        if (m_pSubjectScreen && m_pSubjectScreen->GetCWnd()) {
            m_pSubjectScreen->GetCWnd()->installEventFilter(this);
            const CSize size = m_pSubjectScreen->GetSurfaceSize();
            LW("Size2 = %d %d\n", size.cx, size.cy);
            // Owned by the subject screen's window, as a child control is.
            m_pSubjectText = new CRichEditCtrl(m_pSubjectScreen->GetCWnd());
            m_pSubjectText->setObjectName("SubjectText");
            m_pSubjectText->setGeometry(0, 0, size.cx, size.cy);
            m_pSubjectText->setReadOnly(true);
            m_pSubjectText->hide();
        }
    }
}

void CZAFView::OnStatusTimer() {
    // With no module both stay -1, so the title reads "Sample Rate = -1, Buffer Length = -1".
    int rate = -1;
    int length = -1;
    if (m_pModule)
        m_pModule->GetAudio().GetSampleRateAndBufferSize(&rate, &length);
    char text[96];
    std::snprintf(text, sizeof text, "Sample Rate = %d, Buffer Length = %d", rate, length);
    m_StatusText = text;
    // A subject run on the simulated driver hears nothing: the title says so all the time.
    if (IsOnSimulatedDriver())
        m_StatusText +=
            std::string(", Driver = ") + CQvSimulatedDriver::kName + " (no sound device)";
    if (!GetWaveLogFile().empty())
        m_StatusText += "  LogWaveFile Active";
    // The title is set only when the text changes, and only when the view sits inside another
    // top-level window; window() returns the view itself when it has no parent.
    if (m_StatusText != m_PreviousStatusText) {
        if (QWidget* frame = window(); frame && frame != this)
            frame->setWindowTitle(QString(kVersionTitle) + "       " +
                                  QString::fromStdString(m_StatusText));
    }
    m_PreviousStatusText = m_StatusText;
    WatchScreens();
    UpdateStatusView();
    if (IsOnSimulatedDriver() && !m_SimulatedDriverNamed) {
        m_SimulatedDriverNamed = true;
        IWR("no sound device: simulated driver ('%s') in use. The subject hears nothing and "
            "nothing real is recorded; see Tools > Show ASIO Dialog.\n",
            CQvSimulatedDriver::kName);
    }
    // The post-increment makes this true on the second tick only, so focus is taken once, about
    // two timer periods after the start.
    if (m_StatusTicks++ == 1)
        setFocus(Qt::OtherFocusReason);
    // exchange reads and clears the request in one atomic step, so a request set from another
    // thread between a separate read and clear would not be lost.
    if (m_FocusRequest.exchange(false)) {
        if (QWidget* frame = window())
            frame->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

bool CZAFView::eventFilter(QObject* watched, QEvent* event) {
    // Close events for the two screens are swallowed only while a module is loaded and shutdown
    // has not begun; every other event and window goes to the base filter.
    if (event->type() != QEvent::Close || m_ShutDown || !m_pModule)
        return CWnd::eventFilter(watched, event);
    for (CQvDirect2D* screen : {m_pExperimenterScreen.get(), m_pSubjectScreen.get()}) {
        if (screen && screen->GetCWnd() == watched) {
            // A run would go on onto a monitor that shows nothing: the screens stay.
            event->ignore();
            IW("The %s stays open while an experiment is loaded.\n",
               screen == m_pSubjectScreen.get() ? "Subject Screen" : "Experimenter Screen");
            return true;
        }
    }
    return CWnd::eventFilter(watched, event);
}

void CZAFView::UpdateStatusView() {
    if (!m_pStatusView)
        return;
    // Describe must return at least one line; the first line also goes to the frame's message pane
    // when the view sits in a main frame.
    const std::vector<std::string> lines = CQvRunStatus::Describe(*this);
    m_pStatusView->SetLines(lines);
    // The participant field is editable only while no run is in progress.
    m_pStatusView->SetParticipant(GetParticipant(), !IsRunInProgress());
    if (auto* frame = dynamic_cast<CMainFrame*>(window()); frame && frame->GetMessagePane())
        frame->GetMessagePane()->setText(QString::fromStdString(lines.front()));
}

// Pilot mode is excluded, so the title suffix and the warning appear only for a simulated driver
// that a rehearsal did not choose.
bool CZAFView::IsOnSimulatedDriver() const {
    // A rehearsal runs on it by design.
    return m_pModule && !IsPilotMode() &&
           m_pModule->GetAudio().GetDriverName() == CQvSimulatedDriver::kName;
}

void CZAFView::WatchScreens() {
    // The warning flag resets whenever no run is active, so each run warns at most once while
    // hidden or minimised screens are still shown again on every tick.
    if (!IsRunInProgress()) {
        m_ScreenWarned = false;
        return;
    }
    for (CQvDirect2D* screen : {m_pExperimenterScreen.get(), m_pSubjectScreen.get()}) {
        QWidget* window = screen ? screen->GetCWnd() : nullptr;
        if (!window || (window->isVisible() && !window->isMinimized()))
            continue;
        if (!m_ScreenWarned)
            IWR("The %s was not shown during the run: it is shown again.\n",
                screen == m_pSubjectScreen.get() ? "Subject Screen" : "Experimenter Screen");
        m_ScreenWarned = true;
        window->showNormal();
    }
}

LRESULT CZAFView::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    // The observer sees every message before it is handled, including those the switch ignores.
    Observe(message);
    switch (message) {
    case kMsgKeyDown:
    case kMsgKeyUp:
        if (m_pInput)
            m_pInput->GetKeyboard().OnKeyMessage(message, wParam);
        break;
    case kMsgOscilloscope:
        // For this message lParam must point to a TQvOscilloscopeEvent. The base handler is called
        // here and the function returns 0, so this case never reaches the final call below.
        if (m_pModule)
            m_pModule->GetAudio().OnScopeEvent(
                static_cast<int>(wParam), reinterpret_cast<const TQvOscilloscopeEvent*>(lParam));
        CWnd::WindowProc(message, wParam, lParam);
        return 0;
    case kMsgRecordingPicked:
        OnRecordingPicked(static_cast<int>(wParam), static_cast<int>(lParam));
        break;
    case kMsgEarlyShutdown:
        TraceDebug("CZAFView::WindowProc: Early Destroy!\n");
        OnEarlyShutdown();
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CZAFView::OnEarlyShutdown() {
    // Guarded by m_ShutDown, so the close path and the destructor can both call it and the work is
    // done once. Hooks run first, then threads stop, and only then are members released.
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    for (const auto& hook : m_ShutdownHooks)
        hook();
    // Threads first: nothing they use may go away while they run.
    m_ThreadManager.StopMyThreads();
    if (m_pStatusTimer)
        m_pStatusTimer->stop();
    EndWaveLog();
    EndLatencyMeasurement(false);
    // Its playback may hold the driver the module would take back.
    m_pOnsetPicker.reset();
    m_pOnsetCheck.reset();
    // The two screens and the log and info windows are not released here; the destructor does
    // that.
    m_pModule.reset();
    m_pMenu.reset();
    m_pExperimenterText.reset();
    m_pInput.reset();
    m_pMonitors.reset();
}
