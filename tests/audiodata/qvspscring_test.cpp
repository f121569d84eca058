/*
 * Tests CQvSpscRing first from one thread, for wrap-around and for a push that does not fit, which
 * is refused and counted. Then a producer thread and a consumer thread run together, and the test
 * checks that every value arrives once and in order.
 */
#include "audiodata/qvspscring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

TEST(CQvSpscRing, WrapsAndRefusesWhatDoesNotFit) {
    CQvSpscRing<int> ring(5);
    const int a[] = {1, 2, 3, 4};
    ASSERT_TRUE(ring.Push(a, 4));
    int out[8] = {};
    EXPECT_EQ(ring.Pop(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    const int b[] = {5, 6, 7, 8};
    // One element (4) was left after popping three, so four more fill all five slots, and the
    // later ones are stored across the end.
    ASSERT_TRUE(ring.Push(b, 4)); // crosses the end of the storage
    EXPECT_EQ(ring.Available(), 5u);
    EXPECT_FALSE(ring.Push(a, 1)); // full: refused whole and counted
    EXPECT_EQ(ring.Overruns(), 1u);
    EXPECT_EQ(ring.Dropped(), 1u);
    EXPECT_EQ(ring.Pop(out, 8), 5u);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_EQ(ring.Pop(out, 8), 0u);
}

TEST(CQvSpscRing, ProducerAndConsumerThreadsLoseNothing) {
    CQvSpscRing<std::uint32_t> ring(256);
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        std::uint32_t next = 0;
        // The producer retries the same block until Push accepts it whole; 200000 is 12500 blocks
        // of 16, so the last block ends exactly at kCount.
        while (next < kCount) {
            std::uint32_t block[16];
            for (std::uint32_t i = 0; i < 16; ++i)
                block[i] = next + i;
            if (ring.Push(block, 16))
                next += 16;
        }
    });
    std::uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kCount) {
        std::uint32_t out[64];
        const std::size_t n = ring.Pop(out, 64);
        for (std::size_t i = 0; i < n; ++i)
            inOrder = inOrder && out[i] == expected++;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kCount);
}
