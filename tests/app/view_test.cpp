// The assembled program, as the experimenter uses it: the real frame and view on two offscreen
// screens, the simulated driver in real time, the Stroop demo, keys typed into the program's
// windows, the menus and the folder picker answered through their widgets.

#include "app/cmainframe.h"
#include "app/czafapp.h"
#include "app/czafdoc.h"
#include "app/czafview.h"
#include "app/qvfolderpickerdialog.h"
#include "app/qvonsetcheckview.h"
#include "app/qvonsetsegmentplot.h"
#include "app/qvrunstatusview.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "components/qvdirect2d.h"
#include "components/qvqtcomponentfactory.h"
#include "components/qvqtspinbutton.h"
#include "components/qvsuperwindow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvpaths.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/qvzafmodule.h"
#include "support/guiwait.h"
#include "support/onsetrunfolder.h"
#include "support/tempfolder.h"
#include "testmanager/qvstrooptestmanagement.h"
#include "windowing/cricheditctrl.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

void Pump(int ms) {
    WaitFor([] { return false; }, ms);
}

// Answers the next folder picker with the folder, as the experimenter would.
void AnswerPicker(const std::string& folder) {
    QTimer::singleShot(50, [folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select Experiment Directory");
        dialog->setDirectory(QString::fromStdString(folder));
        dialog->selectFile(QString::fromStdString(folder));
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The demos, copied so a test may change them.
std::string CopyDemo(const TempFolder& into, const std::string& name) {
    const std::string to = into.File(name);
    fs::copy(std::string(std::getenv("ZAF_SOURCE_DIR")) + "/demos/" + name, to,
             fs::copy_options::recursive);
    return to + "/";
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the application does at start-up.
        static std::once_flag once;
        std::call_once(once, [] { InstallQtComponents(); });
        CQvDriverList::EnablePortAudio(false);
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
        WriteRegistryInt("Settings", "UseCountDown", 0);
        WriteRegistryInt("Settings", "SingleStep", 0);
        WriteRegistryInt("Settings", "DisplayTime", 60);
        WriteRegistryInt("Settings", "DisplayPeriod", 120);
        WriteRegistryInt("MenuValues", "Sample Rate", 44100);
        ClearLogLines();
        m_Experiment = CopyDemo(m_Folder, "Stroop");
        CZAFView::SetExperimentOverride(m_Experiment);
    }
    void TearDown() override {
        // A handler of the test may hold its locals: it goes before the close asks anything.
        SetQvMessageBoxHandler(nullptr);
        if (t.frame)
            t.frame->CloseWithoutAsking();
        t = {};
        CZAFView::SetExperimentOverride("");
    }

    // The program as it starts: the frame shown, the view's first initialisation done and the
    // sound stream running.
    CZAFView& Start() {
        t = CZAFApp::CreateDocumentTemplate();
        t.frame->show();
        EXPECT_TRUE(WaitFor([&] {
            CQvZafModule* module = t.view->GetModule();
            return module && module->GetAudio().GetRebuildCount() >= 1 &&
                   module->GetState() == CQvZafModule::kWaitingForStart;
        }));
        return *t.view;
    }
    QString Title() const { return t.frame->windowTitle(); }

    TempFolder m_Folder;
    std::string m_Experiment;
    CZAFApp::TDocumentTemplate t;
};

} // namespace

TEST_F(ViewTest, StartsOnceOnTwoScreensWithItsMenusAndTitle) {
    CZAFView& view = Start();
    t.frame->hide();
    t.frame->show();
    QApplication::processEvents();
    EXPECT_EQ(view.GetInitialisationCount(), 1);

    // The subject screen covers the second monitor; its text control waits hidden.
    ASSERT_NE(view.GetSubjectScreen(), nullptr);
    const QRect second = QGuiApplication::screens().at(1)->geometry();
    EXPECT_EQ(view.GetSubjectScreen()->GetCWnd()->geometry(), second);
    ASSERT_NE(view.GetSubjectText(), nullptr);
    EXPECT_TRUE(view.GetSubjectText()->isReadOnly());
    EXPECT_TRUE(
        LogContains(EQvLogChannel::Info, "Two Monitors is optimal!\n", EQvTextColour::Green));

    ASSERT_TRUE(WaitFor([&] { return Title().contains("Sample Rate"); }));
    // A subject would hear nothing on the simulated driver: the title and a red line say so.
    EXPECT_EQ(Title(), "Zafmir (ZAF) 2.0-211129D       Sample Rate = 44100, Buffer Length = 64, "
                       "Driver = ZAF Simulated Loopback (no sound device)");
    EXPECT_TRUE(
        LogContains(EQvLogChannel::Info, "no sound device: simulated driver", EQvTextColour::Red));
    EXPECT_EQ(view.GetMenu()->GetCommandCount(), 20);
    EXPECT_EQ(view.GetResultFolder(), m_Experiment + "TestResults/DefaultResult/");
    EXPECT_TRUE(fs::is_directory(view.GetResultFolder()));

    // The info window keeps its record in the debug folder, line by line.
    bool found = false;
    for (const auto& entry : fs::directory_iterator(view.GetDebugFolder()))
        if (entry.path().filename().string().rfind("ZafInfo_", 0) == 0) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            found = found || text.str().find("Two Monitors is optimal!") != std::string::npos;
        }
    EXPECT_TRUE(found);
}

