/*
 * Checks the application shell by building the frame and view through
 * CZAFApp::CreateDocumentTemplate: the window's title, status bar and indicators, the About box
 * from the Help menu, and the close sequence. ViewEvents records in order every message the view
 * reports, so a test can see that kMsgEarlyShutdown arrives on close only, and before the view's
 * destruction. The last test runs the program as a separate process. It then reads the trace file
 * that process wrote to check that close, early destroy and destruction happen in that order.
 */
#include "app/cmainframe.h"
#include "app/czafapp.h"
#include "app/czafdoc.h"
#include "app/czafview.h"
#include "foundation/qvmessages.h"
#include "support/tempfolder.h"
#include "zafprocess.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Records the messages the view receives; 0 stands for the view's destruction.
struct ViewEvents {
    std::vector<unsigned> seen;
    ViewEvents() {
        // The observer captures this, so it must be cleared in the destructor before seen goes
        // away.
        CZAFView::SetMessageObserver([this](unsigned m) { seen.push_back(m); });
    }
    ~ViewEvents() { CZAFView::SetMessageObserver({}); }
    int Count(unsigned m) const {
        return static_cast<int>(std::count(seen.begin(), seen.end(), m));
    }
};

} // namespace

TEST(Shell, FrameShowsTitleStatusBarAndIndicators) {
    auto t = CZAFApp::CreateDocumentTemplate();
    ASSERT_TRUE(t.frame);
    t.frame->show();
    EXPECT_TRUE(t.frame->windowTitle().contains("ZAF"));
    EXPECT_EQ(t.frame->centralWidget(), t.view);
    QStatusBar* bar = t.frame->statusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(t.frame->GetMessagePane()->text(), "Ready");
    for (const char* name : {"CAP", "NUM", "SCRL"}) {
        auto* label = bar->findChild<QLabel*>(QString("Indicator") + name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), name);
    }
    // What a person sees: the frame renders with its status bar at the bottom.
    const QImage shot = t.frame->grab().toImage();
    EXPECT_GT(shot.height(), bar->height());
    // The status bar's bottom edge matching the frame's bottom edge shows the bar sits at the
    // bottom of the window.
    EXPECT_EQ(bar->geometry().bottom(), t.frame->rect().bottom());
}

TEST(Shell, AboutBoxOpensFromTheHelpMenu) {
    auto t = CZAFApp::CreateDocumentTemplate();
    t.frame->show();
    QString title;
    QString text;
    // The About box runs modally inside trigger(), so this zero-delay timer fires from the
    // dialog's own event loop; accepting it lets trigger() return before title and text are
    // checked.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        // If the label is missing, text stays empty and the check on its contents fails.
        if (auto* label = dialog->findChild<QLabel*>("AboutText"))
            text = label->text();
        dialog->accept();
    });
    QAction* about = t.frame->findChild<QAction*>("AboutAction");
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(title, "About ZAF");
    EXPECT_TRUE(text.contains("ZAF"));
}

TEST(Shell, CloseSends1233BeforeTheViewGoesAndOnlyOnClose) {
    ViewEvents events;
    auto t = CZAFApp::CreateDocumentTemplate();
    t.frame->show();
    // Lets the show be handled before the moves, so any message it causes is counted before the
    // checks.
    QApplication::processEvents();

    // Moving, sizing and minimising are not closing.
    t.frame->move(40, 30);
    t.frame->resize(800, 500);
    t.frame->showMinimized();
    t.frame->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(events.Count(kMsgEarlyShutdown), 0);

    EXPECT_TRUE(t.frame->close());
    ASSERT_EQ(events.Count(kMsgEarlyShutdown), 1);
    EXPECT_TRUE(t.view->HasShutDown());
    // The frame still owns the view here, so its destruction (recorded as 0) has not happened yet.
    EXPECT_EQ(events.Count(0), 0); // the view is still there
    // Destroying the frame destroys the view, whose last reported message must be 0.
    t.frame.reset();
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen.back(), 0u);
}

TEST(Shell, TheProgramRunsAndQuitsThroughTheClosePath) {
    TempFolder home;
    QProcess zaf;
    StartZaf(zaf, home, {"--quit-after", "300"});
    // Allows the child process up to 30000 ms to quit by itself.
    ASSERT_TRUE(zaf.waitForFinished(30000));
    EXPECT_EQ(zaf.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(zaf.exitCode(), 0);

    std::ifstream in(home.File("Documents/ZafDebugFiles/ZafTrace.txt"));
    std::stringstream s;
    s << in.rdbuf();
    const std::string trace = s.str();
    const auto close = trace.find("CMainFrame::OnSysCommand: SC_CLOSE!");
    const auto early = trace.find("CZAFView::WindowProc: Early Destroy!");
    const auto destroyed = trace.find("CZAFView::~CZAFView");
    ASSERT_NE(close, std::string::npos) << trace;
    ASSERT_NE(early, std::string::npos) << trace;
    ASSERT_NE(destroyed, std::string::npos) << trace;
    // Positions in the trace give the order: the close command, then the early destroy, then the
    // destructor.
    EXPECT_LT(close, early);
    EXPECT_LT(early, destroyed);
}
