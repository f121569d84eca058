#include "audio/qvwavelogwriter.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "foundation/qvlog.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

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
