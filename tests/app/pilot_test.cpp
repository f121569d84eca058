// A whole pilot run of the real program, offscreen on two screens: a small experiment of its own
// with word rows, an R row, an exchange row, a prelay row and a break, checked through the files
// the run leaves.

#include "support/tempfolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 64;
constexpr double kLatencyMs = 400.0;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The session log as rows of named fields (these fields hold no commas).
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields(1);
        for (char c : line)
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

// Channel A (left) of a 16-bit stereo wave file.
std::vector<int> LeftChannel(const std::string& path) {
    const std::string bytes = Read(path);
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size * 256 + static_cast<unsigned char>(bytes[at + 4 + i]);
        if (id == "data") {
            std::vector<int> left;
            for (std::size_t p = at + 8; p + 4 <= at + 8 + size && p + 4 <= bytes.size(); p += 4)
                left.push_back(
                    static_cast<std::int16_t>(static_cast<unsigned char>(bytes[p]) |
                                              (static_cast<unsigned char>(bytes[p + 1]) << 8)));
            return left;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

int Peak(const std::vector<int>& samples, long long from, long long count) {
    int peak = 0;
    for (long long i = std::max(0LL, from); i < from + count && i < (long long)samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[static_cast<std::size_t>(i)]));
    return peak;
}

std::string IniValue(const std::string& ini, const std::string& key) {
    std::stringstream in(ini);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

struct PilotFiles {
    std::string csv, ini, wave;
    fs::path saved;
};

PilotFiles FindPilotFiles(TempFolder& experiment) {
    PilotFiles files;
    for (const auto& entry : fs::directory_iterator(experiment.File("TestResults/Pilot"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Run_", 0) == 0 && entry.path().extension() == ".csv")
            files.csv = entry.path().string();
        if (name.rfind("Run_", 0) == 0 && entry.path().extension() == ".ini")
            files.ini = entry.path().string();
        if (name.rfind("TestLog_", 0) == 0)
            files.wave = entry.path().string();
        if (entry.is_directory())
            files.saved = entry.path();
    }
    return files;
}

// An experiment of word rows on stimulus "W", and the stored settings (the start of a ZAF.conf).
void WriteExperiment(TempFolder& home, TempFolder& experiment, const std::string& rows,
                     const std::string& settings) {
    experiment.WriteFile("StimulusDefinitions.xml",
                         "<StimulusList>\n"
                         "  <Stimulus Name=\"W\"><Color>0 0 0</Color></Stimulus>\n"
                         "</StimulusList>\n");
    experiment.WriteFile("Experiment.txt", rows);
    const std::string conf = home.File(".config/Tessik Software/ZAF.conf");
    fs::create_directories(fs::path(conf).parent_path());
    std::ofstream(conf) << settings;
}

// zaf --pilot on the experiment with the home's settings; its exit code and output.
std::pair<int, std::string> RunPilot(TempFolder& home, TempFolder& experiment,
                                     const char* voiceLatency) {
    QProcess zaf;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File(".config")));
    zaf.setProcessEnvironment(env);
    zaf.start(ZAF_EXECUTABLE, {"--pilot", "--experiment", QString::fromStdString(experiment.Path()),
                               "--voice-latency", voiceLatency});
    if (!zaf.waitForFinished(120000))
        return {-1, "the pilot did not finish"};
    return {zaf.exitCode(),
            zaf.readAllStandardOutput().toStdString() + zaf.readAllStandardError().toStdString()};
}

TEST(Pilot, ASmallExperimentRunsWholeAndItsLogsLineUpWithTheSound) {
    TempFolder home;
    TempFolder experiment;
    // A short rhythm; the stored settings must come out of the pilot unchanged.
    const std::string settings = "[Settings]\nDisplayTime=300\nDisplayPeriod=1100\n"
                                 "UseCountDown=0\n\n[Audio]\nDriverName=JACK\n\n"
                                 "[Flags]\nDemo_Files_Copied=1\n";
    WriteExperiment(home, experiment,
                    "-\tW\tONE\t-\n"
                    "a\tW\tTWO\tR\n"
                    "a\tW\tTHREE\t-\n"
                    "a\tW\tFOUR\tP100B\n"
                    "-\tW\tFIVE\t-\n",
                    settings);
    const auto [code, out] = RunPilot(home, experiment, "400");
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Pilot passed"), std::string::npos) << out;
    EXPECT_EQ(Read(home.File(".config/Tessik Software/ZAF.conf")), settings)
        << "a pilot changes no stored setting";

    const PilotFiles files = FindPilotFiles(experiment);
    const std::string csv = files.csv, ini = files.ini, wave = files.wave;
    const fs::path saved = files.saved;
    EXPECT_FALSE(fs::exists(experiment.File("TestResults/DefaultResult")));
    ASSERT_FALSE(csv.empty());
    ASSERT_FALSE(ini.empty());
    ASSERT_FALSE(wave.empty());

    const std::string facts = Read(ini);
    EXPECT_EQ(IniValue(facts, "completed"), "1") << facts;
    EXPECT_EQ(IniValue(facts, "trials"), "5") << facts;
    EXPECT_EQ(IniValue(facts, "pilot"), "1") << facts;
    EXPECT_EQ(IniValue(facts, "driver"), "ZAF Simulated Loopback") << facts;
    EXPECT_EQ(IniValue(facts, "voice_latency_ms"), "400") << facts;
    EXPECT_EQ(IniValue(facts, "DisplayPeriod"), "1100") << facts;
    const std::string first = IniValue(facts, fs::path(wave).filename().string());
    ASSERT_FALSE(first.empty()) << facts;

    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 5u);
    const long long injected = static_cast<long long>(kLatencyMs * kRate / 1000.0);
    for (const auto& row : rows) {
        ASSERT_FALSE(row.at("onset_sample").empty()) << row.at("trial");
        ASSERT_FALSE(row.at("voice_onset_sample").empty()) << row.at("trial");
        const long long measured =
            std::stoll(row.at("voice_onset_sample")) - std::stoll(row.at("onset_sample"));
        EXPECT_LE(std::llabs(measured - injected), kBlock) << "trial " << row.at("trial");
        EXPECT_EQ(std::stoll(row.at("pilot_voice_sample")) - std::stoll(row.at("onset_sample")),
                  injected);
        // The speech onset is the answer's first sample, within a millisecond, and never before
        // it: the simulated microphone is digital silence until the answer.
        ASSERT_FALSE(row.at("speech_onset_sample").empty()) << row.at("trial");
        EXPECT_GE(std::stoll(row.at("speech_onset_sample")),
                  std::stoll(row.at("pilot_voice_sample")))
            << "trial " << row.at("trial");
        EXPECT_LE(std::llabs(std::stoll(row.at("speech_onset_sample")) -
                             std::stoll(row.at("pilot_voice_sample"))),
                  kRate / 1000)
            << "trial " << row.at("trial");
        EXPECT_NE(row.at("speech_onset_db"), "none");
    }
    // The R row recorded "a"; the exchange row fired on the voice and played it.
    EXPECT_FALSE(rows[1].at("record_blocks").empty());
    EXPECT_EQ(rows[2].at("trigger"), "voice");
    EXPECT_EQ(rows[2].at("trigger_sample"), rows[2].at("voice_onset_sample"));
    EXPECT_EQ(rows[2].at("exchange_index"), "1");
    EXPECT_FALSE(rows[3].at("window_open_sample").empty());
    EXPECT_EQ(rows[3].at("prelay_ms"), "100");
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(fs::exists(saved / "a.wav"));

    // zaf-onsets finds the same speech onsets afterwards in the wave log, where nothing was
    // exchanged (the exchange replaces what the wave log's left channel holds).
    QProcess onsets;
    onsets.start(ZAF_ONSETS_EXECUTABLE, {QString::fromStdString(csv)});
    ASSERT_TRUE(onsets.waitForFinished(60000));
    const std::string onsetsErr = onsets.readAllStandardError().toStdString();
    ASSERT_EQ(onsets.exitCode(), 0) << onsetsErr;
    // The simulated answer is loud from its first sample, so the key fires in the block where
    // it begins: of the exchanged trials the wave log holds only the recording, and the tool
    // says their onset is the exchange's start.
    EXPECT_NE(onsetsErr.find("trials 3, 4: the voice began in the block that fired the voice key"),
              std::string::npos)
        << onsetsErr;
    const auto offline = ReadCsv(csv.substr(0, csv.size() - 4) + "_onsets.csv");
    ASSERT_EQ(offline.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].at("exchange_index").empty())
            continue;
        ASSERT_FALSE(offline[i].at("speech_onset_sample").empty()) << rows[i].at("trial");
        EXPECT_LE(std::llabs(std::stoll(offline[i].at("speech_onset_sample")) -
                             std::stoll(rows[i].at("speech_onset_sample"))),
                  kRate / 1000)
            << "trial " << rows[i].at("trial");
    }

    // The wave log lines up with the log: channel A rises in the block of a voice onset (trial
    // 1, where nothing is exchanged) and not in the block before.
    const std::vector<int> left = LeftChannel(wave);
    const long long frame = std::stoll(rows[0].at("voice_onset_sample")) - std::stoll(first);
    EXPECT_LE(Peak(left, frame - kBlock, kBlock), 500);
    EXPECT_GT(Peak(left, frame, kBlock), 500);
}