// Keys typed into any of the program's windows drive the run: "1" starts it from the subject
// screen; Control held makes keys count for nothing.
TEST_F(ViewTest, KeysInAnyWindowDriveTheRun) {
    CZAFView& view = Start();
    CQvZafModule& module = *view.GetModule();
    QWidget* subject = view.GetSubjectScreen()->GetCWnd();
    QTest::keyClick(subject->windowHandle(), Qt::Key_1, Qt::ControlModifier);
    Pump(300);
    EXPECT_EQ(module.GetState(), CQvZafModule::kWaitingForStart);
    QTest::keyClick(subject->windowHandle(), Qt::Key_1);
    ASSERT_TRUE(WaitFor([&] { return module.GetCurrentTrial() >= 0; }));
    // "9" stops the run after the trial it comes in.
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_9);
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kFinished; }));
    EXPECT_LT(module.GetCurrentTrial(), 6);
}

// "0" starts the run's wave log and "0" again ends it: one finished "TestLog_" file, and the
// title says so in between.
TEST_F(ViewTest, TheWaveLogTogglesWithZero) {
    CZAFView& view = Start();
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return Title().endsWith("  LogWaveFile Active"); }));
    const std::string file = view.GetWaveLogFile();
    EXPECT_EQ(fs::path(file).parent_path().string() + "/", view.GetResultFolder());
    EXPECT_EQ(fs::path(file).filename().string().rfind("TestLog_", 0), 0u);
    Pump(300);
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return !Title().contains("LogWaveFile"); }));
    EXPECT_TRUE(view.GetWaveLogFile().empty());
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(view.GetResultFolder()))
        logs += entry.path().filename().string().rfind("TestLog_", 0) == 0;
    EXPECT_EQ(logs, 1);
    // Finished: both size fields filled in, so the header says how much sound there is.
    EXPECT_GT(fs::file_size(file), 46u + 4u * 4410u);
}

// A result folder that cannot be written to: the log never shows as running.
TEST_F(ViewTest, AWaveLogThatCannotOpenIsReportedAndStaysOff) {
    fs::create_directories(m_Experiment + "TestResults");
    std::ofstream(m_Experiment + "TestResults/DefaultResult") << "a file, not a folder";
    CZAFView& view = Start();
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "cannot create the folder", EQvTextColour::Red));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    Pump(400);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Wave log: cannot create", EQvTextColour::Red));
    EXPECT_TRUE(view.GetWaveLogFile().empty());
    EXPECT_FALSE(Title().contains("LogWaveFile"));
}

// Holding "5" records the selected recording for as long as it is held: one capture, whole.
TEST_F(ViewTest, ARecordingHeldForTwoSecondsArrivesWhole) {
    CZAFView& view = Start();
    CQvAsioVisual& audio = view.GetModule()->GetAudio();
    const int index = view.GetSelectedRecording();
    ASSERT_GE(index, 0);
    QTest::keyPress(t.frame->windowHandle(), Qt::Key_5);
    Pump(2000);
    QTest::keyRelease(t.frame->windowHandle(), Qt::Key_5);
    ASSERT_TRUE(
        WaitFor([&] { return audio.GetCaptureState() == 0 && audio.m_bRecording == false; }));
    Pump(200);
    // A capture cut short by a second one would hold only the tail.
    EXPECT_GT(audio.GetRecording(index).m_BlockCount * 64 / 44100.0, 1.8) << "seconds captured";
}

