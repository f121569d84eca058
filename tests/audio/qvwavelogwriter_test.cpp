#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvwavelogwriter.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "filesizelimit.h"
#include "foundation/qvlog.h"
#include "hosttesthelpers.h"
#include "support/tempfolder.h"
#include "zafasiotestrig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {
std::vector<TQvStereoFrame> ReadFrames(const std::string& path, int& rate) {
    CQvWaveFileIOBaseExt reader;
    EXPECT_TRUE(reader.OpenForReading(path)) << reader.GetLastErrorText();
    rate = reader.GetSamplesPerSecond();
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    std::vector<TQvStereoFrame> frames(static_cast<std::size_t>(reader.GetFrameCount()));
    reader.ReadData(frames.data(), static_cast<std::int64_t>(frames.size() * 4));
    return frames;
}
} // namespace

TEST(CQvWaveLogWriter, EveryFramePushedFromTheCallbackThreadReachesTheFile) {
    TempFolder temp;
    CQvWaveLogWriter log;
    ASSERT_TRUE(log.Open(temp.File("TestLog_20261213_101500.wav"), 48000));
    std::thread callback([&] {
        TQvStereoFrame block[64];
        for (int buffer = 0; buffer < 3000; ++buffer) {
            for (int i = 0; i < 64; ++i)
                block[i] = {static_cast<std::int16_t>(buffer), static_cast<std::int16_t>(-i)};
            log.PushFrames(block, 64);
        }
    });
    callback.join();
    EXPECT_TRUE(log.Close());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.GetFramesWritten(), 3000 * 64);

    int rate = 0;
    const auto frames = ReadFrames(temp.File("TestLog_20261213_101500.wav"), rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(frames.size(), 3000u * 64u);
    EXPECT_EQ(frames[64 * 1234 + 5].left, 1234);
    EXPECT_EQ(frames[64 * 1234 + 5].right, -5);
    // The header is the 46-byte one: the data follows at once.
    EXPECT_EQ(temp.ReadFile("TestLog_20261213_101500.wav").size(), 46u + 3000u * 64u * 4u);
}

TEST(CQvWaveLogWriter, FramesThatFindTheRingFullAreReportedAtClose) {
    TempFolder temp;
    CQvWaveLogWriter log(32);
    ASSERT_TRUE(log.Open(temp.File("full.wav"), 44100));
    std::vector<TQvStereoFrame> tooMany(100, TQvStereoFrame{1, 1});
    log.PushFrames(tooMany.data(), 100); // more than the ring holds: refused whole
    log.PushFrames(tooMany.data(), 10);
    ClearLogLines();
    EXPECT_FALSE(log.Close());
    EXPECT_EQ(log.GetDroppedFrames(), 100);
    EXPECT_EQ(log.GetFramesWritten(), 10);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "100 frames were lost", EQvTextColour::Red));
}

TEST(CQvWaveLogWriter, PushesWhileClosedAreIgnoredAndAFolderThatIsMissingIsReported) {
    TempFolder temp;
    CQvWaveLogWriter log;
    TQvStereoFrame frame{1, 2};
    log.PushFrames(&frame, 1);
    EXPECT_FALSE(log.Close());
    ClearLogLines();
    EXPECT_FALSE(log.Open(temp.File("missing/folder/log.wav"), 44100));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Wave log: cannot create", EQvTextColour::Red));
    EXPECT_FALSE(log.IsOpen());
}

// Close while the callback is pushing: every frame a push took while the file was open reaches
// the file (or is reported as dropped), none is lost behind the writer's last drain while Close
// says all is well. Frames are numbered, so the file must hold exactly the taken ones, in order.
TEST(CQvWaveLogWriter, CloseWhilePushingLosesNoTakenFrame) {
    TempFolder temp;
    CQvWaveLogWriter log;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = temp.File("TestLog_" + std::to_string(round) + ".wav");
        ASSERT_TRUE(log.Open(path, 48000));
        std::atomic<bool> closed{false};
        std::atomic<long long> taken{0};
        long long offered = 0;
        std::thread callback([&] {
            TQvStereoFrame block[16];
            int sequence = 0;
            // Goes on for a few pushes after Close has returned, which must all be ignored.
            for (int pushesAfterClose = 0; pushesAfterClose < 3;) {
                const bool wasClosed = closed.load();
                for (TQvStereoFrame& frame : block) {
                    frame = {static_cast<std::int16_t>(sequence & 0x7fff),
                             static_cast<std::int16_t>(sequence >> 15)};
                    ++sequence;
                }
                offered += 16;
                const bool took = log.PushFrames(block, 16);
                if (took)
                    taken.fetch_add(16);
                else
                    sequence -= 16; // ignored frames leave no gap in the numbering
                if (wasClosed) {
                    EXPECT_FALSE(took);
                    ++pushesAfterClose;
                }
            }
        });
        while (taken.load() < 16 * (round % 8 + 1))
            std::this_thread::yield();
        const bool complete = log.Close();
        closed = true;
        callback.join();

        EXPECT_GT(offered, taken.load());
        EXPECT_EQ(log.GetFramesWritten() + log.GetDroppedFrames(), taken.load());
        if (!complete)
            continue; // the ring was full: reported, and counted above
        int rate = 0;
        const auto frames = ReadFrames(path, rate);
        ASSERT_EQ(static_cast<long long>(frames.size()), taken.load());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int number = frames[i].left | (frames[i].right << 15);
            ASSERT_EQ(number, static_cast<int>(i)) << "frame " << i;
        }
    }
}

