#include "audiodata/qvwavefileiobaseext.h"

#include "audiodata/wavetestfiles.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace wavetest;

namespace {
// Interleaved stereo frames: left counts up, right counts down.
std::vector<short> StereoFrames(int first, int count) {
    std::vector<short> values;
    for (int i = first; i < first + count; ++i) {
        values.push_back(static_cast<short>(i % 30000));
        values.push_back(static_cast<short>(-(i % 30000)));
    }
    return values;
}
} // namespace

// The run's log: many small blocks, far more than the write buffer holds, then the sizes.
TEST(CQvWaveFileIOBaseExt, StreamedFileReadsBackInSox) {
    TempFolder folder;
    const std::string path = folder.File("log.wav");
    CQvWaveFileIOBaseExt writer;
    EXPECT_FALSE(writer.IsWriting());
    ASSERT_TRUE(writer.OpenForWriting(path, 2, 16, 48000));
    EXPECT_TRUE(writer.IsWriting());
    std::vector<short> all;
    for (int block = 0; block < 1500; ++block) {
        const std::vector<short> frames = StereoFrames(block * 64, 64);
        ASSERT_TRUE(writer.WriteData(frames.data(), static_cast<std::int64_t>(frames.size()) * 2));
        all.insert(all.end(), frames.begin(), frames.end());
    }
    ASSERT_TRUE(writer.CloseWriting());
    EXPECT_FALSE(writer.IsWriting());
    EXPECT_FALSE(writer.CloseWriting()); // nothing left to close
    EXPECT_FALSE(writer.WriteData(all.data(), 4));

    EXPECT_EQ(Soxi("-r", path), "48000");
    EXPECT_EQ(Soxi("-c", path), "2");
    EXPECT_EQ(Soxi("-s", path), "96000");
    EXPECT_EQ(SoxSamples16(path), all);
    EXPECT_EQ(std::filesystem::file_size(path), 46u + all.size() * 2);
}

// Destruction finishes a file that is still being written: a half-written file is data lost.
TEST(CQvWaveFileIOBaseExt, DestructionFinishesTheFile) {
    TempFolder folder;
    const std::vector<short> frames = StereoFrames(0, 1000);
    {
        CQvWaveFileIOBaseExt writer;
        ASSERT_TRUE(writer.OpenForWriting(folder.File("left.wav"), 2, 16, 44100));
        ASSERT_TRUE(writer.WriteData(frames.data(), 4000));
    }
    EXPECT_EQ(Soxi("-s", folder.File("left.wav")), "1000");
    EXPECT_EQ(SoxSamples16(folder.File("left.wav")), frames);
}

TEST(CQvWaveFileIOBaseExt, ReadingStopsAtTheEndOfTheData) {
    const std::vector<short> frames = StereoFrames(1, 250);
    TempFolder folder;
    folder.WriteFile("t.wav",
                     Riff(Chunk("fmt ", Fmt16(1, 2, 8000, 16)) + Chunk("data", Samples(frames)) +
                          Chunk("LIST", std::string(64, 'z'))));
    CQvWaveFileIOBaseExt reader;
    ASSERT_TRUE(reader.OpenForReading(folder.File("t.wav")));
    EXPECT_EQ(reader.GetDataSize(), 1000);
    EXPECT_EQ(reader.GetFrameCount(), 250);
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    EXPECT_EQ(reader.GetSamplesPerSecond(), 8000);
    EXPECT_EQ(reader.GetPlayLengthMs(), 31); // 1000 bytes at 32000 bytes per second

    std::vector<short> got(1000, 77);
    EXPECT_EQ(reader.ReadData(got.data(), 600), 600);
    EXPECT_EQ(reader.ReadData(got.data() + 300, 5000), 400); // only what the data holds
    EXPECT_EQ(reader.ReadData(got.data(), 10), 0);
    EXPECT_EQ(std::vector<short>(got.begin(), got.begin() + 500), frames);
    EXPECT_EQ(got[500], 77); // nothing of the chunk behind the data
    reader.CloseReading();
    EXPECT_EQ(reader.GetSamplesPerSecond(), 8000); // the format stays after closing
}
