#include "audio/qvwavelogwriter.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "foundation/qvlog.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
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
