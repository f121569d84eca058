#include "audio/drivers/qvjackdriver.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "audio/jackdummyserver.h"
#include "audio/jacktestclient.h"
#include "audio/qvbasicasio.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {
constexpr const char* kJackDriver = "JACK Audio Connection Kit: system";

// Puts the server's period back to 64 frames when a test that changed it ends.
struct TRestorePeriod {
    CJackTestClient& client;
    ~TRestorePeriod() { client.SetServerPeriod(64); }
};

class CQvJackDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_Server = &SharedJackServer();
        std::string error;
        s_Started = s_Server->Start(error);
        s_Error = error;
    }

    void SetUp() override {
        // A missing jackd fails the suite: the low-latency path must be tested, not skipped.
        ASSERT_TRUE(s_Started) << s_Error;
        ClearLogLines();
    }

    static CQvJackDriver* JackDriver(const CQvBasicAsio& host) {
        return dynamic_cast<CQvJackDriver*>(host.GetDriver());
    }

    static CJackDummyServer* s_Server;
    static bool s_Started;
    static std::string s_Error;
};

CJackDummyServer* CQvJackDriverTest::s_Server = nullptr;
bool CQvJackDriverTest::s_Started = false;
std::string CQvJackDriverTest::s_Error;
} // namespace

// With the configured text left at its default the host finds the JACK device, and JACK decides
// the rate and the latencies the host reports.
TEST_F(CQvJackDriverTest, HostFindsTheJackDriverAndNegotiatesRateAndBufferSize) {
    CQvBasicAsio host(nullptr, 44100, 0, false);
    EXPECT_EQ(host.GetDriverText(), "JACK");
    host.Start();
    ASSERT_EQ(host.GetDriverName(), kJackDriver);
    ASSERT_NE(JackDriver(host), nullptr);
    EXPECT_EQ(host.GetValidSampleRates(), std::vector<int>{44100});
    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "Valid Sample Rates: 44100,Hz\n"));
    int rate = 0, size = 0;
    host.GetSampleRateAndBufferSize(&rate, &size);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(host.GetNumInputs(), 2);
    EXPECT_EQ(host.GetNumOutputs(), 2);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Buffer Size = 64\n", EQvTextColour::Default));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "driver found!"));

    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return JackDriver(host)->GetSwitchCount() > 20; }));
    // The latencies the host reports are those the server reports for the program's own ports.
    CJackTestClient client;
    ASSERT_TRUE(client.IsOpen());
    const long capture = client.PortLatency("ZAF:in_0", true);
    const long playback = client.PortLatency("ZAF:out_0", false);
    EXPECT_GT(capture, 0);
    EXPECT_GT(playback, 0);
    EXPECT_EQ(host.GetInputLatency(), capture);
    EXPECT_EQ(host.GetOutputLatency(), playback);
    std::printf("JACK dummy server, ZAF ports: capture %ld + playback %ld = %ld frames round trip "
                "(%.2f ms at 44100 Hz)\n",
                capture, playback, capture + playback, (capture + playback) * 1000.0 / 44100.0);
    RecordProperty("round_trip_frames", static_cast<int>(capture + playback));
}

// The program stalls for 100 ms in its processing: the server's frame clock runs on through the
// cycles it missed, and those frames are counted as lost, in whole periods. (How many depends on
// the dummy server's own timer, which falls behind on a loaded machine.)
TEST_F(CQvJackDriverTest, CyclesMissedInAStallAreCountedAsLostFrames) {
    static std::atomic<int> stallMs{0};
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.SetProcessCallback(
        [](void*, CQvBuffer<int>*, CQvBuffer<int>*) {
            if (const int ms = stallMs.exchange(0))
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        },
        nullptr);
    host.Start();
    CQvJackDriver* driver = JackDriver(host);
    ASSERT_NE(driver, nullptr);
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 50; }));
    const long long before = driver->GetLostFrames();
    stallMs.store(100);
    ASSERT_TRUE(WaitUntil([&] { return stallMs.load() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 200; }));
    // 100 ms are 69 periods of 64 frames; the server ran at least a third of them without us.
    const long long lost = driver->GetLostFrames() - before;
    EXPECT_GE(lost, 23 * 64);
    EXPECT_EQ(lost % 64, 0);
}

// A client of the server feeds the program's inputs and hears its outputs: input 1 on both
// outputs, or input 2 on output 2 when the second input is kept.
TEST_F(CQvJackDriverTest, InputsComeBackOnTheOutputs) {
    struct TCase {
        bool keepSecond;
        float output2;
    } cases[] = {{false, 0.25f}, {true, -0.5f}};
    for (const TCase& c : cases) {
        CQvBasicAsio host(nullptr, 44100, 0, c.keepSecond);
        host.Start();
        ASSERT_EQ(host.GetDriverName(), kJackDriver);
        host.MyStartAsioLoop();
        CJackTestClient client;
        ASSERT_TRUE(client.IsOpen());
        std::string error;
        ASSERT_TRUE(client.ConnectTo("ZAF", error)) << error;
        client.SetFeed(0, 0.25f);
        client.SetFeed(1, -0.5f);
        client.Expect(0, 0.25f);
        client.Expect(1, c.output2);
        EXPECT_TRUE(WaitUntil([&] { return client.Matches(0) >= 50 && client.Matches(1) >= 50; }))
            << "keep " << c.keepSecond << ": outputs last " << client.LastSample(0) << " "
            << client.LastSample(1);
    }
}

