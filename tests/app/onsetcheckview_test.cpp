// The check of every trial's speech onset as a person does it after a session: the window on a
// run folder as the program leaves it, driven by keys and clicks through its window, and the
// checked file it writes after each decision read back as a spreadsheet would.

#include "app/qvonsetcheckview.h"
#include "app/qvonsetsegmentplot.h"
#include "app/zafprocess.h"
#include "support/guiwait.h"
#include "support/onsetrunfolder.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ELayout = TOnsetRunFolder::ELayout;
constexpr long long kMs = TOnsetRunFolder::kRate / 1000; // 44 samples: the check's 1 ms step

// The window opened and shown as the program does, with the keyboard focus on its plot.
std::unique_ptr<CQvOnsetCheckView> OpenShown(const TOnsetRunFolder& run) {
    std::string error;
    std::unique_ptr<CQvOnsetCheckView> view = CQvOnsetCheckView::Open(run.csv.toStdString(), error);
    EXPECT_NE(view, nullptr) << error;
    if (!view)
        return nullptr;
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->GetPlot()->setFocus();
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view->GetPlot(); }));
    return view;
}

// Keys go to the window, as the window system delivers them.
void Press(CQvOnsetCheckView& view, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(view.windowHandle(), key, modifiers);
}

std::string Latency(long long checked, long long onset) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f",
                  static_cast<double>(checked - onset) * 1000.0 / TOnsetRunFolder::kRate);
    return text;
}

} // namespace

// Every decision by its key, a note typed in the field (its letters decide nothing), the window
// closed half-way and opened again (it goes on at the first trial not checked, with the
// decisions kept), and a trial with no wave log marked all the same; the checked file holds the
// log's own lines unchanged and the four columns of the check.
TEST(OnsetCheckView, KeysDecideEachTrialAndTheCheckedFileHoldsEveryDecision) {
    TOnsetRunFolder run(ELayout::Current);
    const QString checked = run.dir.filePath("Run_20260102_093000_checked.csv");
    {
        std::unique_ptr<CQvOnsetCheckView> view = OpenShown(run);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->windowTitle(), "Check Speech Onsets - Run_20260102_093000.csv");
        EXPECT_EQ(view->GetTrialText(), "Trial 1 of 5   word: house   recording: -");
        EXPECT_NE(view->findChild<QLabel*>("OnsetCheckHelp")->text().indexOf("Shift+Left/Right"),
                  -1);
        Press(*view, Qt::Key_Return); // trial 1 accepted as found
        Press(*view, Qt::Key_Right);  // trial 2: 1 ms later, saved at once
        EXPECT_EQ(view->GetCheck().GetCurrent(), 1u);
        EXPECT_NE(ReadTextFile(checked).find(std::to_string(run.truths[1] + kMs) + ","),
                  std::string::npos);
        Press(*view, Qt::Key_Space);
        EXPECT_EQ(view->GetTrialText(), "Trial 3 of 5   word: Apfel, rot   recording: -");
        EXPECT_NE(view->GetStatusText().indexOf("2 of 5 checked: 1 accepted, 1 moved"), -1)
            << view->GetStatusText().toStdString();
    }
    std::unique_ptr<CQvOnsetCheckView> view = OpenShown(run);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->GetCheck().WasResumed());
    EXPECT_EQ(view->GetCheck().GetCurrent(), 2u);
    EXPECT_EQ(view->GetCheck().GetTrial(1).check, "moved");
    EXPECT_NE(view->GetStatusText().indexOf("Resumed"), -1);

    Press(*view, Qt::Key_Left, Qt::ShiftModifier); // trial 3: 10 ms earlier
    Press(*view, Qt::Key_Left);                    // and 1 ms more
    Press(*view, Qt::Key_Return);
    // Trial 4: a note typed into its field, then back to the keys with Enter, then N.
    QLineEdit* note = view->GetNoteField();
    QTest::mouseClick(note, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == note; }));
    QTest::keyClicks(note, "none: a cough, paper");
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_EQ(view->GetCheck().GetCurrent(), 3u); // the letters and Enter decided nothing
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == view->GetPlot(); }));
    Press(*view, Qt::Key_N);
    // Trial 5 has no wave log behind it: it says so, and E marks it.
    EXPECT_FALSE(view->GetCheck().GetTrial(4).hasWave);
    EXPECT_TRUE(view->GetPlot()->GetMessage().startsWith("No wave log holds this trial"));
    Press(*view, Qt::Key_E);
    EXPECT_TRUE(view->GetCheck().IsAtEnd());
    EXPECT_NE(
        view->GetStatusText().indexOf(
            "5 of 5 checked: 1 accepted, 2 moved (mean shift -5.0 ms), 1 no response, 1 error"),
        -1)
        << view->GetStatusText().toStdString();
    Press(*view, Qt::Key_Backspace);
    EXPECT_EQ(view->GetTrialText(), "Trial 5 of 5   word: late   recording: -");
    Press(*view, Qt::Key_PageUp);
    EXPECT_EQ(view->GetNoteField()->text(), "none: a cough, paper");

    const std::vector<std::string> log = TextLines(ReadTextFile(run.csv));
    const std::vector<std::string> lines = TextLines(ReadTextFile(checked));
    ASSERT_EQ(lines.size(), 6u);
    const long long third = run.truths[2] - 441 - kMs; // 10 ms and 1 ms at 44.1 kHz
    const std::string added[] = {
        ",checked_onset_sample,checked_latency_ms,check,note",
        "," + std::to_string(run.truths[0]) + "," + Latency(run.truths[0], run.onsets[0]) +
            ",accepted,",
        "," + std::to_string(run.truths[1] + kMs) + "," +
            Latency(run.truths[1] + kMs, run.onsets[1]) + ",moved,",
        "," + std::to_string(third) + "," + Latency(third, run.onsets[2]) + ",moved,",
        ",,,no_response,\"none: a cough, paper\"",
        ",,,error,",
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], log[i] + added[i]) << "line " << i + 1;
}

