// zaf-sim as a researcher uses it: bad inputs and options are refused with the reason, what the
// run cannot do is a warning, and the report and the sweep speak in milliseconds.

#include "support/tempfolder.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the executable whose path the build supplies as ZAF_SIM_EXECUTABLE and returns its exit
// code with stdout and stderr captured, so each test can read exitCode, out and err.
ToolProcess ZafSim(const QStringList& arguments) {
    return ToolProcess::Run(ZAF_SIM_EXECUTABLE, arguments);
}

// Turns the std::string paths from TempFolder into QStrings for QStringList arguments.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Silence, then a 1 kHz tone of 16000 from 1.0 s (plus 100 samples) to 1.2 s, then silence.
std::int32_t Burst(int frame) {
    // The test files run at 44100 frames per second, so the tone spans frames 44200 to 52919,
    // since 44100 * 12 / 10 is 52920 and that frame is already silent. A run with buffers of 128
    // first sees the tone in buffer 345, which covers samples 44160 to 44287.
    if (frame < 44100 + 100 || frame >= 44100 * 12 / 10)
        return 0;
    // A peak of 16000 stays within 16-bit range and lies well above the thresholds these runs use.
    return static_cast<std::int32_t>(16000.0 * std::sin(2.0 * M_PI * 1000.0 * frame / 44100.0));
}

// A 1 kHz tone whose amplitude rises from 0 to 30000 over two seconds.
std::int32_t Ramp(int frame) {
    // The amplitude is 15000 at frame 44100. A file of 2 * 44100 frames ends at frame 88199, just
    // short of 30000, so no sample reaches 31000.
    const double amplitude = 30000.0 * frame / (2.0 * 44100.0);
    return static_cast<std::int32_t>(amplitude * std::sin(2.0 * M_PI * 1000.0 * frame / 44100.0));
}

// All-zero samples, for files whose header (bit depth, rate, length) is all a case needs.
std::int32_t Quiet(int) {
    return 0;
}

// Splits on newlines. A trailing newline adds no empty last line, so report line counts match the
// lines actually written.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Builds the same "ms=" field the report prints, so a line's milliseconds can be checked against
// its sample number. For example, sample 44160 gives 44160 * 1000 / 44100 = 1001.36, and 66048
// gives ms=1497.69.
std::string MsOf(long long sample) {
    char text[32];
    std::snprintf(text, sizeof text, "ms=%.2f", static_cast<double>(sample) * 1000.0 / 44100.0);
    return text;
}

