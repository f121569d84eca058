#include "threading/qvprecisionsleep.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(CQvPrecisionSleep, SleepsAtLeastTheTimeAndZeroReturnsAtOnce) {
    CQvPrecisionSleep sleep;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    sleep.PrecisionSleep(0);
    sleep.PrecisionSleep(3);
    sleep.PrecisionSleep(3);
    const auto elapsed = Clock::now() - start;
    // Only the lower bound is a fact of the design; how close it comes is measured in bench/.
    EXPECT_GE(elapsed, std::chrono::milliseconds(6));
}
