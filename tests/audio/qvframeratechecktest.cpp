// The frame-rate check on given counts and times: where its measurement starts, how long it
// runs and where the tolerance lies.

#include "audio/qvframeratecheck.h"

#include <gtest/gtest.h>

namespace {
constexpr long long kSecond = 1000000000LL;
} // namespace

TEST(CQvFrameRateCheck, ComparesTheFramesOfTheFirstSecondsWithTheClaimedRate) {
    struct Case {
        const char* what;
        double claimed;
        long long framesIn4s; // after the first frames
        bool mismatch;
        long long lostIn4s = 0; // frames the driver counted as lost in dropouts
    } cases[] = {
        {"a true clock", 44100, 4 * 44100, false},
        {"1.9 % fast", 44100, 4 * 44938, false},
        {"2.1 % fast", 44100, 4 * 45027, true},
        {"2.1 % slow", 44100, 4 * 43173, true},
        {"a card at 48000 Hz that says 44100", 44100, 4 * 48000, true},
        {"a card at 44100 Hz that says 48000", 48000, 4 * 44100, true},
        {"a device with no clock", 44100, 4 * 50000000LL, true},
        {"a stream that stopped delivering", 44100, 0, true},
        {"5 % of the buffers lost in dropouts", 44100, 4 * 41895, false, 4 * 2205},
        {"slow, and dropouts do not make up for it", 44100, 4 * 41895, true, 4 * 320},
        {"a card at 48000 Hz that says 44100 is no better for dropouts", 44100, 4 * 48000, true,
         4 * 3900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQvFrameRateCheck check;
        const long long before = 1000; // frames of an earlier stream of the same host
        check.Arm(c.claimed, before);
        ASSERT_TRUE(check.IsArmed());
        // The stream's first buffer takes its time; no frames, no measurement.
        EXPECT_FALSE(check.Poll(0, before));
        EXPECT_FALSE(check.Poll(kSecond, before));
        // The first frames start it.
        const long long lostBefore = 640; // dropouts of the start count for nothing
        EXPECT_FALSE(check.Poll(2 * kSecond, before + 64, lostBefore));
        EXPECT_FALSE(check.Poll(2 * kSecond + 3 * kSecond, before + 64 + c.framesIn4s / 2,
                                lostBefore + c.lostIn4s / 2));
        const auto result = check.Poll(2 * kSecond + 4 * kSecond, before + 64 + c.framesIn4s,
                                       lostBefore + c.lostIn4s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->mismatch, c.mismatch);
        EXPECT_DOUBLE_EQ(result->claimedRate, c.claimed);
        EXPECT_DOUBLE_EQ(result->seconds, 4.0);
        EXPECT_DOUBLE_EQ(result->measuredRate, static_cast<double>(c.framesIn4s) / 4.0);
        EXPECT_DOUBLE_EQ(result->lostRate, static_cast<double>(c.lostIn4s) / 4.0);
        // One line per start: once over, it reports nothing more.
        EXPECT_FALSE(check.IsArmed());
        EXPECT_FALSE(check.Poll(20 * kSecond, before + 64 + 10 * c.framesIn4s));
    }
}

TEST(CQvFrameRateCheck, AStopBeforeTheEndAndAnUnknownRateReportNothing) {
    CQvFrameRateCheck check;
    check.Arm(44100, 0);
    EXPECT_FALSE(check.Poll(0, 64));
    check.Cancel();
    EXPECT_FALSE(check.Poll(10 * kSecond, 64));
    check.Arm(0, 0);
    EXPECT_FALSE(check.IsArmed());
    EXPECT_FALSE(check.Poll(0, 64));
    EXPECT_FALSE(check.Poll(10 * kSecond, 64));
}
