// The sound-device commands of the running program: the latency measurement reached from the
// Tools menu, and the driver's control panel, on the simulated driver in real time.
#include "app/cmainframe.h"
#include "app/czafapp.h"
#include "app/czafdoc.h"
#include "app/czafview.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvdriverpaneldialog.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/qvzafmodule.h"
#include "support/tempfolder.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

bool WaitUntilShown(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ViewLatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] { InstallQtComponents(); });
        CQvDriverList::EnablePortAudio(false);
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
        WriteRegistryInt("Settings", "UseCountDown", 0);
        // The settings file is the whole test program's: a test before may have left this on.
        WriteRegistryInt("Settings", "SingleStep", 0);
        WriteRegistryInt("Settings", "DisplayTime", 100);
        WriteRegistryInt("Settings", "DisplayPeriod", 400);
        WriteRegistryInt("MenuValues", "Sample Rate", 44100);
        WriteRegistryInt("MenuValues", "Tools_Latency_Measurement_Mode", 0);
        const std::string demo = m_Folder.File("Stroop");
        std::filesystem::copy(std::string(std::getenv("ZAF_SOURCE_DIR")) + "/demos/Stroop", demo,
                              std::filesystem::copy_options::recursive);
        CZAFView::SetExperimentOverride(demo + "/");
        SetQvMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            m_Boxes.push_back(text);
            return kIdOk;
        });
        t = CZAFApp::CreateDocumentTemplate();
        t.frame->show();
        ASSERT_TRUE(WaitUntilShown([&] {
            CQvZafModule* module = t.view->GetModule();
            return module && module->GetAudio().GetRebuildCount() >= 1;
        }));
    }
    void TearDown() override {
        if (t.frame)
            t.frame->close();
        t = {};
        CZAFView::SetExperimentOverride("");
        SetQvMessageBoxHandler(nullptr);
    }
    void Trigger(const char* menu, const char* item) {
        t.view->GetMenu()->FindAction(menu, item)->trigger();
    }
    CQvAsioVisual& Audio() { return t.view->GetModule()->GetAudio(); }
    CQvZafModule& Module() { return *t.view->GetModule(); }
    // The wave log on and the run going, up to its second trial.
    void StartRunWithWaveLog() {
        QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
        ASSERT_TRUE(WaitUntilShown([&] { return !t.view->GetWaveLogFile().empty(); }));
        Module().m_bGoRequest = true;
        ASSERT_TRUE(WaitUntilShown([&] { return Module().GetCurrentTrial() >= 1; }));
    }
    // A stop, the completion, the wave log off and the session log finished: its INI's text.
    std::string StopRun() {
        const int trial = Module().GetCurrentTrial();
        EXPECT_TRUE(WaitUntilShown([&] { return Module().GetCurrentTrial() >= trial + 2; }));
        Module().m_bStopRequest = true;
        EXPECT_TRUE(WaitUntilShown([&] { return Module().GetState() == CQvZafModule::kFinished; }));
        QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
        EXPECT_TRUE(WaitUntilShown([&] { return t.view->GetWaveLogFile().empty(); }));
        Module().GetSessionLog().Flush();
        std::ifstream in(Module().GetSessionLog().GetIniPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int HeaderRate(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(24);
        std::uint32_t rate = 0;
        in.read(reinterpret_cast<char*>(&rate), 4);
        return static_cast<int>(rate);
    }

    TempFolder m_Folder;
    CZAFApp::TDocumentTemplate t;
    std::vector<std::string> m_Boxes;
};

} // namespace

TEST_F(ViewLatencyTest, TheOscilloscopeRunsTheMeasurementInPlaceOfTheExperimentsSound) {
    // Unchecked, the item does nothing.
    Trigger("Tools", "Show Latency Measurement Oscilloscope");
    EXPECT_EQ(t.view->GetLatencyModule(), nullptr);
    EXPECT_TRUE(m_Boxes.empty());

    Trigger("Tools", "Latency Measurement Mode");
    Trigger("Tools", "Show Latency Measurement Oscilloscope");
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find("Take the headphones off"), std::string::npos) << m_Boxes[0];
    CQvMyAsioModule* latency = t.view->GetLatencyModule();
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(Audio().GetDriver(), nullptr); // the experiment let go of the driver
    EXPECT_TRUE(latency->GetPulseMode());
    ASSERT_TRUE(WaitUntilShown([&] { return latency->GetPasses() > 200; }));
    QWidget* scope = latency->GetScope()->GetCWnd();
    ASSERT_TRUE(WaitUntilShown([&] { return scope->isVisible(); }));
    EXPECT_EQ(scope->windowTitle().toStdString(),
              "Microphone and Latency Measurement Oscilloscope");
    // The simulated driver's inputs do not hear its outputs: the scope says so in its figure.
    EXPECT_TRUE(WaitUntilShown([&] {
        return latency->GetScope()->GetCaption().rfind("Round trip: none of ", 0) == 0;
    })) << latency->GetScope()->GetCaption();

    const long long rebuilds = Audio().GetRebuildCount();
    scope->close();
    ASSERT_TRUE(WaitUntilShown([&] {
        return t.view->GetLatencyModule() == nullptr && Audio().GetRebuildCount() > rebuilds &&
               Audio().GetDriver() != nullptr;
    }));
    EXPECT_EQ(Audio().GetDriverName(), CQvSimulatedDriver::kName);
}

