#include "app/qvscreenshots.h"

#include "app/czafview.h"
#include "components/qvdirect2d.h"
#include "components/qvsuperwindow.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"
#include "testmanager/qvstrooptestmanagement.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

namespace {

constexpr int kTickMs = 10;
// Time for a window that has just been shown to lay itself out and paint its content (the
// oscilloscopes draw from their own thread).
constexpr auto kSettle = std::chrono::milliseconds(600);
// After the completion screen the automatic experimenter stops the wave log and saves.
constexpr auto kAfterRunPause = std::chrono::milliseconds(1500);
const QColor kGap(0xE0, 0xE0, 0xE0);

const char* const kScopeTitles[] = {"Normalized Recording", "Start-Stop Computing Magic...",
                                    "Trimmed Recording"};

const struct {
    const char* item;
    const char* file;
} kPanels[] = {
    // While the run goes on.
    {"Show ZAF Test Manager Window", "test-manager.png"},
    {"Show Recording Manipulation Window", "recording-grid.png"},
    // After it.
    {"Show The Three Oscilloscopes", "oscilloscopes.png"},
    {"Show Settings Dialog", "settings.png"},
    {"Show ASIO Dialog", "driver-panel.png"},
};
constexpr int kRunPanelCount = 2;
constexpr int kPanelCount = static_cast<int>(std::size(kPanels));

QWidget* VisibleWindow(const std::function<bool(QWidget*)>& match) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && match(widget))
            return widget;
    return nullptr;
}

QWidget* PanelWidget(CQvSuperWindow* panel) {
    return panel ? panel->GetCWnd() : nullptr;
}

// A word shown in another colour than it names: what a Stroop trial looks like.
bool IsIncongruentWord(const CQvStimulusRow& row) {
    const CStimulusDefinition* definition = row.m_pStimulus;
    return definition && definition->m_Picture.empty() && !row.m_Text.empty() &&
           QString::fromStdString(row.m_Text)
                   .compare(QString::fromStdString(definition->m_Name), Qt::CaseInsensitive) != 0;
}

} // namespace

CQvScreenshots::CQvScreenshots(CZAFView& view, std::string folder)
    : m_View(view), m_Folder(std::move(folder)), m_Timer(std::make_unique<QTimer>()),
      m_StageStart(Clock::now()), m_Since(Clock::now()) {
    QObject::connect(m_Timer.get(), &QTimer::timeout, &m_View, [this] { Tick(); });
    m_Timer->start(kTickMs);
}

CQvScreenshots::~CQvScreenshots() = default;

bool CQvScreenshots::HasContent(const QImage& image) {
    if (image.isNull())
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x] != first)
                return true;
    }
    return false;
}

void CQvScreenshots::Tick() {
    if (m_Stage == kDone || m_Stage == kFailed)
        return;
    if (m_View.HasShutDown()) {
        Fail("the program closed before every picture was taken");
        return;
    }
    if (Clock::now() - m_StageStart > kTimeout) {
        static const char* const waits[] = {"the experiment to load", "a word trial",
                                            "the test manager windows", "the end of the run",
                                            "the tool windows"};
        Fail(std::string("waited too long for ") + waits[m_Stage]);
        return;
    }
    CQvZafModule* module = m_View.GetModule();
    if (!m_View.IsInitialised() || !module)
        return;
    switch (m_Stage) {
    case kMainWindow:
        // The stream runs once the oscilloscopes are built; the title then shows the rate.
        if (module->GetAudio().GetRebuildCount() < 1) {
            m_Since = Clock::now();
            return;
        }
        if (Clock::now() - m_Since >= kSettle && ShootDesktop() && ShootMainWindow())
            Enter(kTrialScreens);
        break;
    case kTrialScreens:
        if (ShootTrialScreens())
            Enter(kRunPanels);
        break;
    case kRunPanels:
        if (ShootPanelsUpTo(kRunPanelCount))
            Enter(kAfterRun);
        break;
    case kAfterRun:
        // Every new trial is progress: a long experiment is waited for as long as it runs.
        if (module->GetOnsetTrial() != m_LastOnset) {
            m_LastOnset = module->GetOnsetTrial();
            m_StageStart = Clock::now();
        }
        if (module->GetState() != CQvZafModule::kFinished)
            m_Since = Clock::now();
        else if (Clock::now() - m_Since >= kAfterRunPause)
            Enter(kToolPanels);
        break;
    case kToolPanels:
        if (ShootPanelsUpTo(kPanelCount))
            Finish();
        break;
    default:
        break;
    }
}

void CQvScreenshots::Enter(EStage stage) {
    m_Stage = stage;
    m_StageStart = Clock::now();
    m_Since = Clock::now();
}

