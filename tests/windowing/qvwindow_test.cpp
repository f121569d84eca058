/*
 * Tests for CQvWindow, a window built from a default rectangle, a name, an optional parent CWnd
 * and a flag string such as ";Popup;SizeBox;". Its place and show state are kept under the
 * "Windows" registry section, keyed by that name. The tests cover hiding on close and staying
 * hidden after a restart, fixed or resizable size, storing the position and telling the parent of
 * a move, pulling a dragged window back onto the first monitor, a client widget following the
 * window's size, and embedding as a bordered child.
 */
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "windowing/qvwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>

#include <memory>
#include <string>
#include <vector>

namespace {

// A parent window that records the messages it receives.
class CRecordingWnd : public CWnd {
public:
    // Records every message in arrival order and answers 0 to each.
    LRESULT WindowProc(unsigned message, WPARAM, LPARAM) override {
        messages.push_back(message);
        return 0;
    }
    std::vector<unsigned> messages;
};

TEST(PlainWindow, ClosingAPopupHidesItAndItStaysHiddenAfterARestart) {
    CRecordingWnd parent;
    {
        CQvWindow window(50, 60, 320, 200, "ClosedPopup", nullptr, &parent, nullptr,
                         ";Popup;SizeBox;");
        EXPECT_TRUE(window.isWindow());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.windowTitle(), "ClosedPopup");
        EXPECT_EQ(window.geometry(), QRect(50, 60, 320, 200));
        ClearTraceLines();
        // close() returns false because the close is refused and the window only hides.
        EXPECT_FALSE(window.close()); // the close is turned into a hide
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(window.IsHidden());
        // The hide writes a trace line; earlier lines were cleared so only this close counts.
        EXPECT_TRUE(TraceContains("Hurra!"));
    }
    // Once the window is gone, 0 is stored as its show state, and the next window with the same
    // name opens hidden until SetShow(true).
    EXPECT_EQ(ReadRegistryInt("Windows", "ClosedPopup_WindowShow", -1), 0);
    CQvWindow again(50, 60, 320, 200, "ClosedPopup", nullptr, &parent, nullptr, ";Popup;SizeBox;");
    EXPECT_FALSE(again.isVisible());
    again.SetShow(true);
    EXPECT_TRUE(again.isVisible());
}

TEST(PlainWindow, PopupWithoutSizeBoxHasAFixedSizeAndWithOneCanBeResized) {
    CQvWindow fixed(10, 10, 300, 200, "FixedPopup", nullptr, nullptr, nullptr, ";Popup;");
    // Without SizeBox, minimum and maximum size are both the given size, so it cannot be resized.
    EXPECT_EQ(fixed.minimumSize(), QSize(300, 200));
    EXPECT_EQ(fixed.maximumSize(), QSize(300, 200));
    // Beside the first: a new window is not placed over one already shown.
    CQvWindow sizable(400, 10, 300, 200, "SizablePopup", nullptr, nullptr, nullptr,
                      ";Popup;SizeBox;");
    sizable.resize(400, 250);
    EXPECT_EQ(sizable.size(), QSize(400, 250));
    // Stored as left, top, right, bottom: 400 + 400 = 800 and 10 + 250 = 260.
    EXPECT_EQ(ReadRegistryString("Windows", "SizablePopup_WindowPos", ""), "400, 10, 800, 260");
}

TEST(PlainWindow, MovingStoresThePositionAndTellsTheParent) {
    CRecordingWnd parent;
    CQvWindow window(20, 30, 200, 100, "MovedPopup", nullptr, &parent, nullptr, ";Popup;");
    // Lets pending events from creation pass first, so the cleared list holds only messages caused
    // by the move.
    QApplication::processEvents();
    parent.messages.clear();
    window.setGeometry(70, 90, 200, 100);
    QApplication::processEvents();
    // 70 + 200 = 270 and 90 + 100 = 190.
    EXPECT_EQ(ReadRegistryString("Windows", "MovedPopup_WindowPos", ""), "70, 90, 270, 190");
    EXPECT_NE(std::find(parent.messages.begin(), parent.messages.end(), kMsgWindowMoved),
              parent.messages.end());
}

TEST(PlainWindow, AWindowDraggedOffTheFirstScreenIsPulledBack) {
    CQvWindow window(20, 30, 200, 100, "DraggedPopup", nullptr, nullptr, nullptr, ";Popup;");
    const CRect first = window.GetMonitors().GetMonitorRect(0);
    // A window wholly on the first monitor is left alone and the call answers false.
    EXPECT_FALSE(window.KeepDraggedWindowOnFirstMonitor());
    EXPECT_EQ(window.geometry(), QRect(20, 30, 200, 100));

    window.setGeometry(first.right - 50, 30, 200, 100); // where a drag to the right left it
    EXPECT_TRUE(window.KeepDraggedWindowOnFirstMonitor());
    // Moved left until its right edge meets the monitor's right edge, keeping the width of 200.
    EXPECT_EQ(window.geometry(), QRect(first.right - 200, 30, 200, 100));
    QApplication::processEvents();
    EXPECT_EQ(ReadRegistryString("Windows", "DraggedPopup_WindowPos", ""),
              std::to_string(first.right - 200) + ", 30, " + std::to_string(first.right) + ", 130");
}

TEST(PlainWindow, ClientFillsTheClientAreaAndFollowsResizes) {
    CQvWindow window(20, 30, 300, 200, "WithClient", nullptr, nullptr, nullptr, ";Popup;SizeBox;");
    // Owned by the window, which deletes it.
    auto* client = new QWidget(&window); // owned by the window
    window.SetClientWindow(client);
    EXPECT_EQ(client->geometry(), QRect(0, 0, 300, 200));
    window.resize(360, 240);
    EXPECT_EQ(client->geometry(), QRect(0, 0, 360, 240));
}

TEST(PlainWindow, EmbeddedWindowIsABorderedChildAtItsDefaultPlace) {
    CRecordingWnd parent;
    parent.resize(640, 480);
    // A stored position is written first to show that an embedded window ignores it.
    ASSERT_TRUE(WriteRegistryString("Windows", "EmbeddedPlain_WindowPos", "300, 300, 310, 310"));
    auto* window = new CQvWindow(15, 25, 200, 120, "EmbeddedPlain", nullptr, &parent, nullptr,
                                 ";Embedded;"); // owned by the parent
    EXPECT_FALSE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &parent);
    EXPECT_EQ(window->geometry(), QRect(15, 25, 200, 120)); // stored place ignored
    // The client area sits inside a 1-pixel border: 200 - 2 = 198 and 120 - 2 = 118.
    EXPECT_EQ(window->ClientRect(), QRect(1, 1, 198, 118));
    EXPECT_FALSE(window->IsHidden());
}

} // namespace
