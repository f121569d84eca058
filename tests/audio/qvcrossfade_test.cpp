/*
 * Checks that CQvCrossfade blends two blocks of samples and reports how much of the fade remains.
 * The first source is weighted by sin² and the second by cos², with θ rising from 0 to π/2 over
 * the fade. The tests call Start once and then call Mix repeatedly, one whole block at a time.
 * They cover a long fade, an empty fade, and output written over the second source.
 */
#include "audio/qvcrossfade.h"

#include "audiodata/qvrounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

TEST(CQvCrossfade, SixteenBlocksOf1024FromSecondToFirst) {
    CQvCrossfade fade(64);
    fade.Start(1024);
    std::vector<int> first(64, 1000000), second(64, -2000000), out(64, 7);
    std::vector<int> returns;
    std::vector<int> all;
    for (int call = 0; call < 17; ++call) {
        returns.push_back(fade.Mix(first.data(), second.data(), out.data()));
        if (call < 16)
            all.insert(all.end(), out.begin(), out.end());
    }
    for (int call = 0; call < 16; ++call)
        EXPECT_EQ(returns[static_cast<std::size_t>(call)], 960 - 64 * call);
    EXPECT_EQ(returns[16], -64);
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.front(), -2000000); // k = 0: all second
    EXPECT_EQ(all.back(), 1000000);   // k = 1023: all first
    // Half way (k = 511.5 lies between two samples) the mix is near the mean of both.
    const double theta = (std::numbers::pi / 2.0) * 512.0 / 1023.0;
    const double expected =
        std::sin(theta) * std::sin(theta) * 1e6 + std::cos(theta) * std::cos(theta) * -2e6;
    EXPECT_EQ(all[512], QvRoundToInt(expected));
    EXPECT_EQ(fade.Mix(first.data(), second.data(), out.data()), -64); // stays over
}

TEST(CQvCrossfade, ZeroLengthIsOverAtOnceAndWritesNothing) {
    CQvCrossfade fade(64);
    fade.Start(0);
    std::vector<int> a(64, 1), b(64, 2), out(64, 9);
    EXPECT_EQ(fade.Mix(a.data(), b.data(), out.data()), -64);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[63], 9);
}

TEST(CQvCrossfade, DestinationMayBeTheSecondSource) {
    CQvCrossfade fade(2);
    fade.Start(3); // θ = 0, π/4, then π/2 in the next block
    std::vector<int> first = {0, 1001, 5000, 0};
    std::vector<int> a = {-8, -3001, 77, 0};
    EXPECT_EQ(fade.Mix(first.data(), a.data(), a.data()), 1);
    EXPECT_EQ(a[0], -8);
    const double half = std::sin(std::numbers::pi / 4) * std::sin(std::numbers::pi / 4);
    EXPECT_EQ(a[1], QvRoundToInt(half * 1001 + (1 - half) * -3001));
    // Only one frame was left for this block of two, so 1 - 2 = -1 marks the fade as over.
    EXPECT_EQ(fade.Mix(first.data() + 2, a.data() + 2, a.data() + 2), -1);
    EXPECT_EQ(a[2], 5000); // θ = π/2: all first
}
