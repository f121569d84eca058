/*
 * Tests CQvTimer, which calls a plain function with a user pointer on a thread of its own, either
 * once or again and again. Counter records the calls atomically, along with whether they came from
 * a thread other than the one that built it. WaitFor polls until the wanted count is reached, so
 * slow machines pass too. The tests check the timer id, what Stop returns, the replacement of a
 * pending timer and the report when the delay is below the resolution.
 */
#include "foundation/qvtimer.h"
#include "foundation/qvtrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id starter = std::this_thread::get_id();
};

int Count(void* user) {
    auto* counter = static_cast<Counter*>(user);
    // The comparison is against the thread that built the Counter, which is the test's own thread.
    counter->onOtherThread = std::this_thread::get_id() != counter->starter;
    counter->calls.fetch_add(1);
    return 1;
}

void WaitFor(const std::atomic<int>& value, int atLeast) {
    // At most 2000 sleeps of 1 ms, about two seconds; the caller's own check afterwards decides
    // pass or fail.
    for (int i = 0; i < 2000 && value.load() < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(CQvTimer, StopOnIdleTimerIsFalse) {
    CQvTimer timer;
    EXPECT_FALSE(timer.Stop());
    EXPECT_EQ(timer.GetTimerId(), 0u);
}

TEST(CQvTimer, OneShotFiresOnceOnTheTimerThread) {
    Counter counter;
    CQvTimer timer;
    ASSERT_TRUE(timer.Start(2, 0, &counter, &Count, kTimeOneShot));
    EXPECT_NE(timer.GetTimerId(), 0u);
    WaitFor(counter.calls, 1);
    // The extra 20 ms gives a second firing time to show up; the count must stay at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_TRUE(counter.onOtherThread.load());
    EXPECT_TRUE(timer.Stop()); // a fired one-shot timer is still set until stopped
    EXPECT_FALSE(timer.Stop());
}

TEST(CQvTimer, StartReplacesATimerThatIsStillSet) {
    Counter first;
    Counter second;
    CQvTimer timer;
    ASSERT_TRUE(timer.Start(10000, 0, &first, &Count, kTimeOneShot));
    const unsigned firstId = timer.GetTimerId();
    // Starting again before the first timer fires replaces it: the id changes and the first
    // callback never runs.
    ASSERT_TRUE(timer.Start(1, 0, &second, &Count, kTimeOneShot));
    EXPECT_NE(timer.GetTimerId(), firstId);
    WaitFor(second.calls, 1);
    EXPECT_EQ(second.calls.load(), 1);
    EXPECT_EQ(first.calls.load(), 0);
}

TEST(CQvTimer, PeriodicFiresUntilStopped) {
    Counter counter;
    CQvTimer timer;
    ASSERT_TRUE(timer.Start(1, 1, &counter, &Count, kTimePeriodic));
    WaitFor(counter.calls, 5);
    EXPECT_GE(counter.calls.load(), 5);
    timer.Stop();
    const int after = counter.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.calls.load(), after); // Stop waits for a running callback; none follow
}

TEST(CQvTimer, DelayBelowResolutionIsReported) {
    Counter counter;
    CQvTimer timer;
    const std::size_t before = GetAssertionCount();
    // The first argument is the delay and the second the resolution: a delay of 1 under a
    // resolution of 5 counts one assertion, and a null callback makes Start fail.
    timer.Start(1, 5, &counter, &Count, kTimeOneShot);
    EXPECT_EQ(GetAssertionCount(), before + 1);
    EXPECT_FALSE(timer.Start(1, 0, nullptr, nullptr, kTimeOneShot));
}