// A click on the waveform sets the onset at the sample under the mouse; on the close-up that is
// within a fraction of a millisecond.
TEST(OnsetCheckView, AClickOnTheWaveformSetsTheOnset) {
    TOnsetRunFolder run(ELayout::Current);
    std::unique_ptr<CQvOnsetCheckView> view = OpenShown(run);
    ASSERT_NE(view, nullptr);
    CQvOnsetSegmentPlot& plot = *view->GetPlot();
    for (const auto band : {CQvOnsetSegmentPlot::kWave, CQvOnsetSegmentPlot::kCloseUp}) {
        SCOPED_TRACE(band);
        const long long target = run.truths[0] + 5 * kMs;
        const int x = plot.XOfSample(band, target);
        const long long under = plot.SampleAtX(band, x);
        QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(x, plot.BandRect(band).center().y()));
        const TQvCheckTrial& trial = view->GetCheck().GetTrial(0);
        EXPECT_EQ(trial.check, "moved");
        ASSERT_TRUE(trial.checkedOnsetSample.has_value());
        EXPECT_EQ(*trial.checkedOnsetSample, under);
        // Within a pixel's worth of samples (the close-up shows about 7 a pixel).
        EXPECT_LE(std::llabs(under - target), plot.SampleAtX(band, x + 1) - under + 1);
    }
}

// zaf --check from a terminal: the window alone (here pictured and closed), and a log that
// cannot be read, or options of a run beside it, are a message and exit status 2.
TEST(OnsetCheckView, TheCommandLineOpensTheWindowOrSaysWhyNot) {
    TOnsetRunFolder run(ELayout::Current);
    TempFolder home;
    const QString broken = run.dir.filePath("Run_broken.csv");
    WriteTextFile(broken, "trial,word\n1,house\n");
    const QString pictures = QString::fromStdString(home.File("pictures"));
    const struct {
        QStringList arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--check", run.csv, "--screenshots", pictures}, 0, "check-view.png"},
        {{"--check", run.dir.filePath("Run_missing.csv")}, 2, "Run_missing.csv' cannot be opened"},
        {{"--check=" + broken}, 2, "is not a session log: its header has no 'onset_sample'"},
        {{"--check", run.csv, "--pilot"}, 2, "no --experiment, --participant or --pilot"},
        {{"--check", run.csv, "--quit-after", "soon"}, 2, "--quit-after needs a positive number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        QProcess zaf;
        StartZaf(zaf, home, c.arguments);
        ASSERT_TRUE(zaf.waitForFinished(60000));
        const std::string output =
            (zaf.readAllStandardOutput() + zaf.readAllStandardError()).toStdString();
        EXPECT_EQ(zaf.exitCode(), c.exitCode) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    EXPECT_TRUE(QFile::exists(pictures + "/check-view.png"));
    // Looking is no decision: nothing was written beside the log.
    EXPECT_FALSE(QFile::exists(run.dir.filePath("Run_20260102_093000_checked.csv")));
}
