/*
 * Tests the Qt log windows made by CreateQvLogger. Each test gets a fresh pair of windows from the
 * fixture: a log window that writes into a temporary folder and an info window that writes no
 * file. Lines are written through the logging macros from worker threads. The test then spins the
 * GUI event loop until the text view holds the expected blocks, and checks their text and colour,
 * the log file's content, visibility and how the view scrolls.
 */
#include "componentstestsupport.h"

#include "components/qvlogwindow.h"
#include "foundation/qvlog.h"
#include "support/tempfolder.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

class LogWindowTest : public ::testing::Test {
protected:
    // Both windows are created before every test. Only the log window gets a folder path, so only
    // it gets a file path. The first flag is true for both, so both start visible.
    void SetUp() override {
        InstallComponentsOnce();
        m_Log = CreateQvLogger({0, 0}, {600, 400}, "Log Window for Debugging",
                               ColorF(240 / 255.0f, 1.0f, 1.0f), nullptr, nullptr, m_Folder.Path(),
                               "", true, true, ";Popup;SizeBox;");
        m_Info = CreateQvLogger({0, 0}, {600, 400}, "Info Window", ColorF(240 / 255.0f, 1.0f, 1.0f),
                                nullptr, nullptr, "", "", true, false, ";Popup;SizeBox;");
    }
    // The info window is reset first and the log window second. Both go before the members' own
    // destruction removes the temporary folder.
    void TearDown() override {
        m_Info.reset();
        m_Log.reset();
    }
    // Returns null when the logger is not the Qt window class; callers assert on that.
    CQvLogWindow* Window(const std::unique_ptr<CQvLoggerWindow>& logger) {
        return dynamic_cast<CQvLogWindow*>(logger.get());
    }
    // Empty blocks are skipped, because a QTextDocument always holds at least one block and a
    // trailing "\n" leaves an empty last one. Without this, the counts below would be off by one.
    static std::vector<QTextBlock> Blocks(CQvLogWindow* window) {
        std::vector<QTextBlock> blocks;
        for (QTextBlock b = window->GetTextView()->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                blocks.push_back(b);
        return blocks;
    }

    TempFolder m_Folder;
    std::unique_ptr<CQvLoggerWindow> m_Log;
    std::unique_ptr<CQvLoggerWindow> m_Info;
};

// Four worker threads write coloured lines at once; every line reaches its window in its colour
// and in each thread's order, and the log window's file holds them all.
TEST_F(LogWindowTest, LinesFromWorkerThreadsArriveInTheirColours) {
    CQvLogWindow* log = Window(m_Log);
    CQvLogWindow* info = Window(m_Info);
    ASSERT_NE(log, nullptr) << "the Qt logger must be installed";
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(log->GetFilePath().empty());
    EXPECT_TRUE(info->GetFilePath().empty()) << "the info window writes no file";

    // Threads 0 to 2 write to the log window and thread 3 writes to the info window. This is why
    // the wait below expects 3·kLines and kLines blocks.
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                switch (t) {
                case 0:
                    LW("t0 line %d\n", i);
                    break;
                case 1:
                    LWB("t1 line %d\n", i);
                    break;
                case 2:
                    LWRG(false, "t2 line %d\n", i);
                    break;
                default:
                    IWG("t3 line %d\n", i);
                    break;
                }
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // Appended lines show only after the GUI thread handles them, so the test polls the event loop
    // rather than checking at once.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Blocks(log).size() == 3 * kLines && Blocks(info).size() == kLines; }));

    // Indexed by writer thread: t0 default, t1 blue, t2 red, t3 green.
    const EQvTextColour colours[] = {EQvTextColour::Default, EQvTextColour::Blue,
                                     EQvTextColour::Red, EQvTextColour::Green};
    int next[kThreads] = {0, 0, 0, 0};
    for (CQvLogWindow* window : {log, info}) {
        for (const QTextBlock& block : Blocks(window)) {
            const QString text = block.text();
            const int t = text.mid(1, 1).toInt();
            ASSERT_EQ(text, QStringLiteral("t%1 line %2").arg(t).arg(next[t]));
            ++next[t];
            // The colour is read from the block's first fragment, so each line must carry a single
            // colour from its start.
            const QColor colour = block.begin().fragment().charFormat().foreground().color();
            EXPECT_EQ(colour, CQvLogWindow::TextColour(colours[t])) << text.toStdString();
        }
    }

    // The whole file is read, then sampled at i = 0, 99, 198, 297, 396 and 495 for each of the
    // three logged threads.
    std::ifstream file(log->GetFilePath());
    std::stringstream content;
    content << file.rdbuf();
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < kLines; i += 99)
            EXPECT_NE(
                content.str().find("t" + std::to_string(t) + " line " + std::to_string(i) + "\n"),
                std::string::npos);
    EXPECT_EQ(content.str().find("t3 line"), std::string::npos) << "info lines are not logged";
}

