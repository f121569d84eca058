/*
 * Checks CQvScopeModel without any window. ColumnRanges reduces a run of samples to the lowest and
 * highest value of each column. Feed builds a triggered sweep out of successive buffers and
 * reports when a sweep is ready to show. A model built with forced free run ignores a request to
 * leave it.
 */
#include "components/qvscopemodel.h"

#include <gtest/gtest.h>

namespace {
TEST(ScopeModel, ColumnRangesHoldTheLowestAndHighestSampleOfEachColumn) {
    std::vector<float> samples(1000, 0.0f);
    samples[5] = 0.9f;                               // column 0
    samples[250] = -0.7f;                            // column 2
    samples[399] = 0.3f;                             // column 3
    std::vector<CQvScopeModel::TColumn> columns(12); // 100 samples each; 10 hold samples
    // With start 0 and 100 samples per column, column k covers samples 100k to 100k + 99, so
    // sample 399 is the last one in column 3 and column 1 holds only zeros.
    CQvScopeModel::ColumnRanges(samples, 0.0, 100.0, columns);
    EXPECT_FLOAT_EQ(columns[0].max, 0.9f);
    EXPECT_FLOAT_EQ(columns[0].min, 0.0f);
    EXPECT_FLOAT_EQ(columns[1].max, 0.0f);
    EXPECT_FLOAT_EQ(columns[2].min, -0.7f);
    EXPECT_FLOAT_EQ(columns[3].max, 0.3f);
    EXPECT_GT(columns[10].min, columns[10].max) << "past the end: empty";
    EXPECT_GT(columns[11].min, columns[11].max);
}

// The latency measurement: a full-scale pulse goes out, comes back some samples later, and the
// scope must show one sweep from the pulse on, built from many small buffers.
TEST(ScopeModel, TriggeredSweepStartsAtTheRiseAndSpansBuffers) {
    constexpr std::size_t kBuffer = 64;
    constexpr std::size_t kSweep = 1600;
    constexpr std::size_t kEcho = 300; // samples from the trigger to the returning pulse
    CQvScopeModel model(kSweep, false);
    model.SetFreeRunMode(false);
    model.SetTrigLevel(0.8);

    auto buffer = [](float value) {
        // Each buffer holds two channels, the second one empty; the sweep read back later is
        // channel 0.
        return std::vector<std::vector<float>>{std::vector<float>(kBuffer, value), {}};
    };
    EXPECT_FALSE(model.Feed(buffer(0.1f))) << "below the level: nothing shown";
    // The signal is 1600 + 320 = 1920 samples, exactly 30 buffers, so every chunk below is full.
    // The rise at sample 202 leaves room for the whole 1600-sample sweep, which ends at sample
    // 1802, inside the signal.
    std::vector<float> signal(kSweep + 5 * kBuffer, 0.05f);
    const std::size_t start = 3 * kBuffer + 10; // the rise, inside the fourth buffer
    for (std::size_t i = 0; i < kBuffer; ++i) {
        signal[start + i] = 1.0f;
        signal[start + kEcho + i] = 0.9f;
    }
    int shown = 0;
    for (std::size_t at = 0; at < signal.size(); at += kBuffer) {
        std::vector<float> chunk(signal.begin() + static_cast<long>(at),
                                 signal.begin() + static_cast<long>(at + kBuffer));
        shown += model.Feed({chunk}) ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    const auto snapshot = model.Snapshot();
    ASSERT_TRUE(snapshot.traces);
    const auto& sweep = snapshot.traces->traces[0];
    ASSERT_EQ(sweep.size(), kSweep);
    EXPECT_FLOAT_EQ(sweep[0], 1.0f);
    // The 64-sample pulse fills sweep[0..63]; from there the floor of 0.05 holds until the echo
    // begins at 300.
    EXPECT_FLOAT_EQ(sweep[kEcho - 1], 0.05f);
    EXPECT_FLOAT_EQ(sweep[kEcho], 0.9f);
    EXPECT_FLOAT_EQ(snapshot.traces->top, 1.0f);
}

TEST(ScopeModel, ForcedFreeRunStaysFreeRunAndShowsEachUpdate) {
    // Passing true forces free run, so SetFreeRunMode(false) leaves it on and every Feed is shown;
    // the mean of 0.25 and 0.75 is 0.5.
    CQvScopeModel model(100, true);
    model.SetFreeRunMode(false);
    EXPECT_TRUE(model.Snapshot().freeRun);
    EXPECT_TRUE(model.Feed({{0.25f, 0.75f}}));
    const auto snapshot = model.Snapshot();
    ASSERT_TRUE(snapshot.traces);
    EXPECT_FLOAT_EQ(snapshot.traces->mean, 0.5f);
    model.EraseAll();
    EXPECT_FALSE(model.Snapshot().traces);
}
} // namespace
