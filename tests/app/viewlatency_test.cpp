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
#include "presentation/qvzafmodule.h"
#include "support/tempfolder.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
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

    const long long rebuilds = Audio().GetRebuildCount();
    scope->close();
    ASSERT_TRUE(WaitUntilShown([&] {
        return t.view->GetLatencyModule() == nullptr && Audio().GetRebuildCount() > rebuilds &&
               Audio().GetDriver() != nullptr;
    }));
    EXPECT_EQ(Audio().GetDriverName(), CQvSimulatedDriver::kName);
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