// Select Experiment: the picker's folder is stored and loaded; one without "Experiment.txt" is
// reported and not stored (the next start would fail on it), and the running experiment stays.
TEST_F(ViewTest, SelectExperimentLoadsThePickedFolderOrKeepsTheRunningOne) {
    CZAFView& view = Start();
    const std::string pictures = CopyDemo(m_Folder, "PictureNaming");
    AnswerPicker(pictures);
    view.GetMenu()->FindAction("Experiment", "Select Experiment")->trigger();
    ASSERT_TRUE(WaitFor([&] {
        return view.GetModule() && view.GetModule()->GetTrialList().GetFolder() == pictures;
    }));
    EXPECT_EQ(ReadRegistryString("Files", "ExperimentDir", ""), pictures);

    CQvZafModule* running = view.GetModule();
    fs::create_directories(m_Folder.File("Empty"));
    AnswerPicker(m_Folder.File("Empty"));
    view.GetMenu()->FindAction("Experiment", "Select Experiment")->trigger();
    Pump(200);
    EXPECT_EQ(view.GetModule(), running);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Error: Missing File: \"Experiment.txt\""));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, m_Folder.File("Empty") + "/' holds no"));
    EXPECT_EQ(ReadRegistryString("Files", "ExperimentDir", ""), pictures);
    EXPECT_EQ(view.GetExperimentFolder(), pictures);
}

// The sample-rate menu restarts the running driver at the chosen rate and keeps the choice; the
// debug mode is kept too and asks for a restart.
TEST_F(ViewTest, MenusChangeTheRateAndKeepTheirValues) {
    CZAFView& view = Start();
    std::vector<std::string> boxes;
    SetQvMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return kIdOk;
    });
    view.GetMenu()->FindAction("Sample Rate", "48000")->trigger();
    EXPECT_EQ(ReadRegistryInt("MenuValues", "Sample Rate", 0), 48000);
    ASSERT_TRUE(WaitFor([&] { return Title().contains("Sample Rate = 48000"); }));
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetAudio().GetRebuildCount() == 2; }));

    view.GetMenu()->FindAction("Tools", "Debug Mode")->trigger();
    EXPECT_EQ(ReadRegistryInt("MenuValues", "Tools_Debug_Mode", -1), 1);
    view.GetMenu()->FindAction("Tools", "Debug Mode")->trigger();
    EXPECT_EQ(ReadRegistryInt("MenuValues", "Tools_Debug_Mode", -1), 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please Restart the Program!",
                                               "Please Restart the Program!"}));
    view.GetMenu()->FindAction("Choices", "Choice 2")->trigger();
    EXPECT_EQ(ReadRegistryInt("MenuValues", "Choices", -1), 1);
}

// Closing in the middle of a run ends every thread and window without waiting for the run.
TEST_F(ViewTest, ClosingDuringARunEndsEverything) {
    CZAFView& view = Start();
    view.GetModule()->m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetCurrentTrial() >= 1; }));
    EXPECT_TRUE(t.frame->close());
    EXPECT_TRUE(view.HasShutDown());
    EXPECT_EQ(view.GetModule(), nullptr);
    EXPECT_EQ(view.GetThreadManager().GetThreadCount(), 0);
}

// Closing the window in the middle of a run with the wave log on finishes both logs at once:
// the wave log is a valid wave file, the session log says the run did not complete.
TEST_F(ViewTest, ClosingDuringARunFinishesTheWaveLogAndTheSessionLog) {
    CZAFView& view = Start();
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return !view.GetWaveLogFile().empty(); }));
    const std::string wave = view.GetWaveLogFile();
    view.GetModule()->m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetCurrentTrial() >= 1; }));
    Pump(300);
    const std::string ini = view.GetModule()->GetSessionLog().GetIniPath();
    ASSERT_FALSE(ini.empty());

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.frame->close());
    std::printf("closing during a run took %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    EXPECT_EQ(view.GetModule(), nullptr);

    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\ncompleted=0\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("\nended=\n"), std::string::npos) << text.str();
    CQvWaveFileIOBaseExt reader;
    ASSERT_TRUE(reader.OpenForReading(wave)) << reader.GetLastErrorText();
    EXPECT_GT(reader.GetFrameCount(), 0);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(wave)), 46 + reader.GetDataSize());
    EXPECT_NE(text.str().find("\n" + fs::path(wave).filename().string() + "="), std::string::npos)
        << text.str();
}

