// The onset check as the check view drives it, on a run folder as the program leaves it: what
// each trial shows, the figures of the summary, and a checked file that does not fit its log.

#include "onsets/qvonsetcheck.h"

#include "support/onsetrunfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ELayout = TOnsetRunFolder::ELayout;

TEST(OnsetCheck, EachTrialShowsItsMicrophoneFromBeforeItsOnsetToTheNextOnset) {
    TOnsetRunFolder run(ELayout::Current);
    CQvOnsetCheck check;
    std::string error;
    ASSERT_TRUE(check.Open(run.csv.toStdString(), error)) << error;
    ASSERT_EQ(check.GetTrialCount(), 5u);
    EXPECT_FALSE(check.WasResumed());
    EXPECT_EQ(check.GetCheckedPath(),
              run.dir.filePath("Run_20260102_093000_checked.csv").toStdString());
    // Each segment starts a tenth of a second, in samples, before its trial's onset.
    const long long lead = TOnsetRunFolder::kRate / 10;
    const long long logEnd = TOnsetRunFolder::kLogFirstSample + 240000;
    // Each segment ends at the next trial's onset, and the fourth at the end of the wave log,
    // which covers 240000 samples from its first sample.
    const long long ends[] = {run.onsets[1], run.onsets[2], run.onsets[3], logEnd};
    for (std::size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t + 1);
        const TQvCheckTrial& trial = check.GetTrial(t);
        EXPECT_TRUE(trial.hasWave);
        EXPECT_EQ(trial.speechOnsetSample, run.truths[t]);
        EXPECT_EQ(trial.voiceOnsetSample, run.onsets[t] + 20000);
        // GetSegment follows the current trial, and the Accept at the end of each pass moves it
        // on. Without that Accept, every pass would see trial 1's segment.
        const TQvCheckSegment& segment = check.GetSegment();
        EXPECT_EQ(segment.firstSample, run.onsets[t] - lead);
        EXPECT_EQ(segment.firstSample + static_cast<long long>(segment.samples.size()), ends[t]);
        // The word is there: the microphone is far louder after the speech onset than before.
        const auto at = [&](long long sample) {
            double peak = 0.0;
            for (long long i = sample; i < sample + 2000; ++i)
                peak = std::max(peak, std::abs(segment.samples[i - segment.firstSample]));
            return peak;
        };
        // The peak 2000 samples after the true onset must be more than ten times the peak 4000
        // samples before it.
        EXPECT_GT(at(run.truths[t] + 2000), 10 * at(run.truths[t] - 4000));
        std::string why;
        ASSERT_TRUE(check.Accept("", why)) << why;
    }
    // The first trial's exchange on the voice key is drawn with it.
    ASSERT_EQ(check.GetTrial(0).marks.size(), 2u);
    EXPECT_EQ(check.GetTrial(0).marks[0].label, "voice trigger");
    EXPECT_EQ(check.GetTrial(0).marks[0].sample, run.onsets[0] + 20000);
    EXPECT_EQ(check.GetTrial(0).marks[1].label, "exchange end");
    // The fifth trial's onset lies after the wave log: nothing to show, but it can be decided.
    EXPECT_FALSE(check.GetTrial(4).hasWave);
    EXPECT_TRUE(check.GetSegment().samples.empty());
    // Deciding the last trial leaves the check at its end; no segment is read for it.
    ASSERT_TRUE(check.NoResponse("log off", error)) << error;
    EXPECT_TRUE(check.IsAtEnd());
}