namespace {
// What sox says about a file (one value per option, no line end).
std::string Soxi(const std::string& option, const std::string& path) {
    std::string text;
    if (FILE* pipe = popen(("soxi " + option + " '" + path + "' 2>&1").c_str(), "r")) {
        char block[256];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;)
            text.append(block, n);
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Frames numbered from 0 by a callback thread: left the low 15 bits, right the rest.
TQvStereoFrame Numbered(long long n) {
    return {static_cast<std::int16_t>(n & 0x7fff), static_cast<std::int16_t>(n >> 15)};
}
long long NumberOf(const TQvStereoFrame& frame) {
    return frame.left | (static_cast<long long>(frame.right) << 15);
}
} // namespace

// The ring holds two seconds at the highest rate a driver offers, so a disk that stalls for a
// second loses nothing at any rate.
TEST(CQvWaveLogWriter, TheRingHoldsTwoSecondsAtEveryRate) {
    CQvWaveLogWriter log;
    EXPECT_GE(log.GetCapacityFrames(), 2u * 192000u);
}

// A slow disk in the middle of a real-time run: the simulated driver runs in real time, the
// writer stalls for one second, and every frame the callback made is in the file, in order.
TEST(CQvWaveLogWriter, AWriterStalledForASecondMidRunLosesNoFrame) {
    TempFolder temp;
    // The microphone plays a ramp, so a frame missing anywhere shows as a jump.
    constexpr int kRamp = 20000;
    std::vector<int> ramp(kRamp);
    for (int i = 0; i < kRamp; ++i)
        ramp[static_cast<std::size_t>(i)] = (i - kRamp / 2) * 65536;
    temp.WriteFile("ramp.wav", MakeWaveBytes(1, 16, 44100, {ramp}));
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::RealTime;
    config.inputFile = temp.File("ramp.wav");
    config.rates = {44100};
    CQvDriverList::EnablePortAudio(false);
    CQvDriverList::SetSimulatedDriverConfig(config);

    ZafAsioRig rig;
    rig.zaf->SetDriverText(CQvSimulatedDriver::kName);
    rig.zaf->Init();
    rig.zaf->SkipPendingEvents();
    const std::string path = temp.File("TestLog_slowdisk.wav");
    ASSERT_TRUE(rig.zaf->OpenWaveFile(path));
    rig.zaf->MyStartAsioLoop();
    const long long started = rig.zaf->GetSampleClock();
    ASSERT_TRUE(WaitUntil([&] { return rig.zaf->GetSampleClock() > started + 22050; }));
    rig.zaf->GetWaveLog().StallWriter(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    rig.zaf->MyStopAsioLoop();
    const long long stopped = rig.zaf->GetSampleClock();
    ClearLogLines();
    EXPECT_TRUE(rig.zaf->CloseWaveFile());
    EXPECT_EQ(rig.zaf->GetWaveLog().GetLostFrames(), 0);
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "Wave log", EQvTextColour::Red));

    long long first = -1;
    TQvExchangeEvent events[64];
    for (std::size_t n; first < 0 && (n = rig.zaf->PopEvents(events, 64)) > 0;)
        for (std::size_t i = 0; i < n && first < 0; ++i)
            if (events[i].kind == TQvExchangeEvent::WaveLogStart)
                first = events[i].sample;
    ASSERT_GE(first, 0);
    int rate = 0;
    const auto frames = ReadFrames(path, rate);
    // Every block the callback made while the log was open, the stalled second included.
    ASSERT_EQ(static_cast<long long>(frames.size()), stopped - first);
    EXPECT_GT(frames.size(), 44100u * 3 / 2);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int step = frames[i].left - frames[i - 1].left;
        ASSERT_TRUE(step == 1 || step == 1 - kRamp) << "frame " << i << ": " << step;
    }
    EXPECT_EQ(Soxi("-s", path), std::to_string(frames.size()));
    EXPECT_EQ(Soxi("-r", path), "44100");
}

