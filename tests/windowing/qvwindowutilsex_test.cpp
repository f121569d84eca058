/*
 * Tests for CQvWindowUtilsEx, which sets up a plain QWidget as one of the program's windows from a
 * default rectangle, a name and a flag string. It keeps the window's state under the "Windows"
 * registry section as "<name>_WindowPos" (left, top, right, bottom) and "<name>_WindowShow" (0 or
 * 1). The tests cover restoring and adjusting a stored rectangle, first placement beside shown
 * windows, fitting to the monitor, damaged input counted as assertions, show flags, the render
 * skip counter, showing from another thread, saving the position, keeping a drag on the first
 * monitor, flag matching and menu colouring.
 */
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "windowing/qvwindowutilsex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string StoredPos(const std::string& name) {
    return ReadRegistryString("Windows", name + "_WindowPos", "<none>");
}
int StoredShow(const std::string& name) {
    // -1 marks a missing value, since only 0 and 1 are stored.
    return ReadRegistryInt("Windows", name + "_WindowShow", -1);
}

// A top-level window managed the way the program's windows are.
struct Managed {
    // The widget is owned here, so it outlives the setup call; the title given to it is the name
    // plus " title".
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    CQvWindowUtilsEx utils;
    void Setup(int x, int y, int w, int h, const std::string& name, const std::string& flags) {
        utils.SetupWindow(x, y, w, h, name, name + " title", nullptr, widget.get(), flags);
    }
    QRect Geometry() const { return widget->geometry(); }
};

// With nothing stored, the default rectangle is used, the window is shown, and both values are
// written: 100 + 300 = 400 and 120 + 200 = 320.
TEST(WindowUtils, NoStoredValuesOpenAtTheDefaultRectangleShownAndWriteBoth) {
    Managed w;
    w.Setup(100, 120, 300, 200, "FreshWindow", "");
    EXPECT_EQ(w.Geometry(), QRect(100, 120, 300, 200));
    EXPECT_TRUE(w.widget->isVisible());
    EXPECT_FALSE(w.utils.IsHidden());
    EXPECT_EQ(w.widget->windowTitle(), "FreshWindow title");
    EXPECT_EQ(StoredPos("FreshWindow"), "100, 120, 400, 320");
    EXPECT_EQ(StoredShow("FreshWindow"), 1);
}

struct PlacementCase {
    const char* name;
    const char* stored; // "left, top, right, bottom"
    const char* flags;
    QRect expected;
};

// Default rectangle in every case: (100, 120) 300 x 200. The primary screen starts at (0, 0).
const PlacementCase kPlacementCases[] = {
    {"StoredInside", "40, 50, 440, 350", "", QRect(40, 50, 400, 300)},
    {"FarRight", "5000, 50, 5400, 350", "", QRect(5, 5, 400, 300)},
    {"AboveAndLeft", "-900, -700, -500, -400", "", QRect(5, 5, 400, 300)},
    {"OnlyInTheEdgeMargin", "-390, 30, 10, 330", "", QRect(5, 5, 400, 300)},
    {"JustPastTheMargin", "-379, 30, 21, 330", "", QRect(-379, 30, 400, 300)},
    {"FarRightForced", "5000, 50, 5400, 350", ";ForcePlacement;", QRect(100, 120, 300, 200)},
    {"InsideForced", "40, 50, 440, 350", ";ForcePlacement;", QRect(100, 120, 300, 200)},
    {"ForceSize", "40, 50, 440, 350", ";ForceSize;", QRect(40, 50, 300, 200)},
    {"ForceSizeOffScreen", "5000, 50, 5400, 350", ";ForceSize;", QRect(5, 5, 300, 200)},
};