// A "1" pressed while no experiment is loaded is no go for the experiment loaded after it: that
// one waits at its introduction for a fresh press.
TEST_F(ViewTest, AGoPressedWithNoExperimentIsDropped) {
    fs::create_directories(m_Folder.File("Empty"));
    CZAFView::SetExperimentOverride(m_Folder.File("Empty") + "/");
    t = CZAFApp::CreateDocumentTemplate();
    t.frame->show();
    ASSERT_TRUE(WaitFor([&] { return t.view->IsInitialised(); }));
    EXPECT_EQ(t.view->GetModule(), nullptr);
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    Pump(200);

    AnswerPicker(m_Experiment);
    t.view->GetMenu()->FindAction("Experiment", "Select Experiment")->trigger();
    ASSERT_TRUE(WaitFor([&] {
        CQvZafModule* module = t.view->GetModule();
        return module && module->GetState() == CQvZafModule::kWaitingForStart;
    }));
    Pump(600);
    EXPECT_EQ(t.view->GetModule()->GetState(), CQvZafModule::kWaitingForStart);
    EXPECT_EQ(t.view->GetModule()->GetCurrentTrial(), -1);
    // A fresh press starts it.
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(WaitFor([&] { return t.view->GetModule()->GetCurrentTrial() >= 0; }));
}

// A start whose stored folder cannot be loaded says so once, naming the folder and what it
// lacks, and opens the folder picker; the folder picked there is loaded and stored.
TEST_F(ViewTest, AStoredFolderThatFailsIsNamedAndThePickerOpens) {
    const std::string empty = m_Folder.File("Empty") + "/";
    fs::create_directories(empty);
    CZAFView::SetExperimentOverride("");
    WriteRegistryString("Files", "ExperimentDir", empty);
    WriteRegistryInt("Flags", "Demo_Files_Copied", 0);
    std::vector<std::string> boxes;
    SetQvMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return kIdOk;
    });
    t = CZAFApp::CreateDocumentTemplate();
    t.frame->show();
    ASSERT_TRUE(WaitFor([&] { return t.view->GetStartPicker() != nullptr; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("'" + empty + "' holds no \"Experiment.txt\""), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("Pick a folder"), std::string::npos) << boxes[0];
    EXPECT_EQ(t.view->GetModule(), nullptr);

    // The picker opens on the demos; the experimenter picks the Stroop demo there.
    QFileDialog* picker = t.view->GetStartPicker();
    ASSERT_TRUE(WaitFor([&] { return picker->isVisible(); }));
    const std::string demos = GetDocumentsFolder() + "/ZafExperiments";
    EXPECT_EQ(fs::path(picker->directory().absolutePath().toStdString()), fs::path(demos));
    Pump(300);
    picker->selectFile(QString::fromStdString(demos + "/Stroop"));
    static_cast<QDialog*>(picker)->accept();
    ASSERT_TRUE(WaitFor([&] {
        CQvZafModule* module = t.view->GetModule();
        return module && module->GetState() == CQvZafModule::kWaitingForStart;
    }));
    EXPECT_EQ(ReadRegistryString("Files", "ExperimentDir", ""), demos + "/Stroop/");
    EXPECT_EQ(t.view->GetStartPicker(), nullptr);
    EXPECT_EQ(boxes.size(), 1u);
}

// The window manager's close on either screen is ignored while an experiment is loaded; a
// screen hidden during a run is shown again with a red line.
TEST_F(ViewTest, TheScreensStayWhileAnExperimentIsLoaded) {
    CZAFView& view = Start();
    for (CQvDirect2D* screen : {view.GetExperimenterScreen(), view.GetSubjectScreen()}) {
        QWidget* window = screen->GetCWnd();
        ASSERT_TRUE(window->isVisible());
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible()) << window->windowTitle().toStdString();
    }
    view.GetModule()->m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetCurrentTrial() >= 0; }));
    view.GetSubjectScreen()->GetCWnd()->hide();
    EXPECT_TRUE(WaitFor([&] { return view.GetSubjectScreen()->GetCWnd()->isVisible(); }));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "The Subject Screen was not shown during the run",
                            EQvTextColour::Red));
}

