// The program closed in the middle of a run with the wave log on, as a person or the system does
// it: SIGTERM (the session ends, a service stops) or SIGINT (Ctrl+C in the terminal). The run's
// files must be finished, not cut: the wave log a valid wave file, the session log closed as not
// completed. The real program runs a pilot of its own experiment, offscreen.
#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/wavetestfiles.h"
#include "support/tempfolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string IniValue(const std::string& ini, const std::string& key) {
    std::stringstream in(ini);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "<none>";
}

// The first file of the folder whose name starts with prefix and ends with extension.
std::string Find(const std::string& folder, const std::string& prefix,
                 const std::string& extension) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == extension)
            return entry.path().string();
    }
    return {};
}

struct TSignalCase {
    const char* name;
    int signal;
};

class ClosingDuringARun : public ::testing::TestWithParam<TSignalCase> {};

} // namespace

TEST_P(ClosingDuringARun, FinishesTheWaveLogAndTheSessionLog) {
    TempFolder home;
    TempFolder experiment;
    experiment.WriteFile("StimulusDefinitions.xml",
                         "<StimulusList>\n"
                         "  <Stimulus Name=\"W\"><Color>0 0 0</Color></Stimulus>\n"
                         "</StimulusList>\n");
    experiment.WriteFile("Experiment.txt", "-\tW\tONE\t-\n-\tW\tTWO\t-\n-\tW\tTHREE\t-\n"
                                           "-\tW\tFOUR\t-\n-\tW\tFIVE\t-\n-\tW\tSIX\t-\n");
    const std::string conf = home.File(".config/Tessik Software/ZAF.conf");
    fs::create_directories(fs::path(conf).parent_path());
    std::ofstream(conf) << "[Settings]\nDisplayTime=300\nDisplayPeriod=1500\nUseCountDown=0\n\n"
                           "[Flags]\nDemo_Files_Copied=1\n";

    QProcess zaf;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.File(".config")));
    zaf.setProcessEnvironment(env);
    zaf.start(ZAF_EXECUTABLE,
              {"--pilot", "--experiment", QString::fromStdString(experiment.Path())});
    ASSERT_TRUE(zaf.waitForStarted(10000));

    // Mid-run: the wave log is on and the second trial has been written.
    const std::string results = experiment.File("TestResults/Pilot");
    std::string csv;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        csv = Find(results, "Run_", ".csv");
        int lines = 0;
        for (char c : Read(csv))
            lines += c == '\n';
        if (!csv.empty() && lines >= 3 && !Find(results, "TestLog_", ".wav").empty())
            break;
        zaf.waitForFinished(50);
        ASSERT_EQ(zaf.state(), QProcess::Running) << zaf.readAllStandardError().toStdString();
    }
    ASSERT_FALSE(csv.empty());

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(zaf.processId()), GetParam().signal), 0);
    ASSERT_TRUE(zaf.waitForFinished(20000)) << "the program did not end";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::printf("%s during a run: the program ended %.3f s after the signal\n", GetParam().name,
                seconds);
    RecordProperty("exit_ms", static_cast<int>(seconds * 1000.0));
    // It closed the way the window's Close does, not killed by the signal.
    EXPECT_EQ(zaf.exitStatus(), QProcess::NormalExit) << zaf.readAllStandardError().toStdString();

    const std::string ini = Read(Find(results, "Run_", ".ini"));
    EXPECT_EQ(IniValue(ini, "completed"), "0") << ini;
    EXPECT_NE(IniValue(ini, "ended"), "") << ini;
    EXPECT_EQ(IniValue(ini, "lost_frames"), "0") << ini;

    const std::string wave = Find(results, "TestLog_", ".wav");
    CQvWaveFileIOBaseExt reader;
    ASSERT_TRUE(reader.OpenForReading(wave)) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetChannels(), 2);
    // Finished: the header states every byte the file holds, and sox reads it whole.
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(wave)), 46 + reader.GetDataSize());
    EXPECT_GT(reader.GetFrameCount(), 44100) << "the log ran for more than a second";
    EXPECT_EQ(wavetest::Soxi("-s", wave), std::to_string(reader.GetFrameCount()));
    EXPECT_NE(IniValue(ini, fs::path(wave).filename().string()), "<none>")
        << "the session log names the wave log";
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosingDuringARun,
                         ::testing::Values(TSignalCase{"SIGTERM", SIGTERM},
                                           TSignalCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<TSignalCase>& info) {
                             return std::string(info.param.name);
                         });
