#include "components/qvqtdrivercontrolpanel.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "audio/qvbasicasio.h"
#include "components/qvdriverpaneldialog.h"
#include "foundation/qvregistry.h"
#include "support/guiwait.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr const char* kLab = "Lab Interface";

// The panel window a person would see, by its title.
CQvDriverPanelDialog* ShownPanel(const std::string& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<CQvDriverPanelDialog*>(widget))
            if (dialog->isVisible() && dialog->windowTitle().toStdString() == title)
                return dialog;
    return nullptr;
}

int ShownPanels() {
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (dynamic_cast<CQvDriverPanelDialog*>(widget) && widget->isVisible())
            ++n;
    return n;
}

template <typename T>
T* Field(QWidget* dialog, const char* name) {
    T* field = dialog->findChild<T*>(name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// The lab's interface, standing in for a sound card: a simulated driver under another name.
void RegisterLabInterface(std::vector<int> rates) {
    TQvSimulatedDriverConfig config;
    config.rates = std::move(rates);
    config.captureSeconds = 1;
    CQvDriverList::RegisterDriver(
        kLab, [config] { return std::make_unique<CQvSimulatedDriver>(config, kLab); });
}

class DriverControlPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CQvDriverList::EnablePortAudio(false);
        CQvDriverList::ResetSimulatedDriverConfig();
        WriteRegistryString("Audio", "DriverName", kLab);
        WriteRegistryString("Audio", "SimulatedInputFile", "");
    }
    void TearDown() override { CQvDriverList::UnregisterAllDrivers(); }

    // Opens the panel as "Show ASIO Dialog" does and waits until it is shown and watched.
    static CQvDriverPanelDialog* OpenPanel(CQvBasicAsio& host, const std::string& driver) {
        host.ShowControlPanel();
        CQvDriverPanelDialog* dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = ShownPanel("  " + driver);
            return dialog && host.GetControlPanelState() == 2;
        })) << "no panel for "
            << driver;
        return dialog;
    }

    TempFolder m_Folder;
};

} // namespace

// The lab switches to the simulated driver with a recording as its input: the host reloads on
// it, the choice is stored, and the panel comes back on the new driver showing it. Closing the
// panel then is the user's close: it stays closed.
TEST_F(DriverControlPanelTest, ApplyingTheSimulatedDriverWithAnInputFileReloadsTheHostOnIt) {
    RegisterLabInterface({});
    m_Folder.WriteFile("speech.wav", MakeWaveBytes(1, 16, 44100, {Ramp(4410, 0, 7)}));
    const std::string input = m_Folder.File("speech.wav");
    CQvQtDriverControlPanel panel;
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    ASSERT_EQ(host.GetDriverName(), kLab);

    CQvDriverPanelDialog* dialog = OpenPanel(host, kLab);
    ASSERT_NE(dialog, nullptr);
    auto* drivers = Field<QComboBox>(dialog, "DriverList");
    ASSERT_NE(drivers, nullptr);
    EXPECT_EQ(drivers->currentText().toStdString(), kLab);
    EXPECT_NE(drivers->findText(CQvSimulatedDriver::kName), -1);
    auto* file = Field<QLineEdit>(dialog, "InputFile");
    EXPECT_FALSE(file->isEnabled()); // only the simulated driver plays a file
    drivers->setCurrentText(CQvSimulatedDriver::kName);
    EXPECT_TRUE(file->isEnabled());
    file->setText(QString::fromStdString(input));
    Field<QPushButton>(dialog, "ApplyButton")->click();

    CQvDriverPanelDialog* reopened = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        reopened = ShownPanel(std::string("  ") + CQvSimulatedDriver::kName);
        return reopened && host.GetControlPanelState() == 2;
    }));
    EXPECT_EQ(host.GetDriverName(), CQvSimulatedDriver::kName);
    EXPECT_EQ(ReadRegistryString("Audio", "DriverName", ""), CQvSimulatedDriver::kName);
    EXPECT_EQ(ReadRegistryString("Audio", "SimulatedInputFile", ""), input);
    auto* sim = dynamic_cast<CQvSimulatedDriver*>(host.GetDriver());
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->GetConfig().inputFile, input);
    EXPECT_EQ(Field<QLineEdit>(reopened, "InputFile")->text().toStdString(), input);
    EXPECT_EQ(ShownPanels(), 1);

    Field<QPushButton>(reopened, "CloseButton")->click();
    ASSERT_TRUE(WaitFor([&] {
        return host.GetControlPanelState() == 0 && host.GetControlPanelRequest() == 0 &&
               ShownPanels() == 0;
    }));
    EXPECT_EQ(host.GetDriverName(), CQvSimulatedDriver::kName);
}

// A rate the driver refuses changes nothing: the old rate comes back with a red line. A rate it
// accepts goes to the program's rate, and the host reloads at it.
TEST_F(DriverControlPanelTest, ARateTheDriverRefusesKeepsTheOldOneWithARedLine) {
    RegisterLabInterface({44100, 48000});
    CQvBasicAsio* hostPointer = nullptr;
    std::vector<int> ratesSet;
    CQvQtDriverControlPanel panel([&](int rate) {
        ratesSet.push_back(rate);
        hostPointer->SetSampleRate(rate);
    });
    CQvBasicAsio host(nullptr, 44100, 0, false);
    hostPointer = &host;
    host.Start();
    CQvDriverPanelDialog* dialog = OpenPanel(host, kLab);
    ASSERT_NE(dialog, nullptr);
    CQvAudioDriver* loaded = host.GetDriver();

    auto* rates = Field<QComboBox>(dialog, "SampleRate");
    ASSERT_NE(rates, nullptr);
    EXPECT_EQ(rates->currentData().toInt(), 44100);
    rates->setCurrentIndex(rates->findData(96000));
    Field<QPushButton>(dialog, "ApplyButton")->click();
    auto* message = Field<QLabel>(dialog, "Message");
    EXPECT_NE(message->text().toStdString().find("does not run at 96000 Hz"), std::string::npos)
        << message->text().toStdString();
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0xC0, 0x00, 0x00));
    EXPECT_EQ(rates->currentData().toInt(), 44100);
    // Nothing was asked of the host: its supervisor still watches the same panel and driver.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(host.GetControlPanelRequest(), 1);
    EXPECT_EQ(host.GetControlPanelState(), 2);
    EXPECT_EQ(host.GetDriver(), loaded);
    EXPECT_TRUE(ratesSet.empty());

    rates->setCurrentIndex(rates->findData(48000));
    Field<QPushButton>(dialog, "ApplyButton")->click();
    EXPECT_EQ(ratesSet, std::vector<int>({48000}));
    // The panel closes for the reload and comes back on the reloaded driver.
    const QPointer<CQvDriverPanelDialog> first(dialog);
    CQvDriverPanelDialog* reopened = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        reopened = ShownPanel(std::string("  ") + kLab);
        return first.isNull() && reopened && host.GetControlPanelState() == 2;
    }));
    int rate = 0;
    host.GetSampleRateAndBufferSize(&rate, nullptr);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(Field<QComboBox>(reopened, "SampleRate")->currentData().toInt(), 48000);
}
