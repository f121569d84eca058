#include "components/qvstatic.h"
#include "components/qvsuperwindow.h"
#include "recordingpanels.h"
#include "testmanagertestsupport.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <thread>

namespace {

const ColorF kPink(0xFFB6C1);
const ColorF kGreen(0x90EE90);
const ColorF kWhite(0xFFFFFF);

QColor ToQColor(ColorF c) {
    return QColor::fromRgbF(c.r, c.g, c.b);
}

using TestManagerListTest = TestManagerTest;

// Every row is one line: its number, recording name, definition, word, recording index, flags
// and comment, on the colour of its kind; an empty line is a plain row without a recording. The
// lines stand 17 pixels apart, 700 wide, ids from 0, with an empty white line below the last.
TEST_F(TestManagerListTest, EveryRowIsALineColouredByItsKind) {
    ScopedRecordingPanels panels;
    Load({"-\tRed\tRED\t-\tplain row", "red\tRed\tGREEN\tR\tfirst of red", "-\tBlue\tBLUE\tR",
          "green\tGreen\tGREEN\t-", "red\tRed\tBLUE\tB\tbreak first", "x\tNope\tNOPE\tBR", ""});
    struct TCase {
        const char* text;
        ColorF colour;
    };
    const TCase expected[] = {
        {"  1 -          Red      RED    (-1)     plain row\n", kWhite},
        {"  2 red        Red      GREEN  ( 1) R   first of red\n", kPink},
        {"  3 -          Blue     BLUE   (-1) R   \n", kPink},
        {"  4 green      Green    GREEN  ( 2)     \n", kGreen},
        {"  5 red        Red      BLUE   ( 1) B   break first\n", kGreen},
        {"  6 x          ?        NOPE   ( 3) B R \n", kPink},
        // An empty line: a trial without a recording, white.
        {"  7            ?               (-1)     \n", kWhite},
    };
    RecordingPanel* panel = panels->Panel("Test Manager");
    ASSERT_NE(panel, nullptr);
    const auto lines = panel->Statics();
    ASSERT_EQ(lines.size(), std::size(expected) + 1);
    for (int k = 0; k <= static_cast<int>(std::size(expected)); ++k) {
        SCOPED_TRACE(k);
        const RecordingStatic::TAdded& line = lines[static_cast<std::size_t>(k)]->added;
        const bool bottom = k == static_cast<int>(std::size(expected));
        EXPECT_EQ(line.text, bottom ? "" : expected[k].text);
        EXPECT_EQ(line.background, bottom ? kWhite : expected[k].colour);
        EXPECT_EQ(line.id, k);
        EXPECT_EQ(line.position, (CPoint{0, 17 * k}));
        EXPECT_EQ(line.size2, (CSize{700, 17}));
        EXPECT_EQ(line.font, "Consolas");
        EXPECT_EQ(line.size, 18);
        EXPECT_FALSE(line.flag);
        EXPECT_EQ(line.textColour, ColorF(0x000000));
    }
    EXPECT_EQ(panel->params.caption, "Test_Manager: " + folder.Path());
    EXPECT_EQ(panel->params.position, (CPoint{100, 100}));
    EXPECT_EQ(panel->params.size, (CSize{700, 800}));
    EXPECT_EQ(panel->params.background, kWhite);
    EXPECT_EQ(panel->params.windowFlags, ";Popup;ForceSize;");
    EXPECT_EQ(panel->params.parent, &parent);
    EXPECT_EQ(panel->params.notify, manager.get());

    // The trial list with the indexes goes to the info window after a blue heading.
    EXPECT_TRUE(InfoContains("trial list", EQvTextColour::Blue));
    EXPECT_TRUE(InfoContains("  2 red      Red      GREEN    ( 1) R", EQvTextColour::Default));
}

// What the experimenter sees: the coloured lines on the real panel.
TEST_F(TestManagerListTest, PanelShowsTheLinesInTheirColours) {
    Load({"-\tRed\tRED\t-", "red\tRed\tGREEN\tR", "green\tGreen\tGREEN\t-", "-\tBlue\tBLUE\t-"});
    QWidget* window = manager->GetTestManagerPanel()->GetCWnd();
    ASSERT_NE(window, nullptr);
    const QImage shot = window->grab().toImage();
    const ColorF colours[] = {kWhite, kPink, kGreen, kWhite};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(QColor(shot.pixel(690, 17 * k + 8)), ToQColor(colours[k]));
        // Text is drawn at the line's left end.
        bool ink = false;
        for (int x = 0; x < 120 && !ink; ++x)
            for (int y = 17 * k + 2; y < 17 * k + 15 && !ink; ++y)
                ink = qGray(shot.pixel(x, y)) < 100;
        EXPECT_TRUE(ink);
    }
}

// During trial i (i >= 1) line i is the top line and the lines before it are hidden; never more
// than 50 lines are shown. The scroll comes from the presentation thread.
TEST_F(TestManagerListTest, CurrentTrialIsTheTopLineAndAtMostFiftyShow) {
    std::vector<std::string> lines;
    for (int k = 0; k < 60; ++k)
        lines.push_back(k % 2 ? "-\tRed\tRED\t-" : "red\tRed\tRED\tR");
    Load(lines);
    const CQvTestManagerList& list = manager->GetList();
    auto shownLines = [&] {
        std::vector<int> shown;
        for (int k = 0; k <= 60; ++k)
            if (list.GetLine(k)->IsShown())
                shown.push_back(k);
        return shown;
    };
    // Before the first trial: the list from its first line, 50 lines.
    std::vector<int> shown = shownLines();
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_EQ(shown.front(), 0);

    for (int trial = 0; trial <= 12; ++trial) {
        SCOPED_TRACE(trial);
        std::thread([&] { manager->MarkRow(trial, false); }).join();
        EXPECT_EQ(list.GetLine(trial)->GetPosition(), (CPoint{0, 0}));
        const int last = std::min(trial + 49, 60); // the bottom line is line 60
        shown = shownLines();
        EXPECT_EQ(shown.front(), trial);
        EXPECT_EQ(shown.back(), last);
        EXPECT_EQ(static_cast<int>(shown.size()), last - trial + 1);
    }
    // On screen: the top line is trial 12's (pink), the one below trial 13's (white).
    QWidget* window = manager->GetTestManagerPanel()->GetCWnd();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const QImage shot = window->grab().toImage();
        return QColor(shot.pixel(690, 8)) == ToQColor(kPink) &&
               QColor(shot.pixel(690, 17 + 8)) == ToQColor(kWhite);
    }));
}

} // namespace