bool CQvScreenshots::ShootMainWindow() {
    QWidget* frame = m_View.window();
    CQvAutoMenu* menu = m_View.GetMenu();
    QAction* item = menu ? menu->FindAction("Tools", "Show Settings Dialog") : nullptr;
    if (!frame || !frame->isVisible() || !item)
        return false;
    QMenuBar* bar = menu->GetMenuBar();
    QAction* tools = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu() && action->menu()->actions().contains(item))
            tools = action;
    if (!tools)
        return false;
    // Opened as a click on the menu bar opens it, with one item under the pointer.
    bar->setActiveAction(tools);
    QMenu* popup = tools->menu();
    popup->setActiveAction(item);
    const QImage window = frame->grab().toImage();
    const QImage open = popup->grab().toImage();
    const QPoint at = frame->mapFromGlobal(popup->pos());
    popup->hide();
    bar->setActiveAction(nullptr);

    // The menu may reach below the window: the picture holds both.
    const QRect area = QRect(QPoint(0, 0), window.size()).united(QRect(at, open.size()));
    QImage shot(area.size(), QImage::Format_RGB32);
    shot.fill(kGap);
    QPainter painter(&shot);
    painter.drawImage(-area.topLeft(), window);
    painter.drawImage(at - area.topLeft(), open);
    painter.end();
    return Save(shot, "main-window.png");
}

bool CQvScreenshots::ShootTrialScreens() {
    CQvZafModule* module = m_View.GetModule();
    CQvDirect2D* experimenter = m_View.GetExperimenterScreen();
    CQvDirect2D* subject = m_View.GetSubjectScreen();
    if (!subject || !subject->GetCWnd()) {
        Fail("the subject screen needs a second monitor (two screens in the platform's config)");
        return false;
    }
    // A Stroop trial when the experiment has one (a word in another colour than it names), else
    // any trial with a stimulus (a picture-naming experiment).
    const CQvZafTestDefinition& trials = module->GetTrialList();
    bool hasStroopTrial = false;
    for (int i = 0; i < trials.GetRowCount(); ++i)
        hasStroopTrial = hasStroopTrial || IsIncongruentWord(trials.GetRow(i));
    const int trial = module->GetOnsetTrial();
    if (module->GetState() != CQvZafModule::kTrial || trial < 0 || trial >= trials.GetRowCount())
        return false;
    const CQvStimulusRow& row = trials.GetRow(trial);
    if (hasStroopTrial ? !IsIncongruentWord(row) : !row.m_pStimulus)
        return false;
    // The experimenter's screen follows the subject's by a drawing: until its frame is handed
    // over it still shows what came before (the last countdown digit, say).
    const std::vector<TQvPresentationEvent> events = module->GetEvents().Snapshot();
    const bool experimenterShown =
        std::any_of(events.rbegin(), events.rend(), [trial](const TQvPresentationEvent& e) {
            return e.kind == TQvPresentationEvent::ExperimenterDrawn && e.trial == trial;
        });
    if (!experimenterShown)
        return false;
    // Both screens are grabbed while the word is on them; a grab that comes after the display
    // time has ended sees white and waits for the next such trial.
    const QImage ofExperimenter = experimenter->GetCWnd()->grab().toImage();
    const QImage ofSubject = subject->GetCWnd()->grab().toImage();
    if (module->GetOnsetTrial() != trial || !HasContent(ofExperimenter) || !HasContent(ofSubject))
        return false;
    // The main window's status view at the same moment, brought up to date first.
    m_View.UpdateStatusView();
    QWidget* frame = m_View.window();
    return Save(ofExperimenter, "experimenter-screen.png") &&
           Save(ofSubject, "subject-screen.png") && frame &&
           Save(frame->grab().toImage(), "run-status.png");
}

bool CQvScreenshots::ShootDesktop() {
    // Every monitor as one picture, each window drawn where it stands: what the lab sees on a
    // first start (the settings and documents are fresh).
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    if (desktop.isEmpty())
        return false;
    QImage shot(desktop.size(), QImage::Format_RGB32);
    shot.fill(QColor(0x30, 0x38, 0x48));
    QPainter painter(&shot);
    QWidget* frame = m_View.window();
    QWidget* subject = m_View.GetSubjectScreen() ? m_View.GetSubjectScreen()->GetCWnd() : nullptr;
    // The subject screen below, the main window last: as they stack at a start.
    std::vector<QWidget*> windows;
    if (subject && subject->isVisible())
        windows.push_back(subject);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != subject && widget != frame &&
            !qobject_cast<QMenu*>(widget))
            windows.push_back(widget);
    if (frame && frame->isVisible())
        windows.push_back(frame);
    for (QWidget* window : windows) {
        const QPoint at = window->frameGeometry().topLeft() - desktop.topLeft();
        painter.drawImage(at + (window->geometry().topLeft() - window->frameGeometry().topLeft()),
                          window->grab().toImage());
        painter.setPen(QColor(0x10, 0x10, 0x10));
        painter.drawRect(QRect(at, window->frameGeometry().size()).adjusted(0, 0, -1, -1));
    }
    painter.setPen(QPen(QColor(0xFF, 0xC0, 0x00), 3));
    for (QScreen* screen : QGuiApplication::screens())
        painter.drawRect(screen->geometry().translated(-desktop.topLeft()).adjusted(1, 1, -2, -2));
    painter.end();
    return Save(shot, "first-start.png");
}