// A rate chosen during a run: the wave log at the old rate is finished and a new one goes on at
// the new rate, both listed; the stream's stop is in the run's files and the run is not counted
// as cleanly completed.
TEST_F(ViewLatencyTest, ARateChangeDuringARunSplitsTheWaveLogAndIsInTheRunsFiles) {
    StartRunWithWaveLog();
    const std::string first = t.view->GetWaveLogFile();
    const long long rebuilds = Audio().GetRebuildCount();
    Trigger("Sample Rate", "48000");
    ASSERT_TRUE(WaitUntilShown([&] { return Audio().GetRebuildCount() > rebuilds; }));
    const std::string second = t.view->GetWaveLogFile();
    ASSERT_NE(second, first);
    const std::string ini = StopRun();
    EXPECT_EQ(HeaderRate(first), 44100);
    EXPECT_EQ(HeaderRate(second), 48000);
    for (const std::string& wave : {first, second})
        EXPECT_NE(ini.find(std::filesystem::path(wave).filename().string() + "="),
                  std::string::npos)
            << ini;
    EXPECT_NE(ini.find("completed=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("stream_gaps=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(",48000\n"), std::string::npos) << ini;
    WriteRegistryInt("MenuValues", "Sample Rate", 44100);
}

// A latency measurement started during a run stops the experiment's stream: the gap is in the
// run's files, and the run goes on with its sound afterwards.
TEST_F(ViewLatencyTest, ALatencyMeasurementDuringARunIsAGapInTheRunsFiles) {
    StartRunWithWaveLog();
    Trigger("Tools", "Latency Measurement Mode");
    Trigger("Tools", "Show Latency Measurement Oscilloscope");
    CQvMyAsioModule* latency = t.view->GetLatencyModule();
    ASSERT_NE(latency, nullptr);
    ASSERT_TRUE(WaitUntilShown([&] { return latency->GetPasses() > 100; }));
    QWidget* scope = latency->GetScope()->GetCWnd();
    ASSERT_TRUE(WaitUntilShown([&] { return scope->isVisible(); }));
    const long long rebuilds = Audio().GetRebuildCount();
    scope->close();
    ASSERT_TRUE(WaitUntilShown([&] {
        return t.view->GetLatencyModule() == nullptr && Audio().GetRebuildCount() > rebuilds;
    }));
    const std::string ini = StopRun();
    EXPECT_NE(ini.find("completed=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[StreamGaps]\ngap_1="), std::string::npos) << ini;
    std::ifstream csv(Module().GetSessionLog().GetCsvPath());
    std::string header, line;
    std::getline(csv, header);
    // The column's place, by its name.
    std::stringstream names(header);
    int column = 0;
    for (std::string name; std::getline(names, name, ',') && name != "stream_gap";)
        ++column;
    int marked = 0;
    while (std::getline(csv, line)) {
        std::stringstream fields(line);
        std::string field;
        for (int i = 0; i <= column; ++i)
            std::getline(fields, field, ',');
        marked += !field.empty();
    }
    EXPECT_GE(marked, 1) << "the trials the gap touched are marked";
    Trigger("Tools", "Latency Measurement Mode");
}

TEST_F(ViewLatencyTest, ShowAsioDialogOpensOurPanelOnTheRunningDriver) {
    Trigger("Tools", "Show ASIO Dialog");
    CQvDriverPanelDialog* panel = nullptr;
    ASSERT_TRUE(WaitUntilShown([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<CQvDriverPanelDialog*>(widget);
                dialog && dialog->isVisible())
                panel = dialog;
        return panel && Audio().GetControlPanelState() == 2;
    }));
    EXPECT_EQ(panel->windowTitle().toStdString(), std::string("  ") + CQvSimulatedDriver::kName);
    panel->reject();
    ASSERT_TRUE(WaitUntilShown([&] { return Audio().GetControlPanelState() == 0; }));
}