TEST(ZafSimTool, BadInputsAreExitTwoWithTheFileAndTheReason) {
    TempFolder temp;
    temp.WriteFile("mic.wav", WaveBytes(16, 44100, 4410, &Burst));
    temp.WriteFile("mic8.wav", WaveBytes(8, 44100, 4410, &Quiet));
    temp.WriteFile("mic1k.wav", WaveBytes(16, 1000, 1000, &Quiet));
    temp.WriteFile("word8.wav", WaveBytes(8, 44100, 640, &Quiet));
    temp.WriteFile("overflow.txt", "0 arm\n999999999999999ms arm\n");
    temp.WriteFile("comma.txt", "# a comma is no decimal point\n1,5s arm\n");
    temp.WriteFile("far.txt", "99999999999 arm\n");
    const QString mic = Q(temp.File("mic.wav"));
    struct Case {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{"--input", Q(temp.File("mic8.wav"))},
         "mic8.wav: cannot be played (unsupported format (tag 1, 8 bits"},
        {{"--input", Q(temp.File("absent.wav"))}, "absent.wav: no such file"},
        {{"--input", Q(temp.File("mic1k.wav"))},
         "mic1k.wav: cannot be played at 1000 Hz (the program runs at 4000 to 192000 Hz)"},
        {{"--input", mic, "--recording", Q("1=" + temp.File("word8.wav"))},
         "word8.wav: cannot be played: 8-bit samples; prepared sounds are 16 or 32 bit "
         "(recording 1)"},
        {{"--input", mic, "--recording", Q("0=" + temp.File("missing.wav"))},
         "missing.wav: no such file (recording 0)"},
        {{"--input", mic, "--lowpass", "11"}, "--lowpass must be 0 to 10, not 11"},
        {{"--input", mic, "--store", "3", "--recording", "7=" + mic},
         "--recording 7 lies outside the store of 3 recordings (indexes 0 to 2)"},
        {{"--input", mic, "--store", "0"}, "--store must be 1 to 256, not 0"},
        {{"--input", mic, "--threshold1", "-1"}, "--threshold1 must be 0 to 327, not -1"},
        {{"--input", mic, "--threshold4", "328"}, "--threshold4 must be 0 to 327, not 328"},
        {{"--input", mic, "--experimenter-channel", "2"},
         "--experimenter-channel must be 0 to 1, not 2"},
        {{"--input", mic, "--buffer-size", "8256"},
         "--buffer-size must be a multiple of 64, not 8256 (64 to 8192)"},
        {{"--input", mic, "--tail-seconds", "-1"}, "--tail-seconds must be 0 to 3600, not -1"},
        {{"--input", mic, "--gain-db", "nan"}, "--gain-db needs a number"},
        {{"--input", mic, "--sweep", "9-2"},
         "--sweep must be MIN-MAX with 0 <= MIN <= MAX <= 327, not 9-2"},
        {{"--input", mic, "--sweep", "2-8", "--buffer-size", "8192"},
         "--sweep needs --buffer-size 4096 or less"},
        {{"--input", mic, "--script", Q(temp.File("overflow.txt"))},
         "overflow.txt:2: time '999999999999999ms' lies beyond 24 hours (86400000ms)"},
        {{"--input", mic, "--script", Q(temp.File("comma.txt"))}, "comma.txt:2: bad time '1,5s'"},
        {{"--input", mic, "--script", Q(temp.File("absent.txt"))}, "absent.txt: no such file"},
        {{"--input", mic, "--script", Q(temp.File("far.txt"))},
         "far.txt:1: buffer 99999999999 lies beyond 24 hours"},
    };
    // A separate --out file per case, so the "nothing written" check belongs to that case alone.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string out = temp.File("out" + std::to_string(++n) + ".wav");
        // --out is appended after the case's own arguments, so every refusal happens with an
        // output path present.
        const ToolProcess run = ZafSim(QStringList(c.arguments) << "--out" << Q(out));
        EXPECT_EQ(run.exitCode, 2);
        // Both the tool's prefix and the case's exact reason must appear in stderr.
        EXPECT_NE(run.err.find("zaf-sim: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The reason is ours alone: not the reader's message box before it.
        EXPECT_EQ(run.err.find("Not a valid wave-file"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << "nothing is written for a refused run";
    }
}

TEST(ZafSimTool, WhatTheRunCannotDoIsAWarningAndTheRunGoesOn) {
    TempFolder temp;
    temp.WriteFile("mic.wav", WaveBytes(16, 44100, 44100, &Burst));
    temp.WriteFile("word48k.wav", WaveBytes(16, 48000, 640, &Quiet));
    temp.WriteFile("late.txt", "0 arm\n# the input is one second long\n5s arm\n6000ms log-stop\n");
    const QString mic = Q(temp.File("mic.wav"));
    struct Case {
        QStringList arguments;
        std::string warning;
    } cases[] = {
        {{"--gain-db", "-6"},
         "zaf-sim: warning: --gain-db -6 is below 0 dB: the program never attenuates, so the "
         "input runs at 0 dB"},
        {{"--script", Q(temp.File("late.txt")), "--tail-seconds", "0"},
         "zaf-sim: warning: " + temp.File("late.txt") +
             ":3: 'arm' at 4999.55 ms comes after the end of the run (the input ends at 1000.00 "
             "ms, the run at 1001.36 ms); it was not run"},
        {{"--script", Q(temp.File("late.txt")), "--tail-seconds", "0"},
         "late.txt:4: 'log-stop' at 5999.46 ms comes after the end of the run"},
        {{"--recording", Q("1=" + temp.File("word48k.wav"))},
         "word48k.wav: runs at 48000 Hz, the input at 44100 Hz; it plays without resampling "
         "(recording 1)"},
    };
    // The late.txt command appears twice so that each of its two warnings is checked against the
    // same kind of run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const ToolProcess run =
            ZafSim(QStringList{"--input", mic, "--out", Q(temp.File("out.wav"))} << c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("zaf-sim: 1.00 s of input at 44100 Hz"), std::string::npos)
            << run.out;
    }
}

// Every line keeps BUFFER SAMPLE EVENT [DETAILS] and ends in ms=; the script's requests are lines
// of their own, an arm that never fired is told at the end, and 1.5s is 1500ms.
TEST(ZafSimTool, ReportSpeaksInMillisecondsAndTellsUnfiredArms) {
    // Two seconds of Burst input. The report is read with --buffer-size 128, so each buffer starts
    // at a multiple of 128 samples.
    TempFolder temp;
    temp.WriteFile("mic.wav", WaveBytes(16, 44100, 2 * 44100, &Burst));
    temp.WriteFile("events.txt", "0 select 0\n0ms arm\n1.5s arm\n1500ms tone 10 440\n");
    temp.WriteFile("word.wav", WaveBytes(16, 44100, 64 * 10, &Quiet));
    const ToolProcess run =
        ZafSim({"--input", Q(temp.File("mic.wav")), "--out", Q(temp.File("out.wav")), "--script",
                Q(temp.File("events.txt")), "--recording", Q("0=" + temp.File("word.wav")),
                "--report", Q(temp.File("report.txt")), "--buffer-size", "128", "--lowpass", "3",
                "--threshold1", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(temp.ReadFile("report.txt"));
    // The first seven lines are the fixed header; every later line is an event.
    ASSERT_GE(lines.size(), 7u);
    const std::vector<std::string> header(lines.begin(), lines.begin() + 7);
    EXPECT_EQ(header, (std::vector<std::string>{
                          "# zaf-sim report; lines: BUFFER SAMPLE EVENT [DETAILS] ms=MILLISECONDS",
                          "# input: " + temp.File("mic.wav"), "# rate: 44100 Hz (2.00 s of input)",
                          "# buffer size: 128 samples", "# gain: 0.00 dB (not applied)",
                          "# low-pass: 3 (weight 0.60)",
                          "# thresholds: 7 4 3 2 (x 100, 16-bit units; threshold 1 active)"}));

    // Groups: 1 is the buffer, 2 the sample, 3 only the last detail word, because a repeated group
    // keeps just its last repetition, and 4 the ms field.
    const std::regex form(R"((\d+) (\d+) [a-z0-9-]+( \S+)* (ms=\d+\.\d\d))");
    std::vector<std::string> events;
    for (std::size_t i = header.size(); i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, form)) << lines[i];
        const long long sample = std::stoll(match[2]);
        // The buffer must be the sample divided by the buffer size, for example 66048 / 128 = 516.
        EXPECT_EQ(std::stoll(match[1]), sample / 128) << lines[i];
        EXPECT_EQ(match[4].str(), MsOf(sample)) << lines[i];
        // Drops " ms=..." so that events can be compared as plain text below.
        events.push_back(lines[i].substr(0, lines[i].rfind(" ms=")));
    }
    // 1.5 s and 1500 ms both fall into buffer 516 (sample 66048).
    EXPECT_EQ(events.front(), "0 0 select index=0 line=1");
    EXPECT_EQ(events[1], "0 0 arm line=2");
    EXPECT_NE(std::find(events.begin(), events.end(), "516 66048 arm line=3"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "516 66048 tone buffers=10 hz=440 line=4"),
              events.end());
    // The trigger's level value is not fixed, so only the prefix is compared; rfind at position 0
    // is a starts-with test.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("345 44160 trigger level=", 0) == 0;
    }));
    // The burst is over before the second arm: it never fires.
    EXPECT_EQ(events.back(), "516 66048 unfired line=3");
    // The first trigger at 1001.36 ms is sample 44160, the start of buffer 345 where the burst
    // begins.
    EXPECT_NE(run.out.find("zaf-sim: 2 arms, 1 arm unfired, 1 trigger (first at 1001.36 ms), 1 "
                           "exchange, 0 captures, 0 playbacks"),
              std::string::npos)
        << run.out;
}

