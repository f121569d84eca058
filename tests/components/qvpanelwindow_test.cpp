/*
 * Tests the Qt settings panel made by CreateQvSuperWindowEx and the controls added to it: spin
 * buttons, statics and the mouse messages the panel sends. Each panel reports to a CRecordingWnd
 * notify window, which keeps every message it is sent. Its onMessage hook can answer like a real
 * notify window, as the low-pass spin test does with SetSpinTextValue. Tests click and drag with
 * QTest, or call setters from worker threads. They then wait on the event loop and compare values,
 * display text, geometry and grabbed pixels.
 */
#include "componentstestsupport.h"

#include "components/qvpanelwindow.h"
#include "components/qvqtspinbutton.h"

#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Light yellow, used both as the panel background and as each spin button's background.
const ColorF kPanel(0xFFFFE0);

class PanelWindowTest : public ::testing::Test {
protected:
    // The panel is 208 by 440 and reports to m_Notify. A failed creation stops the test before any
    // control is added.
    void SetUp() override {
        InstallComponentsOnce();
        m_Panel = CreateQvSuperWindowEx({100, 100}, {208, 440}, kPanel, "Settings", "Settings",
                                        nullptr, nullptr, &m_Notify, ";Popup;ForceSize;");
        ASSERT_TRUE(m_Panel);
    }
    // Declared before m_Panel, so it is destroyed after the panel that holds its address.
    CRecordingWnd m_Notify;
    std::unique_ptr<CQvSuperWindow> m_Panel;
};

// The low-pass button steps through the index 0 to 10 while it shows the weight 0.00 to 0.99,
// because its notify window answers every change with SetSpinTextValue.
TEST_F(PanelWindowTest, SpinButtonStepsIndexWhileShowingWeight) {
    // Eleven weights, one for each spin index 0 to 10.
    const double weights[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.92, 0.94, 0.96, 0.98, 0.99};
    CQvSpinButton* spin =
        m_Panel->AddSpinButton(11, "Lowpass Weight", 0, 10, 1, 0, 2, "", ColorF(0x000000), kPanel,
                               {5, 247}, {120, 16}, {65, 16});
    ASSERT_EQ(m_Panel->GetControlPointer(11), static_cast<void*>(spin));
    spin->SetSpinTextValue(weights[0]);
    // On each spin change, lParam carries the button itself and its index picks the text shown.
    // For example, index 6 shows weights[6] as "0.92".
    m_Notify.onMessage = [&](const CRecordingWnd::TMessage& m) {
        if (m.message != kMsgSpinChanged)
            return;
        auto* changed = reinterpret_cast<CQvSpinButton*>(m.lParam);
        changed->SetSpinTextValue(weights[static_cast<int>(changed->GetSpinValue())]);
    };
    auto* widget = dynamic_cast<CQvQtSpinButton*>(spin);
    ASSERT_NE(widget, nullptr);
    // A quarter of the widget height above the arrow area's centre hits the up arrow; four pixels
    // below the centre, further down, hits the down arrow.
    const QPoint up = widget->ArrowRect().center() - QPoint(0, widget->height() / 4);
    QImage before = widget->grab().toImage();
    for (int i = 1; i <= 11; ++i) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, up);
        // The eleventh click goes past the maximum, so the index stays at 10.
        const int index = std::min(i, 10);
        EXPECT_EQ(spin->GetSpinValue(), index);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%.2f", weights[index]);
        EXPECT_EQ(spin->GetDisplayText(), expected);
        const QImage after = widget->grab().toImage();
        // The image must change on clicks 1 to 10 and stay the same on the eleventh.
        EXPECT_EQ(after != before, i <= 10) << "the shown number changes with every real step";
        before = after;
    }
    const auto changes = m_Notify.Of(kMsgSpinChanged);
    // Ten reports, carrying the control id 11 as wParam and the button pointer as lParam.
    ASSERT_EQ(changes.size(), 10u) << "the step beyond the maximum changes nothing";
    EXPECT_EQ(changes.front().wParam, 11u);
    EXPECT_EQ(changes.front().lParam, reinterpret_cast<LPARAM>(spin));

    // One step down from 10 gives index 9, shown as weights[9] = "0.98".
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->ArrowRect().center() + QPoint(0, 4));
    EXPECT_EQ(spin->GetSpinValue(), 9);
    EXPECT_EQ(spin->GetDisplayText(), "0.98");
}

