/*
 * Checks CQvRingBuffer reads that wrap past the end of storage, reads that copy more values than
 * they advance, and advances with no destination, by tracing the read index and count.
 */
#include "audiodata/qvringbuffer.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CQvRingBuffer, ReadAcrossTheEndReturnsTailThenHead) {
    CQvRingBuffer<double> ring(8);
    std::vector<double> values = {0, 1, 2, 3, 4, 5, 6, 7};
    ring.Write(values.data(), 8);
    EXPECT_EQ(ring.GetCount(), 8);
    std::vector<double> out(5, -1.0);
    ASSERT_TRUE(ring.Read(out.data(), 5));
    EXPECT_EQ(ring.GetCount(), 3);
    ASSERT_TRUE(ring.Read(out.data(), 5, 2)); // reads 5 from index 5, advances only 2
    EXPECT_EQ(out, (std::vector<double>{5, 6, 7, 0, 1}));
    EXPECT_EQ(ring.GetReadIndex(), 7);
    EXPECT_EQ(ring.GetCount(), 1);
    // From index 7, an advance of 3 wraps to (7 + 3) mod 8 = 2, and the count drops by the whole
    // advance, 1 − 3 = −2.
    ASSERT_TRUE(ring.Read(nullptr, 3)); // null destination: only advances
    EXPECT_EQ(ring.GetReadIndex(), 2);
    EXPECT_EQ(ring.GetCount(), -2);
}