// A rectangle found off the primary screen is moved to (5, 5) with its size kept. A right edge at
// 10 counts as off screen, while one at 21 is kept. ForcePlacement takes the default rectangle
// outright. ForceSize keeps the stored place with the default size, still pulled in when off
// screen.
TEST(WindowUtils, StoredRectangleIsRestoredAdjustedAndWrittenBack) {
    for (const PlacementCase& c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Placement") + c.name;
        // The stored value must exist before setup reads it.
        ASSERT_TRUE(WriteRegistryString("Windows", name + "_WindowPos", c.stored));
        Managed w;
        w.Setup(100, 120, 300, 200, name, c.flags);
        EXPECT_EQ(w.Geometry(), c.expected);
        const QRect& e = c.expected;
        // Whatever the adjustment, the resulting rectangle is written back, with right = left +
        // width and bottom = top + height.
        EXPECT_EQ(StoredPos(name), std::to_string(e.left()) + ", " + std::to_string(e.top()) +
                                       ", " + std::to_string(e.left() + e.width()) + ", " +
                                       std::to_string(e.top() + e.height()));
    }
}

// A window opened for the first time does not cover one already shown: it takes the first free
// place on the primary monitor; a window too big for the monitor is made to fit and moved in.
TEST(WindowUtils, FirstPlacementAvoidsShownWindowsAndWindowsFitTheMonitor) {
    Managed first;
    first.Setup(0, 0, 600, 400, "LayoutFirst", "");
    Managed second;
    second.Setup(0, 0, 500, 300, "LayoutSecond", "");
    // Frame geometry includes the window decorations, so the no-overlap check covers them too.
    const QRect a = first.widget->frameGeometry();
    const QRect b = second.widget->frameGeometry();
    EXPECT_EQ(first.Geometry(), QRect(0, 0, 600, 400));
    EXPECT_FALSE(a.intersects(b)) << b.x() << "," << b.y();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(b));

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 200 pixels taller than the available height, so it cannot fit unless shrunk.
    ASSERT_TRUE(WriteRegistryRect("Windows", "TooTall_WindowPos", 100, 300, 800,
                                  300 + screen.height() + 200));
    Managed tall;
    tall.Setup(100, 120, 300, 200, "TooTall", "");
    EXPECT_TRUE(screen.contains(tall.widget->geometry())) << tall.Geometry().height();
    // Only the height is reduced; the width stays 800 - 100 = 700.
    EXPECT_EQ(tall.Geometry().width(), 700);
}

TEST(WindowUtils, WindowStoredOnTheSecondScreenComesBackOnThePrimary) {
    // Only the primary screen is looked at, so a window left on the subject screen returns.
    const CRect second = CQvScreenAndMonitors().GetMonitorRect(1);
    const CRect first = CQvScreenAndMonitors().GetMonitorRect(0);
    const std::string name = "LeftOnSecondScreen";
    // With a single screen, both rectangles are the same, so a place just right of the first
    // screen stands in for the second.
    const int left = second == first ? first.right + 100 : second.left + 100;
    ASSERT_TRUE(WriteRegistryRect("Windows", name + "_WindowPos", left, second.top + 100,
                                  left + 640, second.top + 580));
    Managed w;
    w.Setup(100, 120, 300, 200, name, "");
    // Moved to 5 pixels inside the first screen, keeping the stored size: 640 wide and 580 - 100 =
    // 480 high.
    EXPECT_EQ(w.Geometry(), QRect(first.left + 5, first.top + 5, 640, 480));
}