// Closing the main window during a run asks first; "No" keeps the run going. The quit signals'
// close does not ask.
TEST_F(ViewTest, ClosingDuringARunAsksFirst) {
    CZAFView& view = Start();
    std::vector<std::string> questions;
    int answer = kIdNo;
    SetQvMessageBoxHandler([&](const std::string& text, const std::string&, unsigned type) {
        questions.push_back(text);
        EXPECT_EQ(type & 0xF, kMbYesNo);
        return answer;
    });
    // Before the go nothing is lost: no question.
    EXPECT_EQ(view.GetCloseQuestion(), "");
    view.GetModule()->m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetCurrentTrial() >= 1; }));
    EXPECT_FALSE(t.frame->close());
    ASSERT_EQ(questions.size(), 1u);
    int trial = 0;
    EXPECT_EQ(std::sscanf(questions[0].c_str(), "A run is in progress: trial %d of 16.", &trial), 1)
        << questions[0];
    EXPECT_TRUE(trial >= 2 && trial <= 16) << questions[0];
    EXPECT_TRUE(questions[0].ends_with(" of 16. Quit anyway?")) << questions[0];
    EXPECT_FALSE(view.HasShutDown());
    EXPECT_NE(view.GetModule(), nullptr);

    t.frame->CloseWithoutAsking();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(view.HasShutDown());
}

// A number typed into a value field of the settings panel sets it, snapped to its steps, and
// starts nothing; the run keys act again once the field has lost the focus.
TEST_F(ViewTest, TypedNumbersGoIntoValueFieldsNotToTheRun) {
    CZAFView& view = Start();
    CQvZafModule& module = *view.GetModule();
    module.ShowSettings();
    QWidget* panel = module.GetSettingsPanel()->GetCWnd();
    CQvQtSpinButton* displayPeriod = nullptr;
    for (CQvQtSpinButton* button : panel->findChildren<CQvQtSpinButton*>())
        if (button->GetId() == 0)
            displayPeriod = button;
    ASSERT_NE(displayPeriod, nullptr);
    panel->activateWindow();
    displayPeriod->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == displayPeriod; }));
    for (Qt::Key key : {Qt::Key_1, Qt::Key_0, Qt::Key_1, Qt::Key_2})
        QTest::keyClick(panel->windowHandle(), key, Qt::NoModifier);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    Pump(300);
    EXPECT_EQ(module.GetSettings().displayPeriod.load(), 1000);
    EXPECT_EQ(ReadRegistryInt("Settings", "DisplayPeriod", 0), 1000);
    EXPECT_EQ(module.GetState(), CQvZafModule::kWaitingForStart);
    EXPECT_TRUE(view.GetWaveLogFile().empty());

    t.frame->activateWindow();
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &view; }));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(WaitFor([&] { return module.GetCurrentTrial() >= 0; }));
}

// The participant code typed into the main window's field: the results go to its folder, the
// run's session log names it and the status shows it; it cannot change during a run, and an
// unsafe code is refused with its reason.
TEST_F(ViewTest, AParticipantCodeChoosesTheResultFolder) {
    CZAFView& view = Start();
    QLineEdit* field = view.GetStatusView()->GetParticipantField();
    t.frame->activateWindow();
    field->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == field; }));
    for (char c : std::string("../x"))
        QTest::keyClick(t.frame->windowHandle(), c);
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_Return);
    EXPECT_NE(
        view.GetStatusView()->GetParticipantMessage()->text().toStdString().find("contains '/'"),
        std::string::npos);
    EXPECT_EQ(view.GetParticipant(), "");
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "The participant code '../x' is refused",
                            EQvTextColour::Red));

    // A wave log running before the code is set stays with the runs before it.
    view.setFocus();
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return !view.GetWaveLogFile().empty(); }));
    const std::string before = view.GetWaveLogFile();
    field->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == field; }));
    field->selectAll();
    // Digits typed into the field are the code's, not run keys.
    for (char c : std::string("P10"))
        QTest::keyClick(t.frame->windowHandle(), c);
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(view.GetParticipant(), "P10");
    EXPECT_EQ(view.GetResultFolder(), m_Experiment + "TestResults/P10/");
    EXPECT_TRUE(fs::is_directory(view.GetResultFolder()));
    EXPECT_EQ(view.GetModule()->GetState(), CQvZafModule::kWaitingForStart);
    EXPECT_TRUE(view.GetWaveLogFile().empty());
    EXPECT_EQ(fs::path(before).parent_path().string() + "/",
              m_Experiment + "TestResults/DefaultResult/");
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = view.GetStatusView()->GetLines();
        return lines.back().starts_with("Participant: P10, results in " + m_Experiment);
    }));

    view.GetModule()->m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return view.GetModule()->GetCurrentTrial() >= 1; }));
    EXPECT_EQ(view.SetParticipant("P11"), "The participant code cannot change during a run.");
    const std::string ini = view.GetModule()->GetSessionLog().GetIniPath();
    EXPECT_EQ(fs::path(ini).parent_path().string() + "/", m_Experiment + "TestResults/P10/");
    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\nparticipant=P10\n"), std::string::npos) << text.str();
}

