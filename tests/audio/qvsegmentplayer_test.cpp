// A trial's microphone played back after the session: it goes out on output 2 (the
// experimenter's) to the sample, output 1 stays silent, the playback ends by itself, and the
// buffer switches that play it neither allocate nor lock.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvsegmentplayer.h"
#include "foundation/qvregistry.h"
#include "support/rtguard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Drives the simulated driver by hand from this thread, so every buffer switch that plays the
// segment runs where the guard below can watch it.
TEST(CQvSegmentPlayer, PlaysTheSamplesOnTheExperimentersOutputAndStops) {
    CQvDriverList::EnablePortAudio(false);
    WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
    TQvSimulatedDriverConfig config;
    // In stepped mode nothing runs until Step is called, and each call is one buffer switch of 64
    // frames.
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.captureSeconds = 1;
    CQvDriverList::SetSimulatedDriverConfig(config);
    {
        CQvSegmentPlayer player(44100);
        auto* driver = dynamic_cast<CQvSimulatedDriver*>(player.GetDriver());
        ASSERT_NE(driver, nullptr);
        std::vector<double> samples(3000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(0.01 * static_cast<double>(i)) * 0.5;
        std::string error;
        ASSERT_TRUE(player.Play(samples, 44100, error)) << error;
        EXPECT_TRUE(player.IsPlaying());
        // The guard counts allocations and locks only on marked threads; the counts are checked
        // just where the guard is available on this build.
        RtGuard::Reset();
        RtGuard::MarkThisThread(true);
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(driver->Step());
        RtGuard::MarkThisThread(false);
        if (RtGuard::Available()) {
            EXPECT_EQ(RtGuard::Allocations(), 0);
            EXPECT_EQ(RtGuard::Locks(), 0);
        }
        EXPECT_FALSE(player.IsPlaying());
        // 60 switches of 64 frames are 3840 frames, more than the 3000 samples, so the frames
        // after the end must come out as zero.
        ASSERT_EQ(driver->GetCapturedFrames(), 60 * 64);
        const std::vector<int>& subject = driver->GetCaptured(0);
        const std::vector<int>& experimenter = driver->GetCaptured(1);
        // Samples scale to full 32-bit range, so 0.5 becomes lround(0.5 × 2147483647) =
        // 1073741824.
        constexpr double full = std::numeric_limits<std::int32_t>::max();
        for (std::size_t i = 0; i < 60 * 64; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(subject[i], 0);
            const long expected = i < samples.size() ? std::lround(samples[i] * full) : 0;
            ASSERT_EQ(experimenter[i], expected);
        }
    }
    // The configuration is reset outside the block, after the player has been destroyed.
    CQvDriverList::ResetSimulatedDriverConfig();
}
