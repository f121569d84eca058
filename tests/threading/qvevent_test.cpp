#include "threading/qvevent.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CQvEvent, AutoResetLetsOneWaitThroughPerSet) {
    CQvEvent event(CQvEvent::AutoReset);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set(); // a second Set before the wait does not count twice
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(5));
}

TEST(CQvEvent, ManualResetStaysUntilReset) {
    CQvEvent event(CQvEvent::ManualReset);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(CQvEvent, WaitAnyWakesOnEitherAndPrefersTheFirst) {
    CQvWakeWord word;
    CQvEvent data(CQvEvent::AutoReset, &word);
    CQvEvent stop(CQvEvent::ManualReset, &word);
    EXPECT_EQ(CQvEvent::WaitAny(data, stop, 1), -1);

    std::thread setter([&] { stop.Set(); });
    EXPECT_EQ(CQvEvent::WaitAny(data, stop, -1), 1);
    setter.join();

    data.Set();
    EXPECT_EQ(CQvEvent::WaitAny(data, stop, -1), 0); // both signalled: the first wins
    EXPECT_EQ(CQvEvent::WaitAny(data, stop, -1), 1); // the manual one is still set
}