// The server dies under a running stream: the experimenter is told, nothing hangs, and the next
// sample-rate change loads a driver again: the built-in one while the server is away, JACK once
// it is back.
TEST_F(CQvJackDriverTest, ServerGoingAwayIsReportedAndTheHostRecovers) {
    auto host = std::make_unique<CQvBasicAsio>(nullptr, 44100, 0, false);
    host->Start();
    ASSERT_EQ(host->GetDriverName(), kJackDriver);
    host->MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return JackDriver(*host)->GetSwitchCount() > 20; }));

    s_Server->Stop();
    ASSERT_TRUE(WaitUntil(
        [] { return LogContains(EQvLogChannel::Info, "has gone away", EQvTextColour::Red); }));
    EXPECT_TRUE(JackDriver(*host)->IsServerLost());
    const long long passes = host->GetSupervisorPasses();
    EXPECT_TRUE(WaitUntil([&] { return host->GetSupervisorPasses() > passes + 5; }))
        << "the supervisor goes on";

    host->SetSampleRate(44100);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Error: No JACK driver found!"));
    EXPECT_EQ(host->GetDriverName(), CQvSimulatedDriver::kName);

    std::string error;
    ASSERT_TRUE(s_Server->Start(error)) << error;
    host->SetSampleRate(44100);
    ASSERT_EQ(host->GetDriverName(), kJackDriver);
    host->MyStartAsioLoop();
    EXPECT_TRUE(WaitUntil([&] { return JackDriver(*host)->GetSwitchCount() > 20; }));
    host.reset(); // stops the supervisor and the stream
}

// Someone changes the server's period during a session: the experimenter is told, the host loads
// the driver again by itself and runs with the new size, which the settings report in red.
TEST_F(CQvJackDriverTest, ServerPeriodChangeIsReportedAndTheNextLoadUsesIt) {
    // A server shared with other programs: ZAF leaves its period alone.
    WriteRegistryInt("Audio", "JackSetBufferSize", 0);
    struct TRestoreSetting {
        ~TRestoreSetting() { WriteRegistryInt("Audio", "JackSetBufferSize", 1); }
    } restoreSetting;
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return JackDriver(host)->GetSwitchCount() > 20; }));
    CJackTestClient client;
    ASSERT_TRUE(client.IsOpen());
    TRestorePeriod restore{client};
    ASSERT_TRUE(client.SetServerPeriod(128));
    EXPECT_TRUE(WaitUntil([] {
        return LogContains(EQvLogChannel::Info, "The JACK server's period is now 128 frames",
                           EQvTextColour::Red);
    }));

    ASSERT_TRUE(
        WaitUntil([] { return LogContains(EQvLogChannel::Log, "Actual Buffer Length = 128"); }));
    int rate = 0, size = 0;
    host.GetSampleRateAndBufferSize(&rate, &size);
    EXPECT_EQ(size, 128);
    // A multiple of 64 works: its cost in latency is said, no error; the server sets the size, so
    // the line says how to set the server, not the control panel.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Buffer Size = 128 (", EQvTextColour::Red));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "ERROR: Buffer Size"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "Show ASIO Dialog"));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "jack_bufsize 64"));
    host.MyStartAsioLoop();
    const long long switches = JackDriver(host)->GetSwitchCount();
    EXPECT_TRUE(WaitUntil([&] { return JackDriver(host)->GetSwitchCount() > switches + 20; }));
}

// A server that runs with another period when the program starts is asked for the 64 frames the
// program needs, and the program says so.
TEST_F(CQvJackDriverTest, ServerWithAnotherPeriodIsAskedFor64Frames) {
    CJackTestClient client;
    ASSERT_TRUE(client.IsOpen());
    TRestorePeriod restore{client};
    ASSERT_TRUE(client.SetServerPeriod(256));
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    ASSERT_EQ(host.GetDriverName(), kJackDriver);
    int rate = 0, size = 0;
    host.GetSampleRateAndBufferSize(&rate, &size);
    EXPECT_EQ(size, 64);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "The JACK server ran with 256 frames; ZAF asked "
                                                 "it for 64"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "ERROR: Buffer Size", EQvTextColour::Red));
    host.MyStartAsioLoop();
    EXPECT_TRUE(WaitUntil([&] { return JackDriver(host)->GetSwitchCount() > 20; }));
}