TEST(WindowUtils, DamagedStoredPositionAndWrongArgumentsAreAssertionsWithDefaults) {
    ASSERT_TRUE(WriteRegistryString("Windows", "Damaged_WindowPos", "12, 34, oops"));
    auto before = GetAssertionCount();
    Managed damaged;
    damaged.Setup(100, 120, 300, 200, "Damaged", "");
    // An unreadable stored rectangle raises one assertion, and the default is used and written
    // back.
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_EQ(damaged.Geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(StoredPos("Damaged"), "100, 120, 400, 320");

    before = GetAssertionCount();
    Managed noSemicolon;
    // A flag string without a leading semicolon raises one assertion, yet the window is still set
    // up and shown.
    noSemicolon.Setup(10, 10, 100, 100, "NoSemicolon", "Popup;");
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_TRUE(noSemicolon.widget->isVisible());

    before = GetAssertionCount();
    CQvWindowUtilsEx orphan;
    orphan.SetupWindow(10, 10, 100, 100, "", "", nullptr, nullptr, "");
    // Existing comment applies; the orphan has no widget to act on.
    EXPECT_EQ(GetAssertionCount(), before + 2); // empty name and no window; nothing else happens
}

struct ShowCase {
    int stored; // -1: nothing stored
    const char* flags;
    bool shown;
};

TEST(WindowUtils, ShowStateFollowsStoredValueAndFlags) {
    // ForceShow wins over NoShow in either order. NoShowing is not the word NoShow, so only the
    // stored 0 hides that window.
    const ShowCase cases[] = {
        {-1, "", true},
        {0, "", false},
        {1, "", true},
        {1, ";NoShow;", false},
        {0, ";ForceShow;", true},
        {1, ";NoShow;ForceShow;", true},
        {0, ";ForceShow;NoShow;", true},
        {0, ";Popup;NoShowing;", false},
    };
    int index = 0;
    for (const ShowCase& c : cases) {
        const std::string name = "ShowCase" + std::to_string(index++);
        SCOPED_TRACE(name);
        // A stored value of -1 means nothing is written, so the window sees no stored show state.
        if (c.stored >= 0) {
            ASSERT_TRUE(WriteRegistryInt("Windows", name + "_WindowShow", c.stored));
        }
        Managed w;
        w.Setup(10, 10, 200, 100, name, c.flags);
        EXPECT_EQ(w.widget->isVisible(), c.shown);
        EXPECT_EQ(w.utils.IsHidden(), !c.shown);
        // The stored value always follows the outcome, not the input.
        EXPECT_EQ(StoredShow(name), c.shown ? 1 : 0);
    }
}

TEST(WindowUtils, TimeForRenderingEveryNthCall) {
    CQvWindowUtilsEx utils;
    std::vector<bool> answers;
    for (int i = 0; i < 33; ++i)
        answers.push_back(utils.TimeForRendering());
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(answers[i], i % 16 == 0) << "call " << i;

    CQvWindowUtilsEx three;
    three.SetDrawSkipModule(3);
    std::vector<bool> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(three.TimeForRendering());
    EXPECT_EQ(seven, (std::vector<bool>{true, false, false, true, false, false, true}));

    const auto before = GetAssertionCount();
    // A count of 0 is refused with one assertion and the count becomes 1, so every call renders.
    three.SetDrawSkipModule(0);
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_EQ(three.GetDrawSkipModule(), 1);
}

TEST(WindowUtils, SetShowStoresTheChoiceAndMovesNothing) {
    Managed w;
    w.Setup(30, 40, 250, 150, "ShowHide", "");
    w.utils.SetShow(false);
    EXPECT_FALSE(w.widget->isVisible());
    EXPECT_TRUE(w.utils.IsHidden());
    EXPECT_EQ(StoredShow("ShowHide"), 0);
    w.utils.SetShow(true);
    EXPECT_TRUE(w.widget->isVisible());
    EXPECT_EQ(StoredShow("ShowHide"), 1);
    // Showing and hiding leave the geometry untouched.
    EXPECT_EQ(w.Geometry(), QRect(30, 40, 250, 150));
}

TEST(WindowUtils, SetShowFromAWorkerThreadReachesTheWindowOnTheGuiThread) {
    Managed w;
    w.Setup(30, 40, 250, 150, "ShowFromWorker", "");
    std::thread worker([&] { w.utils.SetShow(false); });
    worker.join();
    // Stored and flagged at once; the widget itself changes when the GUI thread gets to it.
    EXPECT_EQ(StoredShow("ShowFromWorker"), 0);
    EXPECT_TRUE(w.utils.IsHidden());
    QApplication::processEvents();
    EXPECT_FALSE(w.widget->isVisible());
}

TEST(WindowUtils, SaveCurrentWindowPosStoresTheNormalRectangle) {
    Managed w;
    w.Setup(30, 40, 250, 150, "Moved", "");
    w.widget->setGeometry(60, 70, 320, 240);
    w.utils.SaveCurrentWindowPos();
    // 60 + 320 = 380 and 70 + 240 = 310.
    EXPECT_EQ(StoredPos("Moved"), "60, 70, 380, 310");

    // A restart brings it back where it was left.
    Managed again;
    again.Setup(30, 40, 250, 150, "Moved", "");
    EXPECT_EQ(again.Geometry(), QRect(60, 70, 320, 240));
}

TEST(WindowUtils, KeepOnFirstMonitorPullsTheProposalBackOnlyWhenTheWindowIsOutside) {
    Managed w;
    w.Setup(30, 40, 200, 100, "Dragged", ";ForcePlacement;");
    const CRect monitor = w.utils.GetMonitors().GetMonitorRect(0);

    // Wholly inside: the proposal passes unchanged even where it leaves the screen.
    CRect proposed{monitor.right - 50, 40, monitor.right + 150, 140};
    // The decision rests on where the window is now, not on the proposal, so an outward proposal
    // for a window still inside passes unchanged.
    w.utils.KeepOnFirstMonitor(proposed);
    EXPECT_EQ(proposed, (CRect{monitor.right - 50, 40, monitor.right + 150, 140}));

    // Partly outside: the next proposal is pulled back, keeping its size.
    w.widget->setGeometry(monitor.right - 50, 40, 200, 100);
    w.utils.KeepOnFirstMonitor(proposed);
    // Pulled back so its right edge meets the monitor's, keeping the 200 width and the top.
    EXPECT_EQ(proposed, (CRect{monitor.right - 200, 40, monitor.right, 140}));

    w.widget->setGeometry(-20, -30, 200, 100);
    CRect upLeft{-25, -35, 175, 65};
    w.utils.KeepOnFirstMonitor(upLeft);
    // Past the top-left corner, both left and top are moved onto the monitor's corner, keeping the
    // 200 x 100 size.
    EXPECT_EQ(upLeft, (CRect{monitor.left, monitor.top, monitor.left + 200, monitor.top + 100}));
}

TEST(WindowUtils, FlagWordsCountOnlyBetweenSemicolons) {
    // A flag counts only as a whole word with a semicolon on each side, matched with its exact
    // case.
    EXPECT_TRUE(CQvWindowUtilsEx::HasFlag(";Popup;SizeBox;", "Popup"));
    EXPECT_TRUE(CQvWindowUtilsEx::HasFlag(";Popup;SizeBox;", "SizeBox"));
    EXPECT_FALSE(CQvWindowUtilsEx::HasFlag(";Popup;SizeBox", "SizeBox"));
    EXPECT_FALSE(CQvWindowUtilsEx::HasFlag(";popup;", "Popup"));
    EXPECT_FALSE(CQvWindowUtilsEx::HasFlag(";NoShowing;", "NoShow"));
    EXPECT_FALSE(CQvWindowUtilsEx::HasFlag("", "Popup"));
}

TEST(WindowUtils, MenuBackgroundColoursTheFramesMenuBarOnce) {
    QMainWindow frame;
    frame.menuBar()->addMenu("File");
    CQvWindowUtilsEx utils;
    utils.SetMenuBackground(&frame, ColorF(0xFFFFE6));
    // The colour is set through the menu bar's style sheet as a lowercase hex value.
    EXPECT_TRUE(frame.menuBar()->styleSheet().contains("#ffffe6"));
    const auto before = GetAssertionCount();
    utils.SetMenuBackground(&frame, ColorF(0x000000));
    // A second call on the same frame raises one assertion.
    EXPECT_EQ(GetAssertionCount(), before + 1);
}

} // namespace
