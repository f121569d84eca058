#include "audio/qvrecordingtrimmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kMax = 441000; // ten seconds at 44100 Hz

// The recordings as the displays hand them to the trimming: the capture (destination), its
// normalised copy (source) and the work buffer, each of the maximum length.
class TrimFixture : public ::testing::Test {
protected:
    TrimFixture() : destination(kMax), source(kMax), work(kMax) {
        destination.Clear();
        work.Clear();
    }

    // blocks of 64 samples: silence before onset, then the sound.
    void Capture(int blocks, int onset, bool impulse) {
        destination.Clear();
        const int end = blocks * 64;
        for (int i = onset; i < end; ++i) {
            const double tone = std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0);
            destination[i] = static_cast<int>(tone * 20000000.0);
        }
        if (impulse)
            destination[onset] = 2000000000;
        destination.m_BlockCount = blocks;
        original.assign(destination.GetData(), destination.GetData() + kMax);
        source.CopyFrom(destination);
        source.Normalize(2147483647);
    }

    int Trim(int start, int end, double factor = CQvRecordingTrimmer::kDisplayFactor) {
        return CQvRecordingTrimmer::TrimRecording(smoother, kMax, factor, destination, source, work,
                                                  threshold, start, end);
    }

    // The destination holds original[from, from + kept) at index 0 and zeros after it.
    void ExpectCut(int from, int kept) {
        for (int i = 0; i < kept; ++i)
            ASSERT_EQ(destination[i], original[static_cast<std::size_t>(from + i)]) << i;
        for (int i = kept; i < kMax; ++i)
            ASSERT_EQ(destination[i], 0) << i;
    }

    CQvIntegrator smoother{1, 0.99, 0.0};
    CQvBuffer<int> destination;
    CQvBuffer<int> source;
    CQvBuffer<int> work;
    std::vector<int> original;
    int threshold = -1;
};

} // namespace

// 50 blocks with sound from sample 1000: 3200 - 1000 = 2200 samples stay, 34 blocks.
TEST_F(TrimFixture, AutomaticCutStartsAtTheFirstSound) {
    Capture(50, 1000, true);
    EXPECT_EQ(Trim(0, 0), 34);
    EXPECT_EQ(destination.m_BlockCount, 34);
    EXPECT_EQ(destination.m_StartMark, 1000);
    EXPECT_GT(destination.m_EndMark, 3199); // the envelope outlasts the sound
    ExpectCut(1000, 2200);                  // the tail is kept up to the valid blocks only

    // The threshold is x times the mean envelope of the valid blocks, both rounded.
    double y = 0.0;
    double sum = 0.0;
    for (int i = 0; i < kMax; ++i) {
        y = 0.99 * y + 0.01 * std::fabs(static_cast<double>(source[i]));
        const int envelope = static_cast<int>(y);
        ASSERT_EQ(work[i], envelope) << i;
        if (i < 3200)
            sum += envelope;
    }
    EXPECT_EQ(threshold, static_cast<int>(std::lround(std::lround(sum / 3200) * 0.1 * 3)));
}

// A tone that starts softly: the envelope crosses the threshold a few samples after the onset.
TEST_F(TrimFixture, AutomaticCutOfAToneRoundsToWholeBlocks) {
    Capture(50, 1000, false);
    EXPECT_EQ(Trim(0, 0), 34);
    EXPECT_GT(destination.m_StartMark, 1000);
    EXPECT_LE(destination.m_StartMark, 1056);
    ExpectCut(destination.m_StartMark, 3200 - destination.m_StartMark);
}

TEST_F(TrimFixture, ManualCuts) {
    struct Case {
        int start;
        int end;
        int from;
        int kept;
        int blocks;
    };
    const Case cases[] = {
        {5000, 2000, 2000, 3000, 47},                    // swapped
        {2000, 5000, 2000, 3000, 47},                    // as given
        {1000, 1000000000, 1000, kMax - 1 - 1000, 6875}, // end clamped to the last sample
        {-300, 640, 0, 640, 10},                         // start below 0
        {kMax + 5, kMax + 9, kMax, 0, 0},                // entirely past the end: nothing kept
        {-20, -10, 0, 0, 0},                             // entirely before the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
        Capture(100, 10, false);
        for (int i = 6400; i < kMax; ++i) // sound to the very end, so the clamp shows
            destination[i] = i;
        original.assign(destination.GetData(), destination.GetData() + kMax);
        EXPECT_EQ(Trim(c.start, c.end), c.blocks);
        EXPECT_EQ(destination.m_StartMark, c.start); // the marks record what was asked
        EXPECT_EQ(destination.m_EndMark, c.end);
        ExpectCut(c.from, c.kept);
    }
}

TEST_F(TrimFixture, EmptyAndSilentRecordings) {
    // No valid blocks: the recording comes out empty, whatever lies in the buffer.
    Capture(50, 1000, true);
    destination.m_BlockCount = 0;
    source.m_BlockCount = 0;
    EXPECT_EQ(Trim(0, 0), 0);
    EXPECT_EQ(threshold, 0);
    ExpectCut(0, 0);

    // Silence: the threshold is 0, nothing lies above it, the cut keeps the valid blocks.
    Capture(50, kMax, false);
    EXPECT_EQ(Trim(0, 0), 50);
    EXPECT_EQ(threshold, 0);
    EXPECT_EQ(destination.m_StartMark, 0);
    EXPECT_EQ(destination.m_EndMark, 0);
}

// A trim does not depend on the one before: a loud full-length recording leaves no envelope
// behind that would hide the start of the next.
TEST_F(TrimFixture, EachTrimStartsFromASilentEnvelope) {
    Capture(kMax / 64, 0, false);
    for (int i = kMax - 1000; i < kMax; ++i)
        source[i] = 2147483647;
    Trim(0, 0);

    Capture(50, 1000, true);
    EXPECT_EQ(Trim(0, 0), 34);
    EXPECT_EQ(destination.m_StartMark, 1000);
}
