/*
 * These tests cover CQvRichEditWindow in its two placements. A ";Popup;" window sits in a
 * container window whose geometry and shown state are stored under the window's name and restored
 * on the next construction. An ";Embedded;" window sits directly in its parent and stores nothing.
 * Further tests check that inserted text takes the window's current bold and colour settings, that
 * colour fractions round to channel values, and that scrolling reaches the last page. Calls made
 * from a worker thread take effect, in order, once the GUI thread processes events.
 */
#include "foundation/qvregistry.h"
#include "windowing/qvricheditwindow.h"

#include "windowingtesthelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <string>
#include <thread>

namespace {

// The cursor is placed one character into the match because QTextCursor::charFormat gives the
// format of the character before the cursor; at the match start it would give the preceding
// character's format.
QTextCharFormat FormatOf(CQvRichEditWindow& window, const QString& text) {
    QTextCursor found = window.document()->find(text);
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function that returns a
    // value.
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(window.document());
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(RichEditWindow, AWindowOfItsOwnLivesInAContainerThatRemembersItsState) {
    {
        // The three colour fractions 1, 1 and 230/255 give the base colour (255, 255, 230) checked
        // below.
        CQvRichEditWindow window(40, 50, 500, 300, "RichPopup", 1.0f, 1.0f, 230.0f / 255.0f, 1.0f,
                                 nullptr, nullptr, ";Popup;SizeBox;");
        CQvWindow* container = window.GetContainer();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(window.parentWidget(), container);
        EXPECT_EQ(container->geometry(), QRect(40, 50, 500, 300));
        EXPECT_EQ(window.geometry(), QRect(0, 0, 500, 300));
        EXPECT_EQ(container->windowTitle(), "RichPopup");
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.palette().color(QPalette::Base), QColor(255, 255, 230));

        // The window follows its container's size and keeps its own origin at 0,0.
        container->resize(600, 320);
        EXPECT_EQ(window.geometry(), QRect(0, 0, 600, 320));
        container->close();
        EXPECT_FALSE(window.isVisible());
    }
    // After a restart the closed window stays closed until shown.
    CQvRichEditWindow again(40, 50, 500, 300, "RichPopup", 1.0f, 1.0f, 1.0f, 1.0f, nullptr, nullptr,
                            ";Popup;SizeBox;");
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(again.GetContainer()->geometry(), QRect(40, 50, 600, 320));
    again.SetShow(true);
    EXPECT_TRUE(again.isVisible());
    // SetShow stores 1 under "<name>_WindowShow" in the Windows section.
    EXPECT_EQ(ReadRegistryInt("Windows", "RichPopup_WindowShow", -1), 1);
}

TEST(RichEditWindow, AnEmbeddedWindowFillsItsParentOnlyAtCreation) {
    CWnd parent;
    parent.setGeometry(100, 100, 500, 400);
    parent.show();
    // The window is asked for 600x400 but fills the 500x400 parent, and a later resize of the
    // parent leaves it at that size.
    auto* window = new CQvRichEditWindow(100, 100, 600, 400, "Experimenter Screen", 1.0f, 1.0f,
                                         1.0f, 1.0f, nullptr, &parent,
                                         ";Embedded;"); // owned by the parent
    EXPECT_EQ(window->GetContainer(), nullptr);
    EXPECT_EQ(window->parentWidget(), &parent);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 500, 400));
    EXPECT_TRUE(window->isVisible());
    parent.resize(700, 500);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 500, 400));

    // Shown and hidden directly; nothing stored for it.
    window->SetShow(false);
    EXPECT_FALSE(window->isVisible());
    window->SetShow(true);
    EXPECT_TRUE(window->isVisible());
    // -1 is the default returned when the key is absent, so showing an embedded window stored
    // nothing.
    EXPECT_EQ(ReadRegistryInt("Windows", "Experimenter Screen_WindowShow", -1), -1);
}

