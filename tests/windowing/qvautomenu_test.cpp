/*
 * These tests cover CQvAutoMenu as the main view uses it. It fills the main window's menu bar from
 * menu and item texts, and gives each command item an id in the order added, starting at 50001,
 * with separators taking none. Each id maps back to its menu text, item text and stored value.
 * Every lookup goes by exact text, and a failed lookup counts as an assertion in
 * GetAssertionCount. Radio groups are checked by text, by position or by stored value, and
 * triggering an item only reports its id to the handler.
 */
#include "windowing/qvautomenu.h"

#include "foundation/qvtrace.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// The program's menu tree, as the main view builds it.
void BuildViewTree(CQvAutoMenu& menu) {
    menu.AddMenu("Experiment");
    menu.AddItem("Experiment", "Select Experiment", -1);
    menu.AddMenu("Tools");
    for (const char* item : {"Show ZAF Test Manager Window", "Show Recording Manipulation Window",
                             "Show Info Window", "Show Log Window", "Show The Three Oscilloscopes",
                             "Show Latency Measurement Oscilloscope", "Show ASIO Dialog",
                             "Show Settings Dialog", "Write All Substitutions To Wav-file",
                             CQvAutoMenu::kSeparator, "Debug Mode", "Latency Measurement Mode"})
        menu.AddItem("Tools", item, -1);
    menu.AddMenu("Sample Rate");
    for (int rate : {44100, 48000, 96000, 192000})
        menu.AddItem("Sample Rate", std::to_string(rate), rate);
    menu.AddMenu("Choices");
    for (const char* item : {"Choice 1", "Choice 2", "Choice 3"})
        menu.AddItem("Choices", item, -1);
}

} // namespace

TEST(CQvAutoMenu, IdsFollowTheTreeAndMapBackToTheirTexts) {
    QMainWindow window;
    CQvAutoMenu menu(ColorF(0xFFFFE0u), &window);
    EXPECT_EQ(window.menuBar(), menu.GetMenuBar());
    BuildViewTree(menu);
    // 1 Experiment item, 11 Tools items (12 entries minus the separator), 4 rates and 3 choices
    // make 19.
    EXPECT_EQ(menu.GetCommandCount(), 19);
    const auto& ids = menu.GetIdentifiers();
    // ids is indexed by id minus 50000, so ids[1] belongs to 50001 and ids[15] to the third rate,
    // 96000.
    EXPECT_EQ(ids[1].item, "Select Experiment");
    EXPECT_EQ(menu.FindAction("Experiment", "Select Experiment")->data().toInt(), 50001);
    EXPECT_EQ(ids[12].item, "Latency Measurement Mode") << "the separator takes no id";
    EXPECT_EQ(ids[19].menu, "Choices");
    EXPECT_EQ(ids[19].item, "Choice 3");
    EXPECT_EQ(menu.FindAction("Choices", "Choice 3")->data().toInt(), 50019);
    EXPECT_EQ(ids[15].value, 96000);

    // Choosing an item reports its id; the check mark is the owner's to change.
    int chosen = 0;
    menu.SetCommandHandler([&](int id) { chosen = id; });
    menu.SetCheck("Tools", "Debug Mode", true);
    // Debug Mode is the tenth Tools command after the separator is skipped, so its id is 50011.
    menu.FindAction("Tools", "Debug Mode")->trigger();
    EXPECT_EQ(chosen, 50011);
    EXPECT_TRUE(menu.IsChecked("Tools", "Debug Mode"));
    // ToggleCheck returns the new state: first off, then on again.
    EXPECT_FALSE(menu.ToggleCheck("Tools", "Debug Mode"));
    EXPECT_TRUE(menu.ToggleCheck("Tools", "Debug Mode"));

    // Exact texts only.
    const std::size_t assertions = GetAssertionCount();
    // The menu text differs only in case, yet the lookup fails and is counted as an assertion.
    EXPECT_EQ(menu.FindAction("tools", "Debug Mode"), nullptr);
    EXPECT_GT(GetAssertionCount(), assertions);
}

TEST(CQvAutoMenu, RadioChoicesByTextPositionAndValue) {
    QMainWindow window;
    CQvAutoMenu menu(ColorF(0xFFFFE0u), &window);
    BuildViewTree(menu);
    struct TCase {
        int stored;
        int checked;
    } rates[] = {{96000, 2}, {44100, 0}, {192000, 3}, {22050, 0}};
    for (const TCase& c : rates) {
        menu.CheckRadioByValue("Sample Rate", c.stored);
        EXPECT_EQ(menu.GetCheckedIndex("Sample Rate"), c.checked) << c.stored;
    }
    menu.CheckRadio("Sample Rate", "48000");
    EXPECT_EQ(menu.GetItemValue("Sample Rate", "48000"), 48000);
    EXPECT_FALSE(menu.IsChecked("Sample Rate", "44100"));

    menu.CheckRadioByIndex("Choices", 2);
    EXPECT_TRUE(menu.IsChecked("Choices", "Choice 3"));
    menu.CheckRadioByIndex("Choices", 7); // out of range: nothing changes
    EXPECT_EQ(menu.GetCheckedIndex("Choices"), 2);
    menu.CheckRadio("Choices", "Choice 2");
    EXPECT_EQ(menu.GetCheckedIndex("Choices"), 1);

    const std::size_t assertions = GetAssertionCount();
    // Experiment holds a plain item rather than a checked choice, so the expected result is -1
    // with exactly one counted assertion.
    EXPECT_EQ(menu.GetCheckedIndex("Experiment"), -1);
    EXPECT_EQ(GetAssertionCount(), assertions + 1);
}
