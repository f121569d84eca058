/*
 * Checks that presentation settings read their defaults from an empty settings file and values
 * stored under Settings, and that each panel change is snapped, stored and shown on the button.
 * FreshSettings points XDG_CONFIG_HOME at a temporary folder and reopens the registry there for
 * one test, then reopens it under the test home's .config. FakeSpinButton lets ApplyPanelChange be
 * driven by control id and value alone.
 */
#include "presentation/qvpresentationsettings.h"

#include "components/qvspinbutton.h"
#include "foundation/qvregistry.h"
#include "support/tempfolder.h"
#include "support/zaftestenv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A spin button that only holds its values.
class FakeSpinButton : public CQvSpinButton {
public:
    explicit FakeSpinButton(double value) : m_Value(value) {}
    int GetId() const override { return 0; }
    double GetSpinValue() const override { return m_Value; }
    void SetSpinValue(double value) override { m_Value = value; }
    // Kept apart from the spin value, so a test can see when the button shows something other than
    // the stored index; m_Shown stays -1 until this is called.
    void SetSpinTextValue(double value) override { m_Shown = value; }
    std::string GetDisplayText() const override { return std::to_string(m_Shown); }
    double m_Value;
    double m_Shown = -1.0;
};

// A settings file of its own for the test, empty at the start.
class FreshSettings {
public:
    FreshSettings() {
        // The registry is closed before XDG_CONFIG_HOME changes and opened after it, so the
        // settings file is looked up again in the empty folder.
        CloseRegistry();
        setenv("XDG_CONFIG_HOME", m_Folder.Path().c_str(), 1);
        InitRegistry("Tessik Software\\ZAF");
    }
    // m_Folder is destroyed only after this body, so the folder still exists while the registry
    // closes on it.
    ~FreshSettings() {
        CloseRegistry();
        setenv("XDG_CONFIG_HOME", (TestHome() + "/.config").c_str(), 1);
        InitRegistry("Tessik Software\\ZAF");
    }

private:
    TempFolder m_Folder;
};

} // namespace

TEST(CQvPresentationSettings, DefaultsAndStoredValues) {
    FreshSettings fresh;
    CQvPresentationSettings defaults;
    defaults.Read();
    EXPECT_EQ(defaults.displayTime, 200);
    EXPECT_EQ(defaults.displayPeriod, 2200);
    EXPECT_TRUE(defaults.useCountDown);
    EXPECT_TRUE(defaults.guideTones);
    EXPECT_FALSE(defaults.singleStep);
    EXPECT_EQ(defaults.maskIsi, 50);
    EXPECT_EQ(defaults.exchange.thresholds[0], 5);
    EXPECT_EQ(defaults.exchange.thresholds[3], 2);
    EXPECT_EQ(defaults.exchange.recordingIndex, -1);
    EXPECT_DOUBLE_EQ(defaults.exchange.gain, 1.0);

    WriteRegistryInt("Settings", "LowPass", 11);
    // 2 rather than 1 shows that any value but 1 reads as off.
    WriteRegistryInt("Settings", "UseCountDown", 2);
    WriteRegistryInt("Settings", "InputAmplification_dB", 20);
    WriteRegistryInt("Settings", "ExperimenterChannel", 1);
    CQvPresentationSettings stored;
    stored.Read();
    EXPECT_DOUBLE_EQ(stored.exchange.lowPassWeight, 0.0) << "an index past 10 selects no filter";
    EXPECT_FALSE(stored.useCountDown) << "only 1 reads as on";
    // 20 dB of amplification gives a gain of 10^(20/20) = 10.
    EXPECT_DOUBLE_EQ(stored.exchange.gain, 10.0);
    EXPECT_TRUE(stored.exchange.experimenterChannel);
    WriteRegistryInt("Settings", "LowPass", 4);
    stored.Read();
    EXPECT_DOUBLE_EQ(stored.exchange.lowPassWeight, 0.8);
}

// Every change of the panel: the setting, what the button shows after it and the value stored.
TEST(CQvPresentationSettings, PanelChangesSnapAndAreStored) {
    // The cases run in order on one settings object, so each snap depends on the ones before it: a
    // period of 150 rises to the default display time of 200, then the period is 3000, so a
    // display time of 5000 and a prelay of 4000 both come down to 3000.
    struct TCase {
        int id;
        double value;
        const char* key;
        int stored;
        double button;
    } cases[] = {
        {0, 150, "DisplayPeriod", 200, 200},  // below the display time: back to it
        {0, 3000, "DisplayPeriod", 3000, 3000},
        {1, 5000, "DisplayTime", 3000, 3000}, // above the period: down to it
        {1, 100, "DisplayTime", 100, 100},
        {2, 4000, "PrelayTime", 3000, 3000},  // up to the period
        {3, 0, "Guide Tones", 0, 0},
        {4, 1, "SingleStep", 1, 1},
        {9, 1, "UseCountDown", 1, 1},
        {11, 3, "LowPass", 3, 3},
        {12, 6, "InputAmplification_dB", 6, 6},
        {14, 17, "SoundTrigThreshold2", 17, 17},
        {25, 1, "ExperimenterChannel", 1, 1},
    };
    FreshSettings fresh;
    CQvPresentationSettings settings;
    settings.Read();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key);
        FakeSpinButton button(c.value);
        EXPECT_TRUE(settings.ApplyPanelChange(c.id, button));
        EXPECT_EQ(button.GetSpinValue(), c.button);
        // The fallback of -1 tells a missing key apart from a stored 0.
        EXPECT_EQ(ReadRegistryInt("Settings", c.key, -1), c.stored);
    }
    EXPECT_EQ(settings.displayPeriod, 3000);
    EXPECT_EQ(settings.displayTime, 100);
    EXPECT_EQ(settings.prelayTime, 3000);
    EXPECT_FALSE(settings.guideTones);
    EXPECT_TRUE(settings.singleStep);
    EXPECT_DOUBLE_EQ(settings.exchange.lowPassWeight, 0.6);
    // The last amplification applied was 6 dB, so the gain is 10^(6/20), about 1.995.
    EXPECT_NEAR(settings.exchange.gain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_EQ(settings.exchange.thresholds[1], 17);
    EXPECT_TRUE(settings.exchange.experimenterChannel);

    FakeSpinButton lowPass(10);
    settings.ApplyPanelChange(11, lowPass);
    EXPECT_DOUBLE_EQ(lowPass.m_Shown, 0.99) << "the button shows the weight, not the index";
    FakeSpinButton unknown(5);
    // An id the panel does not handle returns false.
    EXPECT_FALSE(settings.ApplyPanelChange(42, unknown));
}