// The status view tells the state of the run with its trial, word and recording, the trigger,
// the wave log, the driver and a pending stop.
TEST_F(ViewTest, TheStatusViewFollowsTheRun) {
    WriteRegistryInt("Settings", "SingleStep", 1);
    CZAFView& view = Start();
    CQvZafModule& module = *view.GetModule();
    const auto lines = [&] { return view.GetStatusView()->GetLines(); };
    const auto shows = [&](const std::string& fragment) {
        return WaitFor([&] {
            for (const std::string& line : lines())
                if (line.find(fragment) != std::string::npos)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(shows("Introduction on screen: waiting for the go (press 1)"));
    EXPECT_TRUE(shows("Sound trigger: not armed, threshold 1"));
    EXPECT_TRUE(shows("Wave log: off"));
    EXPECT_TRUE(shows("Driver: ZAF Simulated Loopback, 44100 Hz, 64 samples, "));
    EXPECT_TRUE(
        shows("Participant: none, results in " + m_Experiment + "TestResults/DefaultResult/"));
    EXPECT_EQ(t.frame->GetMessagePane()->text().toStdString(), lines().front());

    // Single steps: each trial waits for a go.
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(shows("Trial 1 of 16: GREEN: single step, waiting for the go (press 1)"));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(shows("Trial 2 of 16: BLUE"));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(shows("Trial 3 of 16: RED, recording red (1), R trial"));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_8);
    EXPECT_TRUE(shows("Sound trigger: ARMED, threshold 1"));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    EXPECT_TRUE(shows("Wave log: ON, TestLog_"));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_9);
    EXPECT_TRUE(shows("(stop pending)"));
    EXPECT_EQ(module.GetState(), CQvZafModule::kTrial);
}

// During a run the grid shows the trial's recording as its selection, and the arrows move on
// from that cell (not from the top-left one).
TEST_F(ViewTest, TheGridShowsTheTrialsRecordingAndTheArrowsMoveFromIt) {
    WriteRegistryInt("Settings", "SingleStep", 1);
    CZAFView& view = Start();
    CQvZafModule& module = *view.GetModule();
    view.GetMenu()->FindAction("Tools", "Show Recording Manipulation Window")->trigger();
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetCurrentTrial() == 0; }));
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetCurrentTrial() == 1; }));
    module.m_bGoRequest = true;
    // Row 3 records "red" (index 1); the cells hold blue, green / red, yellow.
    ASSERT_TRUE(WaitFor([&] { return module.GetCurrentTrial() == 2; }));
    ASSERT_TRUE(WaitFor(
        [&] { return module.GetTestManager().GetRecordingSelection() == std::make_pair(1, 0); }));
    EXPECT_EQ(view.GetSelectedRecording(), 1);
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_Right);
    EXPECT_TRUE(WaitFor([&] { return view.GetSelectedRecording() == 4; })) << "yellow";
    EXPECT_EQ(module.GetTestManager().GetRecordingSelection(), std::make_pair(1, 1));
}

// Every menu item says what it does; the latency scope's item is greyed while its mode is off.
TEST_F(ViewTest, MenuItemsSayWhatTheyDoAndTheLatencyScopeIsGreyedWithoutItsMode) {
    WriteRegistryInt("MenuValues", "Tools_Latency_Measurement_Mode", 0);
    CZAFView& view = Start();
    CQvAutoMenu& menu = *view.GetMenu();
    for (std::size_t k = 1; k < menu.GetIdentifiers().size(); ++k) {
        const TMenuIdentifier& entry = menu.GetIdentifiers()[k];
        QAction* action = menu.FindAction(entry.menu, entry.item);
        ASSERT_NE(action, nullptr) << entry.item;
        EXPECT_FALSE(action->statusTip().isEmpty()) << entry.item;
        EXPECT_EQ(action->text().toStdString(), entry.item);
    }
    EXPECT_EQ(menu.FindAction("Tools", "Write All Substitutions To Wav-file")->statusTip(),
              "Save every recording as a WAV file in a new dated folder of the experiment");
    QAction* scope = menu.FindAction("Tools", "Show Latency Measurement Oscilloscope");
    EXPECT_FALSE(scope->isEnabled());
    menu.FindAction("Tools", "Latency Measurement Mode")->trigger();
    EXPECT_TRUE(scope->isEnabled());
    menu.FindAction("Tools", "Latency Measurement Mode")->trigger();
    EXPECT_FALSE(scope->isEnabled());
}