bool CQvScreenshots::ShootPanelsUpTo(int end) {
    if (m_Panel >= end)
        return true;
    if (!m_PanelShown) {
        Trigger(kPanels[m_Panel].item);
        m_PanelShown = true;
        m_Since = Clock::now();
        return false;
    }
    if (Clock::now() - m_Since < kSettle)
        return false;

    CQvZafModule* module = m_View.GetModule();
    QImage shot;
    QDialog* driverPanel = nullptr;
    switch (m_Panel) {
    case 0:
        if (QWidget* w = PanelWidget(module->GetTestManager().GetTestManagerPanel()))
            shot = w->grab().toImage();
        break;
    case 1:
        if (QWidget* w = PanelWidget(module->GetTestManager().GetRecordingPanel()))
            shot = w->grab().toImage();
        break;
    case 2: {
        // The three views of the last capture, one under the other.
        std::vector<QImage> scopes;
        for (const char* title : kScopeTitles)
            if (QWidget* w =
                    VisibleWindow([title](QWidget* x) { return x->windowTitle() == title; }))
                scopes.push_back(w->grab().toImage());
        if (scopes.size() != std::size(kScopeTitles))
            break;
        constexpr int gap = 8;
        int width = 0;
        int height = -gap;
        for (const QImage& scope : scopes) {
            width = std::max(width, scope.width());
            height += scope.height() + gap;
        }
        shot = QImage(width, height, QImage::Format_RGB32);
        shot.fill(kGap);
        QPainter painter(&shot);
        int y = 0;
        for (const QImage& scope : scopes) {
            painter.drawImage(0, y, scope);
            y += scope.height() + gap;
        }
        break;
    }
    case 3:
        if (QWidget* w = PanelWidget(module->GetSettingsPanel()))
            shot = w->grab().toImage();
        break;
    case 4:
        // The host's panel supervisor opens the dialog from its own thread's request.
        driverPanel = qobject_cast<QDialog*>(
            VisibleWindow([](QWidget* x) { return x->objectName() == "DriverControlPanel"; }));
        if (driverPanel)
            shot = driverPanel->grab().toImage();
        break;
    default:
        break;
    }
    if (shot.isNull())
        return false; // not shown yet: the next tick looks again, until the time-out
    if (!Save(shot, kPanels[m_Panel].file))
        return false;
    if (driverPanel)
        driverPanel->reject();
    ++m_Panel;
    m_PanelShown = false;
    return m_Panel >= end;
}

void CQvScreenshots::Trigger(const char* item) {
    if (CQvAutoMenu* menu = m_View.GetMenu())
        if (QAction* action = menu->FindAction("Tools", item))
            action->trigger();
}

bool CQvScreenshots::SaveImage(const QImage& image, const std::string& folder, const char* name,
                               std::string& error) {
    if (!QDir().mkpath(QString::fromStdString(folder))) {
        error = "cannot create the folder " + folder;
        return false;
    }
    const std::string path = folder + "/" + name;
    if (!image.save(QString::fromStdString(path), "PNG")) {
        error = "cannot write " + path;
        return false;
    }
    std::printf("screenshot: %s (%dx%d)\n", path.c_str(), image.width(), image.height());
    std::fflush(stdout);
    return true;
}

bool CQvScreenshots::Save(const QImage& image, const char* name) {
    std::string error;
    if (SaveImage(image, m_Folder, name, error))
        return true;
    Fail(error);
    return false;
}

void CQvScreenshots::Fail(const std::string& why) {
    if (m_Stage == kFailed || m_Stage == kDone)
        return;
    m_Stage = kFailed;
    m_Timer->stop();
    std::fprintf(stderr, "zaf: screenshots: %s\n", why.c_str());
    if (!m_View.HasShutDown())
        if (QWidget* frame = m_View.window())
            frame->close();
}

void CQvScreenshots::Finish() {
    m_Stage = kDone;
    m_Timer->stop();
    if (QWidget* frame = m_View.window())
        frame->close();
}