TEST_F(PanelWindowTest, SpinValueSetFromAWorkerIsClampedAndShownWithUnit) {
    CQvSpinButton* spin =
        m_Panel->AddSpinButton(0, "Display Period", 0, 10000, 25, 2200, 0, "ms", ColorF(0x000000),
                               kPanel, {5, 27}, {120, 16}, {65, 16});
    EXPECT_EQ(spin->GetDisplayText(), "2200 ms");
    // 12000 is above the maximum 10000 and is clamped. The value is set from a worker thread,
    // which sends no change message.
    std::thread([&] { spin->SetSpinValue(12000); }).join();
    EXPECT_EQ(spin->GetSpinValue(), 10000);
    EXPECT_EQ(spin->GetDisplayText(), "10000 ms");
    EXPECT_TRUE(m_Notify.Of(kMsgSpinChanged).empty()) << "only the user's changes are reported";
    // An id that no control was added under gives null.
    EXPECT_EQ(m_Panel->GetControlPointer(99), nullptr);
}

// Every label and every value a button can show fits whole, and the panel grows to hold the
// buttons: the settings panel's long labels and its four-digit times with their unit.
TEST_F(PanelWindowTest, LabelsAndValuesFitWholeAndThePanelHoldsThem) {
    struct TCase {
        const char* label;
        double maximum;
        const char* unit;
    };
    // Each button starts at its maximum, so it shows its widest value, e.g. "10000 ms".
    const TCase cases[] = {{"?Sound Trig Threshold 2", 100, ""},
                           {"Picture Stimulus Size 2", 300, "%"},
                           {"Experimenter Channel", 1, ""},
                           {"Display Period", 10000, "ms"}};
    int id = 40;
    int y = 5;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto* spin = dynamic_cast<CQvQtSpinButton*>(
            m_Panel->AddSpinButton(id++, c.label, 0, c.maximum, 1, c.maximum, 0, c.unit,
                                   ColorF(0x000000), kPanel, {5, y}, {120, 16}, {65, 16}));
        ASSERT_NE(spin, nullptr);
        y += 22;
        const QFontMetrics metrics(spin->font());
        // The label must fit with at least 3 pixels to spare.
        EXPECT_LE(metrics.horizontalAdvance(c.label) + 3, spin->GetLabelWidth());
        // The value gets what is left of the widget after the label and the arrows, and must fit
        // with 4 pixels to spare.
        const int valueRoom = spin->width() - spin->GetLabelWidth() - spin->ArrowRect().width();
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(spin->GetDisplayText())) + 4,
                  valueRoom)
            << spin->GetDisplayText();
        EXPECT_LE(spin->geometry().right(), m_Panel->GetCWnd()->width());
    }
}