// "Check Speech Onsets..." opens a picker in the result folder and the log picked in the check
// window, whose keys are its own: "1" and the arrows there neither start the run nor move in the
// recording grid (in the main window "1" still does). A log that cannot be read is a red line
// and a message, and no window opens.
TEST_F(ViewTest, CheckSpeechOnsetsOpensThePickedLogInAWindowThatKeepsItsKeys) {
    CZAFView& view = Start();
    CQvZafModule& module = *view.GetModule();
    std::vector<std::string> boxes;
    SetQvMessageBoxHandler([&boxes](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return kIdOk;
    });
    view.GetMenu()->FindAction("Tools", "Check Speech Onsets...")->trigger();
    QFileDialog* picker = view.GetOnsetPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->directory().absolutePath().toStdString() + "/", view.GetResultFolder());
    const TOnsetRunFolder run(TOnsetRunFolder::ELayout::Current);
    // Typed into its file name field, as the experimenter may.
    QLineEdit* name = picker->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(run.csv);
    static_cast<QDialog*>(picker)->accept();
    ASSERT_TRUE(WaitFor([&] { return view.GetOnsetCheck() != nullptr; }));
    EXPECT_EQ(view.GetOnsetPicker(), nullptr);
    CQvOnsetCheckView& check = *view.GetOnsetCheck();
    EXPECT_EQ(check.windowTitle(), "Check Speech Onsets - Run_20260102_093000.csv");

    const int recording = view.GetSelectedRecording();
    check.activateWindow();
    check.GetPlot()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == check.GetPlot(); }));
    QTest::keyClick(check.windowHandle(), Qt::Key_1);
    QTest::keyClick(check.windowHandle(), Qt::Key_Right);
    QTest::keyClick(check.windowHandle(), Qt::Key_Right);
    Pump(400);
    EXPECT_EQ(module.GetState(), CQvZafModule::kWaitingForStart);
    EXPECT_EQ(view.GetSelectedRecording(), recording);
    EXPECT_EQ(check.GetCheck().GetTrial(0).check, "moved");

    // P: the experiment lets go of the driver while the trial plays, and takes it back after.
    CQvAsioVisual& audio = module.GetAudio();
    const long long rebuilds = audio.GetRebuildCount();
    QTest::keyClick(check.windowHandle(), Qt::Key_P);
    EXPECT_TRUE(check.IsPlaying());
    EXPECT_EQ(audio.GetDriver(), nullptr);
    EXPECT_NE(check.GetStatusText().indexOf("Playing the trial on output 2 of ZAF Simulated "
                                            "Loopback"),
              -1)
        << check.GetStatusText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !check.IsPlaying(); }));
    ASSERT_TRUE(WaitFor([&] { return audio.GetRebuildCount() > rebuilds; }));
    EXPECT_NE(audio.GetDriver(), nullptr);
    EXPECT_NE(check.GetStatusText().indexOf("1 of 5 checked"), -1);

    t.frame->activateWindow();
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == &view; }));
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_1);
    EXPECT_TRUE(WaitFor([&] { return module.GetCurrentTrial() >= 0; }));
    // During a run nothing plays.
    check.activateWindow();
    check.GetPlot()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == check.GetPlot(); }));
    QTest::keyClick(check.windowHandle(), Qt::Key_P);
    EXPECT_FALSE(check.IsPlaying());
    EXPECT_EQ(check.GetStatusText(), "Cannot play now: a run is in progress");

    WriteTextFile(run.csv, "trial,word\n1,house\n");
    EXPECT_FALSE(view.OpenOnsetCheck(run.csv.toStdString()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("has no 'onset_sample' column"), std::string::npos) << boxes[0];
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Check Speech Onsets: '" + run.csv.toStdString(),
                            EQvTextColour::Red));
    // The window open before stays as it was.
    EXPECT_EQ(view.GetOnsetCheck(), &check);
}