TEST(OnsetCheck, TheSummaryCountsEachKindOfDecisionAndTheMeanShiftOfTheMovedOnes) {
    enum class EDo { Accept, MoveMs, NoResponse, Error };
    struct TStep {
        EDo what;
        double ms = 0.0;
    };
    const struct {
        const char* name;
        std::vector<TStep> steps;
        TQvCheckSummary expected;
        std::string text;
    } cases[] = {
        {"nothing yet",
         {},
         {5, 0, 0, 0, 0, 0, std::nullopt},
         "0 of 5 checked: 0 accepted, 0 moved, 0 no response, 0 errors"},
        {"moved +10 and -4 ms",
         {{EDo::MoveMs, 10},
          {EDo::Accept},
          {EDo::Accept},
          {EDo::MoveMs, -4},
          {EDo::Accept},
          {EDo::NoResponse},
          {EDo::Error}},
         {5, 5, 1, 2, 1, 1, 3.0},
         "5 of 5 checked: 1 accepted, 2 moved (mean shift +3.0 ms), 1 no response, 1 error"},
        // Moved back to where it was found: accepted after all.
        {"there and back",
         {{EDo::MoveMs, 1}, {EDo::MoveMs, -1}, {EDo::Accept}},
         {5, 1, 1, 0, 0, 0, std::nullopt},
         "1 of 5 checked: 1 accepted, 0 moved, 0 no response, 0 errors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOnsetRunFolder run(ELayout::Current);
        CQvOnsetCheck check;
        std::string error;
        ASSERT_TRUE(check.Open(run.csv.toStdString(), error)) << error;
        for (const TStep& step : c.steps) {
            bool ok = false;
            switch (step.what) {
            case EDo::Accept:
                ok = check.Accept("", error);
                break;
            case EDo::MoveMs:
                // Samples turns milliseconds into samples at the run's rate, so the recorded shift
                // is rounded to whole samples.
                ok = check.Move(check.Samples(step.ms), "", error);
                break;
            case EDo::NoResponse:
                ok = check.NoResponse("", error);
                break;
            case EDo::Error:
                ok = check.MarkError("", error);
                break;
            }
            ASSERT_TRUE(ok) << error;
        }
        const TQvCheckSummary s = check.Summary();
        EXPECT_EQ(s.trials, c.expected.trials);
        EXPECT_EQ(s.checked, c.expected.checked);
        EXPECT_EQ(s.accepted, c.expected.accepted);
        EXPECT_EQ(s.moved, c.expected.moved);
        EXPECT_EQ(s.noResponse, c.expected.noResponse);
        EXPECT_EQ(s.errors, c.expected.errors);
        ASSERT_EQ(s.meanShiftMs.has_value(), c.expected.meanShiftMs.has_value());
        if (s.meanShiftMs) {
            // The tolerance absorbs the rounding of milliseconds to whole samples and back.
            EXPECT_NEAR(*s.meanShiftMs, *c.expected.meanShiftMs, 0.05);
        }
        EXPECT_EQ(s.Text(), c.text);
    }
}

TEST(OnsetCheck, ACheckedFileThatDoesNotFitItsLogIsRefusedAndLeftAsItIs) {
    const struct {
        const char* name;
        std::string checked;
        std::string message;
    } cases[] = {
        {"another run's", "trial,check,checked_onset_sample,note\n1,accepted,5,\n",
         "holds 1 trials, the session log 5"},
        {"no check column", "trial,word\n1,a\n2,b\n3,c\n4,d\n5,e\n", "its header lacks a column"},
        {"other trials", "trial,check,checked_onset_sample,note\n1,,,\n2,,,\n7,,,\n4,,,\n5,,,\n",
         "line 4 is trial '7', the session log's '3'"},
        {"unknown check",
         "trial,check,checked_onset_sample,note\n1,fine,,\n2,,,\n3,,,\n4,,,\n5,,,\n",
         "'fine' is no check"},
        {"broken quote", "trial,check,checked_onset_sample,note\n1,,,\"open\n", "never closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOnsetRunFolder run(ELayout::Current);
        // The same name Open derives for the checked file, as GetCheckedPath showed in the first
        // test.
        const QString path = run.dir.filePath("Run_20260102_093000_checked.csv");
        WriteTextFile(path, c.checked);
        CQvOnsetCheck check;
        std::string error;
        // Open must refuse each mismatch with a message naming it.
        EXPECT_FALSE(check.Open(run.csv.toStdString(), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused file is not rewritten: its bytes stay exactly as written.
        EXPECT_EQ(ReadTextFile(path), c.checked);
    }
}

// A checked file that cannot be written (here a folder stands under its name): the decision
// is kept and said why, and goes into the file with the next decision that can be written.
TEST(OnsetCheck, ADecisionThatCannotBeWrittenIsKeptAndWrittenWithTheNext) {
    TOnsetRunFolder run(ELayout::Current);
    CQvOnsetCheck check;
    std::string error;
    ASSERT_TRUE(check.Open(run.csv.toStdString(), error)) << error;
    const QString path = QString::fromStdString(check.GetCheckedPath());
    // A folder under the checked file's name makes every write to it fail.
    ASSERT_TRUE(QDir().mkdir(path));
    // The write fails, yet the decision is kept on trial 1 and the check moves on to trial 2
    // (index 1).
    EXPECT_FALSE(check.Accept("", error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    EXPECT_EQ(check.GetTrial(0).check, "accepted");
    EXPECT_EQ(check.GetCurrent(), 1u);
    ASSERT_TRUE(QDir(path).removeRecursively());
    // Once the folder is gone, this write carries both the earlier accept and this decision.
    ASSERT_TRUE(check.NoResponse("", error)) << error;
    const auto lines = CsvLines(ReadTextFile(path));
    // Header plus five trials. The check is the second-to-last column and the note is the last,
    // which is empty here.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].back(), "");
    EXPECT_EQ(lines[1][lines[1].size() - 2], "accepted");
    EXPECT_EQ(lines[2][lines[2].size() - 2], "no_response");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(run.dir.path()).entryList(QDir::Files).size(), 4);
}

} // namespace