TEST(RichEditWindow, InsertedTextCarriesTheWindowsCharacterFormat) {
    CQvRichEditWindow window(10, 10, 400, 200, "RichFormat", 1.0f, 1.0f, 1.0f, 1.0f, nullptr,
                             nullptr, ";Popup;");
    // SetText writes "middle" in the window's starting format: Consolas, light weight.
    window.SetText("middle");
    window.SetBold(true);
    window.SetTextColour(ColorF(0x008000));
    window.AppendText(" end");
    window.SetBold(false);
    // Bold was switched off again but the green stays, so "start " is light green while " end" is
    // bold green.
    window.PrependText("start ");
    EXPECT_EQ(window.document()->toPlainText(), "start middle end");

    const QTextCharFormat plain = FormatOf(window, "middle");
    EXPECT_EQ(plain.fontFamilies().toStringList().value(0), "Consolas");
    EXPECT_EQ(plain.fontWeight(), QFont::Light);
    EXPECT_EQ(FormatOf(window, "end").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(window, "end").foreground().color(), QColor(0, 128, 0));
    EXPECT_EQ(FormatOf(window, "start").fontWeight(), QFont::Light);
    EXPECT_EQ(FormatOf(window, "start").foreground().color(), QColor(0, 128, 0));

    // SetText replaces everything, including the earlier formatted runs.
    window.SetText("replaced");
    EXPECT_EQ(window.document()->toPlainText(), "replaced");
    window.ClearText();
    EXPECT_TRUE(window.document()->isEmpty());
}

TEST(RichEditWindow, ColourFractionsRoundToTheNearestChannelValue) {
    const struct {
        float fraction;
        int channel;
    } cases[] = {{0.0f, 0},  {1.0f, 255}, {0.5f, 128},
                 {0.2f, 51}, {0.9f, 229}, {230.0f / 255.0f, 230},
                 {-0.1f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CQvRichEditWindow::ChannelOf(c.fraction), c.channel) << c.fraction;
}

TEST(RichEditWindow, ScrollToEndShowsTheLastPage) {
    CQvRichEditWindow window(10, 10, 400, 200, "RichScroll", 1.0f, 1.0f, 1.0f, 1.0f, nullptr,
                             nullptr, ";Popup;");
    // Appending does not scroll: after layout, the scroll bar must still be at 0.
    for (int i = 0; i < 100; ++i)
        window.AppendText("line " + std::to_string(i) + "\n");
    // Lets the layout settle so that CountVisibleLines and the scroll range are set.
    QApplication::processEvents();
    const int visible = window.CountVisibleLines();
    EXPECT_GT(visible, 3);
    EXPECT_LT(visible, 30);
    EXPECT_EQ(window.verticalScrollBar()->value(), 0);

    window.ScrollToEnd();
    EXPECT_EQ(window.verticalScrollBar()->value(), window.verticalScrollBar()->maximum());
    EXPECT_GT(window.verticalScrollBar()->maximum(), 0);
    // The page may now start with a line cut at the top, which does not count.
    EXPECT_NEAR(window.CountVisibleLines(), visible, 1);
    // Dark ink in a grab of the viewport shows that text is drawn at the scrolled position.
    const QRect ink = InkBox(window.viewport()->grab().toImage(), IsDark);
    EXPECT_FALSE(ink.isEmpty()); // the last lines are on screen
}

TEST(RichEditWindow, TextFromAWorkerThreadArrivesInOrder) {
    CQvRichEditWindow window(10, 10, 400, 200, "RichWorker", 1.0f, 1.0f, 1.0f, 1.0f, nullptr,
                             nullptr, ";Popup;");
    window.SetText("old");
    // None of these calls is made on the GUI thread; they must reach the window in the order made,
    // including SetShow(false).
    std::thread worker([&] {
        window.ClearText();
        window.AppendText("one ");
        window.SetBold(true);
        window.AppendText("two");
        window.PrependText("zero ");
        window.SetShow(false);
    });
    worker.join();
    // Applies the calls from the worker before the checks.
    QApplication::processEvents();
    EXPECT_EQ(window.document()->toPlainText(), "zero one two");
    EXPECT_EQ(FormatOf(window, "two").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(window, "one").fontWeight(), QFont::Light);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
