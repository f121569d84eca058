/*
 * Tests the wave format arithmetic and the sample buffer that carries it. Buffers are allocated,
 * copied, scanned for extremes, averaged, normalized, cleared and moved. Each test checks which
 * fields an operation resets and which it keeps. Normalize is checked both inside the 32-bit range
 * and beyond it.
 */
#include "audiodata/qvbuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// Block align is channels times whole bytes per sample, and the byte rate is block align times the
// rate: 2 × 16/8 = 4, and 4 × 44100 = 176400.
TEST(CQvWaveFormat, FormatArithmetic) {
    CQvWaveFormat f;
    EXPECT_EQ(f.SetFormat(2, 16, 44100), 0);
    EXPECT_EQ(f.GetFormatTag(), 1);
    EXPECT_EQ(f.GetBlockAlign(), 4);
    EXPECT_EQ(f.GetAvgBytesPerSecond(), 176400);
    EXPECT_EQ(f.GetExtraSize(), 0);
    f.SetBitsPerSample(32);
    EXPECT_EQ(f.GetBlockAlign(), 8);
    EXPECT_EQ(f.GetAvgBytesPerSecond(), 352800);
    f.SetChannels(1);
    EXPECT_EQ(f.GetBlockAlign(), 4);
    EXPECT_EQ(f.GetAvgBytesPerSecond(), 176400);
    // 12 bits give 12/8 = 1 byte per sample, so 3 channels align to 3, not 36/8 = 4.
    f.SetFormat(3, 12, 1000); // integer division of the bits
    EXPECT_EQ(f.GetBlockAlign(), 3);
}

// A default buffer has no array and a rate of 0, and its sample type alone sets the bit depth.
TEST(CQvBuffer, DefaultsAndAllocate) {
    CQvBuffer<short> s;
    EXPECT_EQ(s.GetBitsPerSample(), 16);
    EXPECT_EQ(s.GetChannels(), 1);
    EXPECT_EQ(s.GetSamplesPerSecond(), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetData(), nullptr);
    EXPECT_EQ(s.m_FramePosition, -1);
    EXPECT_EQ(s.m_Time, -1.0);
    EXPECT_EQ(CQvBuffer<double>().GetBitsPerSample(), 64);
    EXPECT_EQ(CQvBuffer<float>().GetBitsPerSample(), 32);

    CQvBuffer<int> b(10);
    EXPECT_EQ(b.GetBitsPerSample(), 32);
    b.m_FramePosition = 5;
    b.m_Time = 2.0;
    b.m_ReadPosition = 3;
    b.m_BlockCount = 4;
    b.m_StartMark = 6;
    b.m_Time2 = 1.5;
    // Reallocating resets the position, time, read position and block count, which describe the
    // old contents.
    b.Allocate(20);
    EXPECT_EQ(b.GetSize(), 20);
    EXPECT_EQ(b.m_AllocatedLength, 20);
    EXPECT_EQ(b.m_FramePosition, -1);
    EXPECT_EQ(b.m_Time, -1.0);
    EXPECT_EQ(b.m_ReadPosition, 0);
    EXPECT_EQ(b.m_BlockCount, 0);
    EXPECT_EQ(b.m_StartMark, 6); // marks and the other times stay
    EXPECT_EQ(b.m_Time2, 1.5);

    CQvWaveFormat stereo;
    stereo.SetFormat(2, 32, 48000);
    b.Allocate(7, stereo);
    // Frames are samples divided by channels: 7 samples of stereo give 3 whole frames.
    EXPECT_EQ(b.GetFrames(), 3);
    EXPECT_EQ(b.GetSamplesPerSecond(), 48000);
}

