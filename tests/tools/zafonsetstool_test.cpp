// zaf-onsets as a lab uses it after a session: on a run folder made here (a session log, its
// .ini and a stereo wave log holding espeak-ng words in noise at known samples of the clock),
// and on the faults a folder can have.

#include "toolprocess.h"

#include "support/onsetrunfolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = TOnsetRunFolder::kRate;
constexpr long long kLogFirstSample = TOnsetRunFolder::kLogFirstSample;

ToolProcess ZafOnsets(const QStringList& arguments) {
    return ToolProcess::Run(ZAF_ONSETS_EXECUTABLE, arguments);
}

TEST(ZafOnsetsTool, FindsEachTrialsSpeechOnsetFromTheSessionLogAndItsWaveLog) {
    TOnsetRunFolder run;
    const ToolProcess result = ZafOnsets({run.csv});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("4 of 5 trials have a speech onset"), std::string::npos)
        << result.out;
    const auto lines = CsvLines(ReadTextFile(run.dir.filePath("Run_20260102_093000_onsets.csv")));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0][4], "speech_onset_sample");
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t + 1);
        const std::vector<std::string>& line = lines[static_cast<std::size_t>(t) + 1];
        ASSERT_EQ(line.size(), 7u);
        EXPECT_EQ(line[2], std::to_string(run.onsets[t]));
        EXPECT_EQ(line[3], std::to_string(run.onsets[t] + 20000));
        const long long onset = std::stoll(line[4]);
        // Within 2 ms: the resampling that made the fixtures rings for up to 2 ms before a
        // word's first sample, and in this quiet noise that ringing is heard.
        EXPECT_LE(std::llabs(onset - run.truths[t]), 2 * kRate / 1000) << onset;
        EXPECT_NEAR(std::stod(line[5]), (onset - run.onsets[t]) * 1000.0 / kRate, 0.01);
        EXPECT_GT(std::stod(line[6]), 10.0);
    }
    EXPECT_EQ(lines[3][1], "Apfel, rot");
    EXPECT_EQ(lines[5][4], "");
    EXPECT_EQ(lines[5][6], "no_onset");

    // The same recording as a plain wave file with its onsets (samples of the file) gives the
    // same onsets.
    const QString list = run.dir.filePath("onsets.txt");
    std::string text = "# stimulus onsets\n";
    for (const long long onset : run.onsets)
        text += std::to_string(onset - kLogFirstSample) + "\n";
    WriteTextFile(list, text);
    const ToolProcess plain = ZafOnsets({"--wav", run.wave, "--onsets", list});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto plainLines = CsvLines(plain.out);
    ASSERT_EQ(plainLines.size(), 5u);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::stoll(plainLines[t + 1][4]) + kLogFirstSample, std::stoll(lines[t + 1][4]));
}

TEST(ZafOnsetsTool, MissingAndBrokenFilesGiveTheirMessageAndExitCode) {
    enum class EFault { None, NoCsv, NoOnsetColumn, NoIni, NoWave, TruncatedWave, PathInIni };
    struct Case {
        EFault fault;
        int exitCode;
        std::string message;
    } cases[] = {
        {EFault::NoCsv, 2, "cannot be opened"},
        {EFault::NoOnsetColumn, 2, "has no 'onset_sample' column"},
        {EFault::NoIni, 2, "cannot be read: it names the run's wave logs"},
        {EFault::NoWave, 3, "its trials get no speech onset"},
        {EFault::TruncatedWave, 3, "truncated"},
        {EFault::PathInIni, 3, "is not a file name and a sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TOnsetRunFolder run;
        switch (c.fault) {
        case EFault::NoCsv:
            QFile::remove(run.csv);
            break;
        case EFault::NoOnsetColumn:
            WriteTextFile(run.csv, "trial,word\n1,house\n");
            break;
        case EFault::NoIni:
            QFile::remove(run.ini);
            break;
        case EFault::NoWave:
            QFile::remove(run.wave);
            break;
        case EFault::TruncatedWave:
            WriteTextFile(run.wave, ReadTextFile(run.wave).substr(0, 1000));
            break;
        case EFault::PathInIni:
            WriteTextFile(run.ini, "[Audio]\nsample_rate=44100\n[WaveLogs]\n../" +
                                       QFileInfo(run.wave).fileName().toStdString() + "=3000\n");
            break;
        case EFault::None:
            break;
        }
        const ToolProcess result = ZafOnsets({run.csv});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        const QString output = run.dir.filePath("Run_20260102_093000_onsets.csv");
        if (c.exitCode == 2) {
            EXPECT_FALSE(QFile::exists(output));
        } else {
            // Written all the same, every spoken trial marked as having no audio behind it.
            const auto lines = CsvLines(ReadTextFile(output));
            ASSERT_EQ(lines.size(), 6u);
            for (int t = 1; t <= 4; ++t)
                EXPECT_EQ(lines[static_cast<std::size_t>(t)][6], "no_wave");
        }
        EXPECT_FALSE(QFile::exists(output + ".part"));
    }
}

TEST(ZafOnsetsTool, UsageMistakesAreExitTwoWithTheReasonAndTheUsage) {
    TOnsetRunFolder run;
    const struct {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{}, "give a session log or --wav"},
        {{"--wav", run.wave}, "--wav needs the stimulus onsets"},
        {{"--wav", run.wave, "12x"}, "a stimulus onset is a sample index (0 or more), not '12x'"},
        {{run.csv, "--colour"}, "unknown option --colour"},
        {{run.csv, run.csv}, "one session log at a time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolProcess result = ZafOnsets(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("usage: zaf-onsets"), std::string::npos);
    }
}

} // namespace
