/*
 * Checks CQvIntegrator as a one-pole smoother: each input yields weight times the old value plus
 * one minus weight times the input, and ProcessInt truncates that result toward zero.
 */
#include "dsp/qvintegrator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(CQvIntegrator, WeightZeroPassesTheInput) {
    CQvIntegrator passThrough(1, 0.0, 0.0);
    // Weight 0 keeps nothing of the old value, and every int, INT_MIN and INT_MAX included, is
    // exact as a double, so each value comes back unchanged.
    for (int x : {5, -7, 123456789, INT_MIN, INT_MAX, 0}) {
        EXPECT_EQ(passThrough.ProcessInt(x), x);
        double y = 0.0;
        passThrough.GetValue(y);
        EXPECT_EQ(y, static_cast<double>(x));
    }
}

// With 0.99 and a constant 100 from 0: 100 * (1 - 0.99^100) after 100 inputs.
TEST(CQvIntegrator, WeightNearOneFollowsAStepSlowly) {
    CQvIntegrator smoother(1, 0.99, 0.0);
    for (int i = 0; i < 100; ++i)
        smoother.Feed(100.0);
    double y = 0.0;
    smoother.GetValue(y);
    EXPECT_NEAR(y, 100.0 * (1.0 - std::pow(0.99, 100)), 1e-9);
    EXPECT_NEAR(y, 63.4, 0.01);
    // One more step: 0.99 * 63.397 + 0.01 * 100 = 63.763.
    EXPECT_EQ(smoother.ProcessInt(100), 63); // 63.76..., truncated

    CQvIntegrator negative(1, 0.5, -3.0);
    // 0.5 * -3 + 0.5 * 0 = -1.5.
    EXPECT_EQ(negative.ProcessInt(0), -1); // -1.5 truncated toward zero
    negative.Reset(0.0);
    negative.GetValue(y);
    EXPECT_EQ(y, 0.0);
}

TEST(CQvIntegrator, DefaultsAndWeightChange) {
    CQvIntegrator half;
    EXPECT_EQ(half.GetChannels(), 1);
    EXPECT_EQ(half.GetWeight(), 0.5);
    half.Feed(10.0);
    double y = 0.0;
    half.GetValue(y);
    // Default weight 0.5, starting from 0: 0.5 * 0 + 0.5 * 10 = 5.
    EXPECT_EQ(y, 5.0);
    half.SetWeight(0.0);
    half.Feed(-4.0);
    half.GetValue(y);
    EXPECT_EQ(y, -4.0);

    CQvIntegrator wide(4, 0.25, 2.0);
    EXPECT_EQ(wide.GetChannels(), 4);
    wide.GetValue(y);
    EXPECT_EQ(y, 2.0);
}
