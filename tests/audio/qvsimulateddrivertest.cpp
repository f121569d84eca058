/*
 * Tests the simulated audio driver and the wave reader it plays files with. A minimal host with
 * crossed routing copies input 2 to output 1 and input 1 to output 2, so any routing mistake shows
 * in the captured outputs. MakeDriver runs Init, SetSampleRate and CreateBuffers with that host's
 * callbacks, then zeroes the switch counter. Each test then either calls Start and Step (stepped
 * mode) or lets the driver's own thread run (real-time mode), and compares GetCaptured or the
 * capture file with the input. The globals are shared by every test, so each driver must be made
 * through MakeDriver before its buffers are used.
 */
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/drivers/qvsimulatedwavefile.h"
#include "audio/hosttesthelpers.h"
#include "foundation/qvlog.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {
// A minimal host: output 1 = input 2, output 2 = input 1 (crossed, so routing mistakes show).
TQvBufferInfo g_Infos[4];
// Atomic because in real-time mode CrossSwitch runs on the driver's thread while the test reads
// the count.
std::atomic<int> g_Switches{0};
// Replaced by the driver's buffer size in MakeDriver; the memcpy lengths in CrossSwitch rely on it
// matching the buffers.
int g_Frames = 64;

// Infos 0 and 1 are inputs and 2 and 3 are outputs (see MakeDriver), so output channel 0 gets
// input channel 1 and the reverse; index picks the half of the double buffer to use.
void CrossSwitch(long index, bool) {
    std::memcpy(g_Infos[2].buffers[index], g_Infos[1].buffers[index], g_Frames * sizeof(int));
    std::memcpy(g_Infos[3].buffers[index], g_Infos[0].buffers[index], g_Frames * sizeof(int));
    g_Switches.fetch_add(1);
}

std::atomic<double> g_ReportedRate{0.0};
void RateChanged(double rate) {
    g_ReportedRate.store(rate);
}

// Only the buffer-switch and rate-change callbacks are set here.
const TQvDriverCallbacks kCallbacks{&CrossSwitch, &RateChanged, nullptr, nullptr};

std::unique_ptr<CQvSimulatedDriver> MakeDriver(TQvSimulatedDriverConfig config, int rate = 44100) {
    auto driver = std::make_unique<CQvSimulatedDriver>(std::move(config));
    EXPECT_EQ(driver->Init(), kQvOk);
    EXPECT_EQ(driver->SetSampleRate(rate), kQvOk);
    for (int i = 0; i < 4; ++i) {
        // Resetting each info clears buffer pointers left over from the previous test's driver.
        g_Infos[i] = TQvBufferInfo{};
        g_Infos[i].isInput = i < 2;
        // i % 2 gives the order input 0, input 1, output 0, output 1, which CrossSwitch's indices
        // assume.
        g_Infos[i].channelNum = i % 2;
    }
    // Read before CreateBuffers so the callback copies exactly as many frames as the driver's
    // buffers hold.
    g_Frames = driver->GetConfig().bufferSize;
    EXPECT_EQ(driver->CreateBuffers(g_Infos, 4, g_Frames, &kCallbacks), kQvOk);
    // Zeroed after CreateBuffers so the count covers only the switches that follow Start.
    g_Switches = 0;
    return driver;
}

// Runs the soxi tool through a shell with stderr discarded; if the tool is missing or fails, the
// result is empty and the comparisons fail.
std::string Soxi(const std::string& option, const std::string& path) {
    std::string result;
    if (FILE* pipe = popen(("soxi " + option + " '" + path + "' 2>/dev/null").c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof line, pipe))
            result += line;
        pclose(pipe);
    }
    // soxi ends its output with a line end, which the expected strings lack.
    while (!result.empty() && (result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}
} // namespace

