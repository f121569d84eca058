#include "audiodata/qvspscring.h"
#include "support/rtguard.h"
#include "threading/qvevent.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

// What the sound driver's callback may use to talk to other threads: signalling an event and
// pushing into a ring. Neither may allocate or lock.
TEST(RealTimeSafety, EventSetAndRingPushNeitherAllocateNorLock) {
    if (!RtGuard::Available())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer in this build";
    CQvEvent event(CQvEvent::AutoReset);
    CQvSpscRing<int> ring(1024);
    std::mutex mutex;
    long seenAllocations = -1, seenLocks = -1, probeAllocations = -1, probeLocks = -1;
    std::thread callback([&] {
        RtGuard::Reset();
        RtGuard::MarkThisThread(true);
        const int block[64] = {};
        for (int i = 0; i < 100; ++i) {
            event.Set();
            ring.Push(block, 10);
        }
        seenAllocations = RtGuard::Allocations();
        seenLocks = RtGuard::Locks();
        // The guard itself must see what it is there to catch.
        std::vector<int> grows(100);
        { std::lock_guard<std::mutex> guard(mutex); }
        probeAllocations = RtGuard::Allocations();
        probeLocks = RtGuard::Locks();
        RtGuard::MarkThisThread(false);
    });
    callback.join();
    EXPECT_EQ(seenAllocations, 0);
    EXPECT_EQ(seenLocks, 0);
    EXPECT_GE(probeAllocations, 1);
    EXPECT_GE(probeLocks, 1);
    EXPECT_TRUE(event.Wait(0));
}