// One sweep gives for every threshold what a run at that threshold reports.
TEST(ZafSimTool, SweepTableAgreesWithRunsAtEachThreshold) {
    TempFolder temp;
    // With two seconds of Ramp, the level grows steadily, so higher thresholds fire later.
    temp.WriteFile("ramp.wav", WaveBytes(16, 44100, 2 * 44100, &Ramp));
    // The second arm at 1 s lets the table separate triggers that fire before it from those that
    // fire after it.
    temp.WriteFile("arms.txt", "0 arm\n1s arm\n");
    // All runs share input, script, report file and --buffer-size 256; report.txt is overwritten
    // by each run.
    const auto run = [&](const QStringList& extra) {
        return ZafSim(QStringList{"--input", Q(temp.File("ramp.wav")), "--out",
                                  Q(temp.File("out.wav")), "--script", Q(temp.File("arms.txt")),
                                  "--report", Q(temp.File("report.txt")), "--buffer-size", "256"}
                      << extra);
    };
    // 30-310 is an inclusive range, so it gives 310 - 30 + 1 = 281 rows.
    const ToolProcess sweep = run({"--sweep", "30-310"});
    ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
    std::map<int, std::vector<std::string>> table;
    // A table row is a threshold followed by one cell per arm, holding either ms or "-"; comment
    // lines and lines that do not start with a number are skipped.
    for (const std::string& line : Lines(sweep.out)) {
        std::istringstream words(line);
        int threshold = 0;
        if (line.empty() || line[0] == '#' || !(words >> threshold))
            continue;
        for (std::string cell; words >> cell;)
            table[threshold].push_back(cell);
    }
    ASSERT_EQ(table.size(), 281u) << sweep.out;
    // 1 s is 44100 samples, and the arm is reported at 998.46 ms, which is 44032 = 172 * 256
    // samples.
    EXPECT_NE(sweep.out.find("# arm 2: script line 2, 998.46 ms"), std::string::npos) << sweep.out;
    // 310 x 100 is 31000, above anything the ramp reaches, so neither arm fires.
    EXPECT_EQ(table[310], (std::vector<std::string>{"-", "-"})) << "the ramp ends below 31000";
    // For each sampled threshold, a separate run is made; the ms values of its report's trigger
    // lines must equal that row's non-"-" cells, in the same order and format.
    for (const int threshold : {40, 100, 160, 250, 310}) {
        SCOPED_TRACE(threshold);
        ASSERT_EQ(run({"--threshold1", QString::number(threshold)}).exitCode, 0);
        std::vector<std::string> fired;
        for (const std::string& line : Lines(temp.ReadFile("report.txt")))
            if (line.find(" trigger level=") != std::string::npos)
                fired.push_back(line.substr(line.rfind("ms=") + 3));
        std::vector<std::string> swept;
        for (const std::string& cell : table[threshold])
            if (cell != "-")
                swept.push_back(cell);
        EXPECT_EQ(fired, swept);
    }
    // Threshold 100 means 10000 units, which the ramp's amplitude reaches at about 0.67 s, before
    // the second arm at 1 s. Threshold 250 means 25000 units, reached at about 1.67 s.
    EXPECT_NE(table[100][0], "-") << "a low threshold fires before the second arm";
    EXPECT_EQ(table[250][0], "-") << "a high one only after it";
}

// Each phrase must appear in the --help text on stdout.
TEST(ZafSimTool, HelpSaysWhatTheLevelIsAndHowRecordingsAreNumbered) {
    const ToolProcess run = ZafSim({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* text :
         {"smoothed positive", "peak of channel A", "16-bit units", "above N x 100",
          "as zaf-check-experiment", "index 0 is the spare", "--sweep MIN-MAX", "2.5s"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

} // namespace