// A writer never waits for the GUI thread: here the GUI thread is itself waiting for the writer,
// which could not finish if appending needed a round trip through the event loop.
TEST_F(LogWindowTest, AppendingNeverWaitsForTheGuiThread) {
    // The GUI thread blocks on the future without processing events. If appending waited on the
    // event loop, the writer would never set the promise and the test would hang.
    std::promise<void> done;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            LW("busy %d\n", i);
        done.set_value();
    });
    done.get_future().wait(); // the event loop does not run meanwhile
    writer.join();
    CQvLogWindow* log = Window(m_Log);
    // With no events processed yet, none of the 2000 lines may be in the view.
    EXPECT_TRUE(Blocks(log).empty()) << "nothing is shown before the GUI thread runs";
    ASSERT_TRUE(ProcessEventsUntil([&] { return Blocks(log).size() == 2000; }));
    EXPECT_EQ(Blocks(log).back().text(), QStringLiteral("busy 1999"));
}

// What the experimenter sees: a red error line is drawn red, a text without "\n" continues the
// line, and the first flag false starts the window hidden until SetShow.
TEST_F(LogWindowTest, ShowsColouredTextAndStartsHiddenWithoutTheFirstFlag) {
    CQvLogWindow* info = Window(m_Info);
    // Two writes without a newline in between must join into one block, "Stimulus Counter = 3".
    IW("Stimulus ");
    IW("Counter = 3\n");
    IWR("Error: missing picture\n");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Blocks(info).size() == 2; }));
    EXPECT_EQ(Blocks(info)[0].text(), QStringLiteral("Stimulus Counter = 3"));
    EXPECT_TRUE(info->isVisible());
    const QImage shot = info->grab().toImage();
    // A pixel counts only if it is near the red text colour and also has a strong red channel.
    const QRect red = InkBox(shot, [](QRgb p) {
        return Near(p, CQvLogWindow::TextColour(EQvTextColour::Red), 60) && qRed(p) > 150;
    });
    EXPECT_FALSE(red.isEmpty()) << "the error line is drawn in red";

    // Both flags are false here, so this window starts hidden and writes no file.
    auto hidden = CreateQvLogger({0, 0}, {300, 200}, "Quiet Log", ColorF(0xFFFFFF), nullptr,
                                 nullptr, "", "", false, false, ";Popup;SizeBox;");
    auto* window = dynamic_cast<CQvLogWindow*>(hidden.get());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // SetShow is called from a worker thread; the window becomes visible only once the event loop
    // runs, hence the wait.
    std::thread([&] { hidden->SetShow(true); }).join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return window->isVisible(); }));
}
} // namespace

// The info window keeps its newest line in sight, also for lines written before it was laid
// out; a user who scrolls up keeps the place, and scrolling to the end follows again.
TEST_F(LogWindowTest, TheViewFollowsNewLinesUnlessScrolledUp) {
    CQvLogWindow* info = Window(m_Info);
    ASSERT_NE(info, nullptr);
    // Runs the event loop for a fixed time. The condition is only the clock, so its result is
    // ignored.
    const auto Pump = [](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ProcessEventsUntil([&] { return std::chrono::steady_clock::now() > end; });
    };
    // Hiding the window while 300 lines are appended means they arrive before the view is laid
    // out. Following must then still land on the end once it is shown.
    info->hide();
    for (int k = 0; k < 300; ++k)
        info->AppendText(EQvTextColour::Red, "line " + std::to_string(k) + "\n");
    info->show();
    QScrollBar* bar = info->GetTextView()->verticalScrollBar();
    // The scroll bar has no range until the shown view is laid out.
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0; }));
    Pump(100);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Paging up leaves the bottom, which must turn following off and keep the place through 50 new
    // lines.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    Pump(50);
    const int place = bar->value();
    EXPECT_LT(place, bar->maximum());
    EXPECT_FALSE(info->IsFollowingNewLines());
    for (int k = 0; k < 50; ++k)
        info->AppendText(EQvTextColour::Default, "more\n");
    Pump(100);
    EXPECT_EQ(bar->value(), place);

    // Going back to the maximum turns following on again, so the 50 newest lines keep the bar at
    // the end.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    Pump(50);
    EXPECT_TRUE(info->IsFollowingNewLines());
    for (int k = 0; k < 50; ++k)
        info->AppendText(EQvTextColour::Default, "newest\n");
    Pump(100);
    EXPECT_EQ(bar->value(), bar->maximum());
}
