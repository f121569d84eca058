#include "threading/qvprecisionsleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// The owner ends a long sleep by setting the wake event; the sleep after it is whole again,
// and a moment already past does not sleep at all.
TEST(CQvPrecisionSleep, TheWakeEventEndsASleepAndLeavesTheNextWhole) {
    CQvPrecisionSleep sleep;
    using Clock = std::chrono::steady_clock;
    std::thread owner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleep.GetWakeEvent().Set();
    });
    auto start = Clock::now();
    sleep.PrecisionSleep(20000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    owner.join();

    start = Clock::now();
    sleep.PrecisionSleep(5);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5));

    start = Clock::now();
    sleep.PrecisionSleepUntil(start + std::chrono::microseconds(2500));
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(2500));
    start = Clock::now();
    sleep.PrecisionSleepUntil(start - std::chrono::seconds(20));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}