// Stepped mode: the inputs play the file (looping), the host's outputs are captured, and the
// capture file holds exactly what the host wrote, as an independent reader sees it.
TEST(CQvSimulatedDriver, SteppedModePlaysFileAndCapturesOutputs) {
    TempFolder folder;
    const std::vector<int> left = Ramp(100, 1, 3);
    const std::vector<int> right = Ramp(100, 5000, -7);
    // A two-channel, 16-bit PCM file of 100 frames, shorter than the capture, so playback must
    // loop.
    folder.WriteFile("in.wav", MakeWaveBytes(1, 16, 44100, {left, right}));

    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.inputFile = folder.File("in.wav");
    config.captureFile = folder.File("out.wav");
    config.captureSeconds = 1;
    auto driver = MakeDriver(config);

    EXPECT_FALSE(driver->Step()) << "a stopped driver runs no buffer switch";
    ASSERT_EQ(driver->Start(), kQvOk);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(driver->Step());
    EXPECT_EQ(g_Switches.load(), 3);
    // Three steps of 64 frames each give 192.
    ASSERT_EQ(driver->GetCapturedFrames(), 192);
    for (int f = 0; f < 192; ++f) {
        // f % 100 follows the looping input; channel 0 holds the right input because the host
        // crosses the channels.
        ASSERT_EQ(driver->GetCaptured(0)[f], right[f % 100]) << "frame " << f;
        ASSERT_EQ(driver->GetCaptured(1)[f], left[f % 100]) << "frame " << f;
    }
    driver->Stop();
    ASSERT_EQ(driver->DisposeBuffers(), kQvOk);

    std::vector<std::vector<int>> captured;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(CQvSimulatedWaveFile::Read(folder.File("out.wav"), captured, rate, error)) << error;
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(captured.size(), 2u);
    ASSERT_EQ(captured[0].size(), 192u);
    // Frame 150 is the second loop's frame 150 - 100 = 50.
    EXPECT_EQ(captured[0][150], right[50]);
    EXPECT_EQ(captured[1][199 % 192], left[7]);
    EXPECT_EQ(Soxi("-c", folder.File("out.wav")), "2");
    EXPECT_EQ(Soxi("-r", folder.File("out.wav")), "44100");
    EXPECT_EQ(Soxi("-s", folder.File("out.wav")), "192");
    // The capture is written at 32 bits whatever the input's width.
    EXPECT_EQ(Soxi("-b", folder.File("out.wav")), "32");
}

// Real-time mode: a thread of the driver clocks the buffer switches by itself.
TEST(CQvSimulatedDriver, RealTimeModeRunsByItselfUntilStopped) {
    TempFolder folder;
    const std::vector<int> tone = Ramp(64, 100, 1);
    folder.WriteFile("in.wav", MakeWaveBytes(1, 16, 44100, {tone}));
    TQvSimulatedDriverConfig config;
    // No mode is set, so this run uses the default, which the test treats as real time.
    config.inputFile = folder.File("in.wav");
    config.captureSeconds = 2;
    auto driver = MakeDriver(config);
    ASSERT_EQ(driver->Start(), kQvOk);
    EXPECT_FALSE(driver->Step()) << "real-time mode is not stepped by callers";
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() >= 20; }));
    driver->Stop();
    // Read after Stop so the count no longer moves while it is compared.
    const long long switches = driver->GetSwitchCount();
    EXPECT_EQ(g_Switches.load(), switches);
    ASSERT_EQ(driver->GetCapturedFrames(), switches * 64);
    // A mono file feeds input 1 only: output 1 (= input 2) is silent, output 2 is the file.
    for (int f = 0; f < driver->GetCapturedFrames(); ++f) {
        ASSERT_EQ(driver->GetCaptured(0)[f], 0);
        ASSERT_EQ(driver->GetCaptured(1)[f], tone[f % 64]);
    }
}

// Buffers that did not fit the capture are counted; the red line is for a capture file asked
// for, not for the in-memory window every run has.
TEST(CQvSimulatedDriver, CaptureThatOverflowsIsCountedAndReportedWhenAFileWasAskedFor) {
    for (const bool file : {false, true}) {
        TempFolder folder;
        TQvSimulatedDriverConfig config;
        config.mode = TQvSimulatedDriverConfig::Stepped;
        // 4000 / 64 = 62.5, so 62 whole buffers (3968 frames) fit and 65 steps leave 3 over.
        config.captureSeconds = 1; // 4000 frames at 4000 Hz: 62 buffers of 64 fit
        if (file)
            config.captureFile = folder.File("capture.wav");
        auto driver = MakeDriver(config, 4000);
        ClearLogLines();
        ASSERT_EQ(driver->Start(), kQvOk);
        for (int i = 0; i < 65; ++i)
            ASSERT_TRUE(driver->Step());
        EXPECT_EQ(driver->GetCapturedFrames(), 62 * 64);
        EXPECT_EQ(driver->GetCaptureOverruns(), 3);
        // The overrun line is checked after DisposeBuffers, which is where the test expects it to
        // be logged.
        driver->DisposeBuffers();
        EXPECT_EQ(LogContains(EQvLogChannel::Info, "3 buffers did not fit the 1 s capture",
                              EQvTextColour::Red),
                  file)
            << (file ? "with" : "without") << " a capture file";
    }
}

TEST(CQvSimulatedDriver, UnreadableInputIsReportedAndPlaysSilence) {
    TempFolder folder;
    // The length is given explicitly because the bytes contain embedded nulls.
    folder.WriteFile("broken.wav", std::string("RIFF\x0c\0\0\0WAVEjunk", 16));
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.inputFile = folder.File("broken.wav");
    ClearLogLines();
    auto driver = MakeDriver(config);
    // The complaint is already logged by the time MakeDriver returns, before Start.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "cannot play '" + folder.File("broken.wav"),
                            EQvTextColour::Red));
    ASSERT_EQ(driver->Start(), kQvOk);
    ASSERT_TRUE(driver->Step());
    for (int f = 0; f < 64; ++f)
        ASSERT_EQ(driver->GetCaptured(1)[f], 0);
}