// Answers later than the display period, in single steps and before a break, are each their own
// trial's: every trial's voice onset is the block of its simulated answer.
TEST(Pilot, LateAnswersInSingleStepsAndBeforeABreakStayWithTheirTrials) {
    TempFolder home;
    TempFolder experiment;
    WriteExperiment(home, experiment,
                    "-\tW\tONE\t-\n"
                    "-\tW\tTWO\tB\n"
                    "-\tW\tTHREE\t-\n"
                    "-\tW\tFOUR\t-\n"
                    "-\tW\tFIVE\t-\n"
                    "-\tW\tSIX\t-\n",
                    "[Settings]\nDisplayTime=150\nDisplayPeriod=200\nSingleStep=1\n"
                    "UseCountDown=0\n\n[Audio]\nDriverName=JACK\n\n"
                    "[Flags]\nDemo_Files_Copied=1\n");
    const auto [code, out] = RunPilot(home, experiment, "215");
    ASSERT_EQ(code, 0) << out;

    const PilotFiles files = FindPilotFiles(experiment);
    const auto rows = ReadCsv(files.csv);
    ASSERT_EQ(rows.size(), 6u) << out;
    for (const auto& row : rows) {
        ASSERT_FALSE(row.at("pilot_voice_sample").empty()) << "trial " << row.at("trial");
        ASSERT_FALSE(row.at("voice_onset_sample").empty()) << "trial " << row.at("trial");
        const long long voice = std::stoll(row.at("voice_onset_sample"));
        const long long answer = std::stoll(row.at("pilot_voice_sample"));
        // The voice key fires in the block of the answer's first sample.
        EXPECT_LE(std::llabs(answer - voice), kBlock) << "trial " << row.at("trial");
        EXPECT_GT(std::stod(row.at("latency_ms")), 200.0) << "trial " << row.at("trial");
    }
}

} // namespace