// CopyFrom copies as many samples as both buffers hold, along with the block count and the marks,
// but keeps the destination's size and read position.
TEST(CQvBuffer, CopyFromShorterAndLonger) {
    CQvBuffer<int> small(3), big(6), dest(4);
    for (int i = 0; i < 3; ++i)
        small[i] = 10 + i;
    for (int i = 0; i < 6; ++i)
        big[i] = 100 + i;
    small.m_BlockCount = 1;
    small.m_StartMark = 2;
    small.m_EndMark = 3;
    big.m_BlockCount = 9;
    dest.Fill(-5);
    dest.m_ReadPosition = 2;

    dest.CopyFrom(small);
    EXPECT_EQ(dest[0], 10);
    EXPECT_EQ(dest[2], 12);
    EXPECT_EQ(dest[3], -5); // the rest is untouched
    EXPECT_EQ(dest.m_BlockCount, 1);
    EXPECT_EQ(dest.m_StartMark, 2);
    EXPECT_EQ(dest.m_EndMark, 3);

    dest.CopyFrom(big);
    EXPECT_EQ(dest[3], 103);
    EXPECT_EQ(dest.GetSize(), 4);
    EXPECT_EQ(dest.m_BlockCount, 9);
    EXPECT_EQ(dest.m_ReadPosition, 2); // positions stay
}

TEST(CQvBuffer, MinMaxNormalizeMean) {
    CQvBuffer<int> b(4);
    int mn = 0, mx = 0;
    // With a count of 0, nothing is scanned and the extremes stay at their starting values.
    EXPECT_EQ(b.GetMinMax(mn, mx, 0), 0);
    EXPECT_EQ(mn, 2147483647);
    EXPECT_EQ(mx, -2147483647);

    b[0] = -300;
    b[1] = 100;
    b[2] = 200;
    b[3] = -50;
    EXPECT_EQ(b.GetMinMax(mn, mx), 4);
    EXPECT_EQ(mn, -300);
    EXPECT_EQ(mx, 200);
    EXPECT_EQ(b.GetMinMax(mn, mx, 2), 2);
    EXPECT_EQ(mx, 100);
    // The mean is (-300 + 100 + 200 - 50) / 4 = -12.5, and over the first two samples it is -200 /
    // 2 = -100.
    EXPECT_DOUBLE_EQ(b.Mean(), -12.5);
    EXPECT_DOUBLE_EQ(b.Mean(2), -100.0);

    // Only the maximum sets the scale: -300 goes below -peak.
    b.Normalize(1000, 3);
    // The largest of the first three samples is 200, so the factor is 1000 / 200 = 5, and -300
    // becomes -1500.
    EXPECT_EQ(b[0], -1500);
    EXPECT_EQ(b[1], 500);
    EXPECT_EQ(b[2], 1000);
    EXPECT_EQ(b[3], -50); // beyond the count

    CQvBuffer<int> silent(3);
    silent.Fill(-4);
    silent.Normalize(1000);
    EXPECT_EQ(silent[0], -4); // nothing to scale by
}

TEST(CQvBuffer, ClearAndMoveTransferTheArray) {
    CQvBuffer<double> a(5);
    a.Fill(0.5);
    a.m_FillCount = 3;
    a.Clear();
    EXPECT_EQ(a[4], 0.0);
    EXPECT_EQ(a.m_FillCount, 0);
    a.Fill(0.25);
    double* data = a.GetData();
    // The move hands over the array pointer itself and leaves the source empty.
    CQvBuffer<double> b(std::move(a));
    EXPECT_EQ(b.GetData(), data);
    EXPECT_EQ(b.GetSize(), 5);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetSize(), 0);
}

// Speech whose negative swing is far larger than its maximum scales beyond the 32-bit range when
// only the maximum sets the scale: such samples are held at the range's ends, never overflowed
// into other values; samples in range are truncated toward zero as before.
TEST(CQvBuffer, NormalizeHoldsSamplesBeyondTheRangeAtItsEnds) {
    struct Case {
        int peak;
        int expected[5]; // for 1000, -3000000, 500, -1, 7
    };
    // With a peak of 2000000000 and a maximum of 1000, the factor is 2000000, so -3000000 scales
    // to -6e15 and is held at INT_MIN. A negative peak flips every sign.
    const Case cases[] = {
        {2000000000, {2000000000, INT_MIN, 1000000000, -2000000, 14000000}},
        {-2000000000, {-2000000000, INT_MAX, -1000000000, 2000000, -14000000}},
        {3, {3, -9000, 1, 0, 0}}, // 1.5 -> 1, -0.003 -> 0, 0.021 -> 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("peak " + std::to_string(c.peak));
        CQvBuffer<int> b(5);
        const int samples[5] = {1000, -3000000, 500, -1, 7};
        for (int i = 0; i < 5; ++i)
            b[i] = samples[i];
        b.Normalize(c.peak);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(b[i], c.expected[i]) << "sample " << i;
    }
}
