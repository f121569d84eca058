/*
 * Runs the zaf-sim executable end to end on wave and script files made in a temporary folder, then
 * checks its exit code, stderr, stdout, report lines and the wave files it writes. ZafSim launches
 * the program and collects the result. WriteMono16 and Microphone build 16-bit mono inputs,
 * ReadStereo32 reads the 32-bit stereo output back, and ReadText loads the report. Report lines
 * are matched by their leading "buffer sample event" text: the first column counts driver periods
 * and the second counts frames from the start of the input.
 */
#include "audiodata/qvwavefileiobaseext.h"
#include "support/tempfolder.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Result of one simulator run; exitCode stays -1 when the process does not finish within the wait.
struct SimRun {
    int exitCode = -1;
    std::string err;
    std::string out;
};

// Starts the executable the build names in ZAF_SIM_EXECUTABLE and waits up to 120000 ms. If the
// process does not finish or does not start, the run comes back with exitCode -1 and empty
// streams, which fails any test expecting 0 or 2.
SimRun ZafSim(const QStringList& arguments) {
    QProcess process;
    process.start(ZAF_SIM_EXECUTABLE, arguments);
    SimRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    // stderr is kept so each test can print it beside a failed exit-code check.
    run.err = process.readAllStandardError().toStdString();
    run.out = process.readAllStandardOutput().toStdString();
    return run;
}

// Writes one channel of 16-bit samples at the given rate, so the byte count is two per sample.
// gtest allows ASSERT_ here because the function returns void.
void WriteMono16(const std::string& path, const std::vector<std::int16_t>& samples, int rate) {
    CQvWaveFileIOBaseExt file;
    ASSERT_TRUE(file.OpenForWriting(path, 1, 16, rate));
    ASSERT_TRUE(file.WriteData(samples.data(), static_cast<std::int64_t>(samples.size() * 2)));
    ASSERT_TRUE(file.CloseWriting());
}

// Expects 32 bits and two channels and returns interleaved samples: output 1 of frame f is at 2f
// and output 2 at 2f+1. The file's rate goes to rate. EXPECT_ is used because gtest's ASSERT_
// needs a void function.
std::vector<int> ReadStereo32(const std::string& path, int& rate) {
    CQvWaveFileIOBaseExt file;
    EXPECT_TRUE(file.OpenForReading(path));
    EXPECT_EQ(file.GetBitsPerSample(), 32);
    EXPECT_EQ(file.GetChannels(), 2);
    rate = file.GetSamplesPerSecond();
    // Two ints per frame, and four bytes per int for the read size.
    std::vector<int> samples(static_cast<std::size_t>(file.GetFrameCount() * 2));
    file.ReadData(samples.data(), static_cast<std::int64_t>(samples.size() * 4));
    return samples;
}