TEST(CQvSimulatedDriver, AcceptsTheConfiguredRatesOnly) {
    struct TCase {
        std::vector<int> rates;
        double rate;
        int expected;
    } cases[] = {
        {{}, 44100, kQvOk},
        {{}, 192000, kQvOk},
        {{}, 4000, kQvOk},
        {{}, 44000, kQvNoClock},
        {{}, 44100.5, kQvNoClock},
        {{48000, 96000}, 48000, kQvOk},
        {{48000, 96000}, 44100, kQvNoClock},
    };
    for (const TCase& c : cases) {
        TQvSimulatedDriverConfig config;
        config.rates = c.rates;
        CQvSimulatedDriver driver(config);
        ASSERT_EQ(driver.Init(), kQvOk);
        EXPECT_EQ(driver.CanSampleRate(c.rate), c.expected) << c.rate;
        EXPECT_EQ(driver.SetSampleRate(c.rate), c.expected) << c.rate;
    }
}

TEST(CQvSimulatedDriver, ReportsARateChangeOnItsSide) {
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    auto driver = MakeDriver(config);
    driver->ChangeSampleRateFromDriver(48000);
    // Checked straight after the call, so the callback must fire before ChangeSampleRateFromDriver
    // returns.
    EXPECT_EQ(g_ReportedRate.load(), 48000.0);
    double rate = 0;
    driver->GetSampleRate(rate);
    EXPECT_EQ(rate, 48000.0);
}

// Every sample width the reader takes arrives at the driver's 32-bit full scale.
TEST(CQvSimulatedWaveFile, ReadsIntegerAndFloatFormats) {
    // Every value has its low 16 bits zero, so a 16-bit file or a float file still holds it
    // exactly.
    const std::vector<int> samples = {0,          0x40000000,      -0x40000000,
                                      0x7FFF0000, -0x7FFFFFFF - 1, 0x12340000};
    struct TCase {
        int tag, bits;
    } cases[] = {{1, 16}, {1, 24}, {1, 32}, {3, 32}};
    TempFolder folder;
    for (const TCase& c : cases) {
        folder.WriteFile("f.wav", MakeWaveBytes(c.tag, c.bits, 22050, {samples, samples}));
        std::vector<std::vector<int>> channels;
        int rate = 0;
        std::string error;
        ASSERT_TRUE(CQvSimulatedWaveFile::Read(folder.File("f.wav"), channels, rate, error))
            << c.tag << "/" << c.bits << ": " << error;
        EXPECT_EQ(rate, 22050);
        ASSERT_EQ(channels.size(), 2u);
        // Channel 1 is compared so the interleaving of the second channel is checked as well.
        EXPECT_EQ(channels[1], samples) << c.tag << "/" << c.bits;
    }
}

TEST(CQvSimulatedWaveFile, RefusesBrokenFilesWithAReason) {
    const std::string good = MakeWaveBytes(1, 16, 44100, {Ramp(10, 0, 1)});
    // The canonical header ends its fmt chunk at byte 36, so this copy has no data chunk.
    std::string noData = good.substr(0, 36);
    std::string eightBit = good;
    // Byte 34 is the bits-per-sample field of the canonical header.
    eightBit[34] = 8;
    struct TCase {
        std::string bytes;
        std::string reason;
    } cases[] = {
        // The reasons are those of the program's wave reader, which the driver reads with.
        {"", "shorter than a RIFF header"}, {std::string("RIFF\x04\0\0\0AVIX", 12), "not 'WAVE'"},
        {noData, "is truncated"},           {good.substr(0, 20), "is truncated"},
        {eightBit, "unsupported format"},
    };
    TempFolder folder;
    for (const TCase& c : cases) {
        folder.WriteFile("bad.wav", c.bytes);
        // The outputs start filled so the checks below show that a failing Read leaves them
        // untouched.
        std::vector<std::vector<int>> channels = {{7}};
        int rate = 5;
        std::string error;
        EXPECT_FALSE(CQvSimulatedWaveFile::Read(folder.File("bad.wav"), channels, rate, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(rate, 5);
        EXPECT_EQ(channels.size(), 1u);
    }
    std::vector<std::vector<int>> channels;
    int rate = 0;
    std::string error;
    // A file that does not exist fails at opening, before any header check.
    EXPECT_FALSE(CQvSimulatedWaveFile::Read(folder.File("missing.wav"), channels, rate, error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}
