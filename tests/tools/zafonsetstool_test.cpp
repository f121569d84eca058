// zaf-onsets as a lab uses it after a session: on a run folder made here (a session log, its
// .ini and a stereo wave log holding espeak-ng words in noise at known samples of the clock),
// and on the faults a folder can have.

#include "toolprocess.h"

#include "audiodata/qvwavefileiobaseext.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long long kLogFirstSample = 3000; // the clock at the wave log's first frame
constexpr std::size_t kWordOnset = 220;     // each fixture word's first sample

ToolProcess ZafOnsets(const QStringList& arguments) {
    return ToolProcess::Run(ZAF_ONSETS_EXECUTABLE, arguments);
}

std::vector<std::int16_t> ReadWord(const std::string& name) {
    CQvWaveFileIOBaseExt file;
    if (!file.OpenForReading(std::string(ZAF_ONSET_FIXTURES) + "/onset_" + name + ".wav"))
        return {};
    std::vector<std::int16_t> word(static_cast<std::size_t>(file.GetFrameCount()));
    file.ReadData(word.data(), static_cast<std::int64_t>(word.size() * 2));
    return word;
}

void WriteText(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

std::string ReadText(const QString& path) {
    std::ifstream file(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else
                field += c;
        }
        fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

// A run of four spoken trials and one without an onset, as the program leaves it.
struct TRunFolder {
    QTemporaryDir dir;
    QString csv, ini, wave;
    std::vector<long long> onsets = {9000, 70000, 125000, 190000};
    std::vector<long long> truths; // on the sample clock

    TRunFolder() {
        csv = dir.filePath("Run_20260102_093000.csv");
        ini = dir.filePath("Run_20260102_093000.ini");
        wave = dir.filePath("TestLog_20260102_092959.wav");
        const char* words[] = {"house", "pen", "apfel", "zoo"};
        const double latencies[] = {0.47, 0.63, 0.55, 0.71};
        const std::size_t frames = 240000;
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 40.0);
        std::vector<std::int16_t> stereo(frames * 2);
        std::vector<double> a(frames);
        for (double& v : a)
            v = noise(random);
        for (int t = 0; t < 4; ++t) {
            truths.push_back(onsets[t] + static_cast<long long>(latencies[t] * kRate));
            const std::vector<std::int16_t> word = ReadWord(words[t]);
            for (std::size_t i = 0; i < word.size(); ++i) {
                const long long frame = truths[t] - kLogFirstSample - kWordOnset + i;
                // Channel A as a microphone of the opposite polarity would give it.
                a[static_cast<std::size_t>(frame)] -= 0.5 * word[i];
            }
        }
        for (std::size_t i = 0; i < frames; ++i) {
            stereo[2 * i] = static_cast<std::int16_t>(std::lround(a[i]));
            stereo[2 * i + 1] = static_cast<std::int16_t>(i % 100); // channel B: not speech
        }
        CQvWaveFileIOBaseExt file;
        file.OpenForWriting(wave.toStdString(), 2, 16, kRate);
        file.WriteData(stereo.data(), static_cast<std::int64_t>(stereo.size() * 2));
        file.CloseWriting();
        // The session log's columns, and one a later version adds at the end.
        std::string log = "trial,stimulus,word,recording,recording_index,flags,prelay_ms,"
                          "onset_sample,voice_onset_sample,latency_ms,trigger,trigger_sample,"
                          "exchange_index,exchange_end_sample,window_open_sample,"
                          "window_close_sample,record_start_sample,record_blocks,"
                          "pilot_voice_sample,later_column\n";
        const char* shown[] = {"house", "pen", "\"Apfel, rot\"", "zoo"};
        for (int t = 0; t < 4; ++t)
            log += std::to_string(t + 1) + ",s," + shown[t] + ",-,-1,,," +
                   std::to_string(onsets[t]) + "," + std::to_string(onsets[t] + 20000) +
                   ",453.51,voice,,,,,,,,,x\n";
        log += "5,s,stopped,-,-1,,,,,,,,,,,,,,,x\n";
        WriteText(csv, log);
        WriteText(ini, "[Run]\nprogram=ZAF\n\n[Audio]\nsample_rate=44100\n\n[WaveLogs]\n"
                       "TestLog_20260102_092959.wav=" +
                           std::to_string(kLogFirstSample) + "\n");
    }
};

TEST(ZafOnsetsTool, FindsEachTrialsSpeechOnsetFromTheSessionLogAndItsWaveLog) {
    TRunFolder run;
    const ToolProcess result = ZafOnsets({run.csv});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("4 of 5 trials have a speech onset"), std::string::npos)
        << result.out;
    const auto lines = CsvLines(ReadText(run.dir.filePath("Run_20260102_093000_onsets.csv")));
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
    WriteText(list, text);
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
        TRunFolder run;
        switch (c.fault) {
        case EFault::NoCsv:
            QFile::remove(run.csv);
            break;
        case EFault::NoOnsetColumn:
            WriteText(run.csv, "trial,word\n1,house\n");
            break;
        case EFault::NoIni:
            QFile::remove(run.ini);
            break;
        case EFault::NoWave:
            QFile::remove(run.wave);
            break;
        case EFault::TruncatedWave:
            WriteText(run.wave, ReadText(run.wave).substr(0, 1000));
            break;
        case EFault::PathInIni:
            WriteText(run.ini, "[Audio]\nsample_rate=44100\n[WaveLogs]\n../" +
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
            const auto lines = CsvLines(ReadText(output));
            ASSERT_EQ(lines.size(), 6u);
            for (int t = 1; t <= 4; ++t)
                EXPECT_EQ(lines[static_cast<std::size_t>(t)][6], "no_wave");
        }
        EXPECT_FALSE(QFile::exists(output + ".part"));
    }
}

TEST(ZafOnsetsTool, UsageMistakesAreExitTwoWithTheReasonAndTheUsage) {
    TRunFolder run;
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