// Returns the whole file as one string; a missing file gives an empty string, so the find() checks
// on it fail.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Silence, then a loud 1 kHz tone from onsetSample on: a speech onset the trigger must catch.
std::vector<std::int16_t> Microphone(int frames, int onsetSample) {
    // Samples before onsetSample stay zero. The tone's phase counts from sample 0, so it starts
    // mid-cycle at the onset.
    std::vector<std::int16_t> mic(static_cast<std::size_t>(frames), 0);
    for (int i = onsetSample; i < frames; ++i)
        mic[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(16000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    return mic;
}

} // namespace

TEST(ZafSim, ExchangesTheRecordingInTheOnsetBufferAndReportsEveryStep) {
    TempFolder temp;
    // 44200 / 64 = 690 with remainder 40, so the onset falls in buffer 690, whose first frame is
    // 690 * 64 = 44160.
    constexpr int kOnset = 44100 + 100; // inside buffer 690
    WriteMono16(temp.File("mic.wav"), Microphone(3 * 44100, kOnset), 44100);
    // 100 blocks of 64 samples, which the report echoes as blocks=100. Every value lies between
    // -1000 and -5999 and is never zero, so the recording is easy to tell from silence.
    std::vector<std::int16_t> recording(100 * 64);
    for (std::size_t i = 0; i < recording.size(); ++i)
        recording[i] = static_cast<std::int16_t>(-1000 - static_cast<int>(i % 5000));
    WriteMono16(temp.File("word.wav"), recording, 44100);
    // Each script line is a time, then an event. A plain number is a driver buffer index and an
    // "ms" suffix gives milliseconds. The run must still exit 0 with the leading '#' line in
    // place. Recording 0 is selected and the trigger armed at the start, and logging runs from
    // buffer 10 to 2000 ms.
    temp.WriteFile("events.txt", "# arm at the start, as the run control does before a trial\n"
                                 "0 select 0\n"
                                 "0ms arm\n"
                                 "10 log-start " +
                                     temp.File("TestLog.wav") +
                                     "\n"
                                     "2000ms log-stop\n");

    // The "--recording" value maps store index 0 to word.wav with the "index=file" form.
    const SimRun run = ZafSim({"--input", QString::fromStdString(temp.File("mic.wav")),
                               "--recording", QString::fromStdString("0=" + temp.File("word.wav")),
                               "--script", QString::fromStdString(temp.File("events.txt")), "--out",
                               QString::fromStdString(temp.File("out.wav")), "--report",
                               QString::fromStdString(temp.File("report.txt"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string report = ReadText(temp.File("report.txt"));
    // Trigger and exchange start share buffer 690 and sample 44160. The fade starts at buffer 774,
    // which is 84 blocks or 5376 samples later. The exchange ends at buffer 789, the 100th block.
    EXPECT_NE(report.find("690 44160 trigger level="), std::string::npos) << report;
    EXPECT_NE(report.find("690 44160 exchange-start index=0 blocks=100 ms="), std::string::npos);
    EXPECT_NE(report.find("774 49536 fade-start ms="), std::string::npos) << report;
    EXPECT_NE(report.find("789 50496 exchange-end ms="), std::string::npos) << report;

    int rate = 0;
    const std::vector<int> out = ReadStereo32(temp.File("out.wav"), rate);
    EXPECT_EQ(rate, 44100);
    // The output holds at least the three seconds of microphone input, with two ints per frame.
    ASSERT_GE(out.size(), 2u * 3u * 44100u);
    // Output 1 carries the recording from the first sample of the onset buffer on: nothing is
    // added beyond the buffer that holds the onset.
    const auto recordingSample = [&](int i) {
        // Scales a 16-bit sample to the 32-bit output: -1000 becomes round(-1000 / 32768 *
        // 2147483647) = -65536000.
        return static_cast<int>(
            std::round(recording[static_cast<std::size_t>(i)] / 32768.0 * 2147483647.0));
    };
    // Frame 44159 is silent and frame 44160 holds the recording's first sample. The exchange
    // begins at the buffer boundary, not at onset sample 44200.
    EXPECT_EQ(out[2 * 44159], 0);
    EXPECT_EQ(out[2 * 44160], recordingSample(0));
    // Sample 5 of block 83, the last block before the fade at block 84, is still the unscaled
    // recording.
    EXPECT_EQ(out[2 * (44160 + 83 * 64 + 5)], recordingSample(83 * 64 + 5));
    EXPECT_EQ(out[2 * 44160 + 1], out[2 * 44160]); // output 2 repeats output 1

    CQvWaveFileIOBaseExt log;
    ASSERT_TRUE(log.OpenForReading(temp.File("TestLog.wav")));
    EXPECT_EQ(log.GetSamplesPerSecond(), 44100);
    EXPECT_EQ(log.GetChannels(), 2);
    // 2000 ms is 88200 frames, which falls in buffer 88200 / 64 = 1378 once the fraction is
    // dropped. Logging from buffer 10 gives 1368 buffers, or 87552 frames.
    EXPECT_EQ(log.GetFrameCount(), (2000 * 44100 / 1000 / 64 - 10) * 64);
}

// A server period of 128, 256 or 1024 frames gives exactly the outputs and report samples of a
// 64-frame run; a size that is no multiple of 64 is refused.
TEST(ZafSim, EveryMultipleOf64GivesTheSameRunAs64) {
    TempFolder temp;
    WriteMono16(temp.File("mic.wav"), Microphone(2 * 44100, 44100 + 100), 44100);
    // 35 blocks whose samples are all distinct (-3000 - i), so any shift between runs changes the
    // compared values.
    std::vector<std::int16_t> recording(35 * 64);
    for (std::size_t i = 0; i < recording.size(); ++i)
        recording[i] = static_cast<std::int16_t>(-3000 - static_cast<int>(i));
    WriteMono16(temp.File("word.wav"), recording, 44100);
    temp.WriteFile("events.txt", "0 select 0\n0 arm\n");
    // Runs the simulator at one period size with no tail, using file names per size so runs don't
    // overwrite each other. It fills report and returns the output samples.
    const auto run = [&](int size, std::string& report) {
        const std::string out = temp.File("out" + std::to_string(size) + ".wav");
        const std::string reportFile = temp.File("report" + std::to_string(size) + ".txt");
        const SimRun sim =
            ZafSim({"--input", QString::fromStdString(temp.File("mic.wav")), "--recording",
                    QString::fromStdString("0=" + temp.File("word.wav")), "--script",
                    QString::fromStdString(temp.File("events.txt")), "--buffer-size",
                    QString::number(size), "--tail-seconds", "0", "--out",
                    QString::fromStdString(out), "--report", QString::fromStdString(reportFile)});
        EXPECT_EQ(sim.exitCode, 0) << sim.err;
        report = ReadText(reportFile);
        int rate = 0;
        return ReadStereo32(out, rate);
    };
    // The sample column of every report line, without the driver buffer.
    const auto samples = [](const std::string& report) {
        // Drops header lines starting with '#', and in every other line drops everything up to the
        // first space. That removes the driver buffer column, which differs with the period size.
        std::stringstream in(report), out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind('#', 0) != 0) // the header names the buffer size
                out << line.substr(line.find(' ') + 1) << "\n";
        return out.str();
    };
    std::string reference;
    // The 64-frame run is the reference every other size must match.
    const std::vector<int> expected = run(64, reference);
    ASSERT_NE(reference.find("690 44160 exchange-start index=0 blocks=35"), std::string::npos)
        << reference;
    for (int size : {128, 256, 1024}) {
        SCOPED_TRACE(size);
        std::string report;
        const std::vector<int> out = run(size, report);
        // Only the reference's length is compared, so frames a larger period writes past it are
        // not checked.
        ASSERT_GE(out.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_EQ(samples(report), samples(reference));
        // The driver buffer is the sample divided by the period with the fraction dropped: 44160 /
        // 128 = 345, 44160 / 256 = 172 and 44160 / 1024 = 43.
        EXPECT_NE(report.find(std::to_string(44160 / size) + " 44160 exchange-start"),
                  std::string::npos)
            << report;
    }

    // A size of 100 is refused with exit code 2, and the message names the rejected value.
    const SimRun refused =
        ZafSim({"--input", QString::fromStdString(temp.File("mic.wav")), "--out",
                QString::fromStdString(temp.File("x.wav")), "--buffer-size", "100"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--buffer-size must be a multiple of 64, not 100"),
              std::string::npos)
        << refused.err;
}

TEST(ZafSim, FilesStateTheRateTheRunHadNot44100) {
    TempFolder temp;
    // One second of silence at 48000 Hz, so the run works at that rate.
    WriteMono16(temp.File("mic48k.wav"), std::vector<std::int16_t>(48000, 0), 48000);
    // Logging starts at buffer 0 and stops at buffer 5, giving 5 buffers of 64 frames.
    temp.WriteFile("log.txt", "0 log-start " + temp.File("log48k.wav") + "\n5 log-stop\n");
    const SimRun run = ZafSim({"--input", QString::fromStdString(temp.File("mic48k.wav")),
                               "--script", QString::fromStdString(temp.File("log.txt")), "--out",
                               QString::fromStdString(temp.File("out48k.wav"))});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    CQvWaveFileIOBaseExt log;
    ASSERT_TRUE(log.OpenForReading(temp.File("log48k.wav")));
    EXPECT_EQ(log.GetSamplesPerSecond(), 48000);
    EXPECT_EQ(log.GetFrameCount(), 5 * 64);
    int rate = 0;
    const std::vector<int> out = ReadStereo32(temp.File("out48k.wav"), rate);
    EXPECT_EQ(rate, 48000);
    // 48000 / 64 = 750 exactly, so the output holds 750 whole buffers with two ints per frame.
    EXPECT_EQ(out.size(), 2u * 750u * 64u); // 48000 frames in 750 buffers
}

TEST(ZafSim, BadInputNamesTheFileAndLineAndExitsWithTwo) {
    TempFolder temp;
    WriteMono16(temp.File("mic.wav"), Microphone(4410, 100), 44100);
    temp.WriteFile("bad-event.txt", "0 arm\n12 jump\n");
    temp.WriteFile("bad-index.txt", "0 select 3\n");
    temp.WriteFile("not-a-wave.wav", "this is text");
    const QString mic = QString::fromStdString(temp.File("mic.wav"));
    const QString out = QString::fromStdString(temp.File("out.wav"));
    struct Case {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{"--input", mic, "--out", out, "--script",
          QString::fromStdString(temp.File("bad-event.txt"))},
         "bad-event.txt:2: unknown event 'jump'"},
        {{"--input", mic, "--out", out, "--script",
          QString::fromStdString(temp.File("bad-index.txt"))},
         "bad-index.txt:1: recording index '3' is outside the store"},
        {{"--input", QString::fromStdString(temp.File("not-a-wave.wav")), "--out", out},
         "not-a-wave.wav: not a readable wave file"},
        {{"--input", mic, "--out", out, "--recording",
          QString::fromStdString("0=" + temp.File("missing.wav"))},
         "missing.wav: no such file (recording 0)"},
        {{"--input", mic}, "--input and --out are required"},
    };
    for (const Case& c : cases) {
        // Each case's expected message is printed when its exit code check fails.
        const SimRun run = ZafSim(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(ZafSim, HelpExplainsTheScript) {
    // --help writes the usage to stdout and exits 0; the text must also list the log-start event.
    const SimRun run = ZafSim({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage: zaf-sim --input MIC.wav --out OUT.wav"), std::string::npos);
    EXPECT_NE(run.out.find("log-start FILE"), std::string::npos);
}