// The test manager's list scrolls from the presentation thread: every line moves up one line
// height and the line above the top is hidden.
TEST_F(PanelWindowTest, StaticScrolledOutOfViewIsHidden) {
    const QColor colours[] = {QColor(255, 182, 193), QColor(144, 238, 144), QColor(255, 255, 255),
                              QColor(100, 149, 237)};
    std::vector<CQvStatic*> lines;
    for (int k = 0; k < 4; ++k)
        lines.push_back(m_Panel->AddStatic(
            k, "  " + std::to_string(k + 1) + " line\n", "Consolas", 18, false, ColorF(0x000000),
            ColorF(static_cast<std::uint32_t>(colours[k].rgb() & 0xFFFFFF)), {0, 17 * k},
            {200, 17}));
    EXPECT_EQ(lines[2]->GetText(), "  3 line\n");
    std::thread([&] {
        for (int k = 0; k < 4; ++k)
            lines[static_cast<std::size_t>(k)]->VerticalScrollStatic(-17, 1 <= k && k < 1 + 50);
        lines[3]->SetBackgroundColor(ColorF(0xFFFF00));
    }).join();
    QWidget* panel = m_Panel->GetCWnd();
    auto* top = dynamic_cast<QWidget*>(lines[0]);
    auto* second = dynamic_cast<QWidget*>(lines[1]);
    ASSERT_TRUE(top && second);
    // Moves and hiding done from the worker show only after the event loop runs.
    ASSERT_TRUE(ProcessEventsUntil([&] { return top->isHidden() && second->y() == 0; }));
    EXPECT_EQ(lines[1]->GetPosition(), (CPoint{0, 0}));
    EXPECT_EQ(lines[0]->GetPosition(), (CPoint{0, -17}));
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(190, 8)), colours[1]) << "line 2 is on top now";
    EXPECT_EQ(QColor(shot.pixel(190, 8 + 17 * 2)), QColor(Qt::yellow));
    EXPECT_TRUE(InkBox(shot, [&](QRgb p) { return QColor(p) == colours[0]; }).isEmpty())
        << "the scrolled-out line is not seen";
}

// Before every mouse message the panel tells its notify window whose messages follow.
TEST_F(PanelWindowTest, MouseMessagesFollowThePanelName) {
    auto grid = CreateQvSuperWindowEx({100, 100}, {360, 101},
                                      ColorF(222 / 255.0f, 184 / 255.0f, 135 / 255.0f),
                                      "Recording_Manipulation", "Recording Manipulation", nullptr,
                                      nullptr, &m_Notify, ";Popup;ForceSize;");
    grid->AddStatic(0, "Name\n", "Consolas", 18, false, ColorF(0x000000), ColorF(0xDEB887), {0, 0},
                    {120, 17});
    QWidget* window = grid->GetCWnd();
    // The press at (130, 40) is outside the static, which covers x 0 to 119 and y 0 to 16.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(130, 40));
    QTest::mouseMove(window, QPoint(20, 5)); // over the static: it passes the mouse through
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(20, 5));

    // Only panel-name messages and mouse messages from move to left-button-up are kept; other
    // traffic is ignored.
    std::vector<CRecordingWnd::TMessage> seen;
    for (const auto& m : m_Notify.messages)
        if (m.message == kMsgPanelMouse ||
            (m.message >= kMsgMouseMove && m.message <= kMsgLButtonUp))
            seen.push_back(m);
    ASSERT_GE(seen.size(), 6u);
    // The first kept message names the panel, with wParam 0 and the panel's name as text. The
    // press follows with its position packed into lParam.
    EXPECT_EQ(seen[0].message, kMsgPanelMouse);
    EXPECT_EQ(seen[0].wParam, 0u);
    EXPECT_EQ(seen[0].text, "Recording_Manipulation");
    EXPECT_EQ(seen[1].message, kMsgLButtonDown);
    EXPECT_EQ(MouseXFromLParam(seen[1].lParam), 130);
    EXPECT_EQ(MouseYFromLParam(seen[1].lParam), 40);
    const auto& last = seen.back();
    EXPECT_EQ(last.message, kMsgLButtonUp);
    // The release too is preceded by a panel-name message.
    EXPECT_EQ(seen[seen.size() - 2].message, kMsgPanelMouse);
    EXPECT_EQ(MouseXFromLParam(last.lParam), 20);
    // A move at x = 20, over the static, must still reach the panel with the left-button flag set.
    bool draggedMove = false;
    for (const auto& m : seen)
        draggedMove |= m.message == kMsgMouseMove && m.wParam == kMouseLeftButton &&
                       MouseXFromLParam(m.lParam) == 20;
    EXPECT_TRUE(draggedMove) << "a move with the button held carries the button flag";
}
} // namespace