// A stall longer than the ring: the frames that found it full are counted and reported in red
// at close, and the file is a valid wave file of the frames it got, in order.
TEST(CQvWaveLogWriter, AStallLongerThanTheRingLosesCountedFramesAndTheFileStaysValid) {
    TempFolder temp;
    const std::string path = temp.File("TestLog_stall.wav");
    CQvWaveLogWriter log(4410); // a tenth of a second at 44.1 kHz
    ASSERT_TRUE(log.Open(path, 44100));
    long long offered = 0;
    // A callback in real time: 64 frames every 1.45 ms, for 0.8 s; the writer stalls for 0.4 s.
    const auto period = std::chrono::microseconds(1451);
    auto next = std::chrono::steady_clock::now();
    for (int block = 0; block < 550; ++block) {
        if (block == 100)
            log.StallWriter(400);
        TQvStereoFrame frames[64];
        for (TQvStereoFrame& frame : frames)
            frame = Numbered(offered++);
        log.PushFrames(frames, 64);
        next += period;
        std::this_thread::sleep_until(next);
    }
    ClearLogLines();
    EXPECT_FALSE(log.Close());
    const long long lost = log.GetLostFrames();
    EXPECT_GT(lost, 44100 / 5);
    EXPECT_EQ(lost, log.GetDroppedFrames());
    EXPECT_EQ(log.GetFramesWritten() + lost, offered);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            std::to_string(lost) + " frames were lost in '" + path + "'",
                            EQvTextColour::Red));

    int rate = 0;
    const auto frames = ReadFrames(path, rate);
    ASSERT_EQ(static_cast<long long>(frames.size()), log.GetFramesWritten());
    EXPECT_EQ(Soxi("-s", path), std::to_string(frames.size()));
    // What it holds is the run's own frames in order: whole blocks are missing, nothing else.
    long long gaps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const long long step = NumberOf(frames[i]) - NumberOf(frames[i - 1]);
        ASSERT_GE(step, 1) << "frame " << i;
        ASSERT_EQ((step - 1) % 64, 0) << "frame " << i;
        gaps += step - 1;
    }
    EXPECT_EQ(gaps + NumberOf(frames.front()) + (offered - 1 - NumberOf(frames.back())), lost);
}

// A full disk (here: no file may grow beyond 200 kB) in the middle of a log: a red line naming
// the file at once, and at close the file is finished as a valid wave file of the frames that
// reached the disk, which are the first ones, whole.
TEST(CQvWaveLogWriter, AFullDiskEndsTheLogAsAValidFileOfTheFramesWritten) {
    TempFolder temp;
    const std::string path = temp.File("TestLog_full.wav");
    CQvWaveLogWriter log;
    long long offered = 0;
    {
        CFileSizeLimit full(200000);
        ASSERT_TRUE(full.IsSet());
        ASSERT_TRUE(log.Open(path, 48000));
        ClearLogLines();
        for (int block = 0; block < 2000; ++block) {
            TQvStereoFrame frames[64];
            for (TQvStereoFrame& frame : frames)
                frame = Numbered(offered++);
            log.PushFrames(frames, 64);
        }
        ASSERT_TRUE(WaitUntil([&] {
            return LogContains(EQvLogChannel::Info,
                               "the wave log '" + path + "' cannot be written: File too large",
                               EQvTextColour::Red);
        }));
        EXPECT_FALSE(log.Close());
    }
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "the file holds only the first " +
                                std::to_string(log.GetFramesWritten()) + " frames",
                            EQvTextColour::Red));
    EXPECT_GT(log.GetFramesWritten(), 0);
    EXPECT_LE(46 + 4 * log.GetFramesWritten(), 200000);
    EXPECT_EQ(log.GetFramesWritten() + log.GetLostFrames(), offered);

    int rate = 0;
    const auto frames = ReadFrames(path, rate);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(static_cast<long long>(frames.size()), log.GetFramesWritten());
    EXPECT_EQ(static_cast<long long>(temp.ReadFile("TestLog_full.wav").size()),
              46 + 4 * log.GetFramesWritten());
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(NumberOf(frames[i]), static_cast<long long>(i));
    EXPECT_EQ(Soxi("-s", path), std::to_string(frames.size()));
    EXPECT_EQ(Soxi("-c", path), "2");
}
