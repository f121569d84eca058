#include "audio/drivers/qvpipewiredriver.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsoundlibrarymessages.h"
#include "audio/hosttesthelpers.h"
#include "audio/pipewiresession.h"
#include "audio/qvbasicasio.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {
std::atomic<int> g_StallMs{0};

// The host's processing stage: stalls once when asked, as an overloaded program would.
void StallOnce(void*, CQvBuffer<int>*, CQvBuffer<int>*) {
    if (const int ms = g_StallMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The host's processing stage: notes whether input 1 carries the mark, then sends the mark out
// on output 1. The mark is exact in the graph's float samples.
constexpr int kMark = 0x12340000;
std::atomic<bool> g_MarkHeard{false};
void MarkAndListen(void*, CQvBuffer<int>* a, CQvBuffer<int>*) {
    for (int i = 0; i < a->GetSize(); ++i) {
        if ((*a)[i] == kMark)
            g_MarkHeard.store(true);
        (*a)[i] = kMark;
    }
}

class CQvPipeWireDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No JACK server is found: the default choice must come to PipeWire.
        setenv("JACK_DEFAULT_SERVER", ("zaf-none-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        CQvSoundLibraryMessages::Silence();
        s_Installed = CPipeWireSession::Installed(s_Error);
        if (s_Installed) {
            s_Session = std::make_unique<CPipeWireSession>();
            s_Started = s_Session->Start(s_Error);
        }
    }
    static void TearDownTestSuite() { s_Session.reset(); }

    void SetUp() override {
        if (!s_Installed)
            GTEST_SKIP() << "PipeWire is not installed (" << s_Error << ")";
        ASSERT_TRUE(s_Started) << s_Error;
        CQvDriverList::EnablePortAudio(true);
        WriteRegistryString("Audio", "DriverName", "");
        ClearLogLines();
    }

    void TearDown() override {
        if (s_Session && s_Session->IsRunning()) {
            s_Session->SetSetting("clock.force-quantum", "0");
            s_Session->SetSetting("clock.force-rate", "0");
            s_Session->SetNodeLatency(CPipeWireSession::kMicNode, 0);
            s_Session->SetNodeLatency(CPipeWireSession::kSinkNode, 0);
        }
    }

    static CQvPipeWireDriver* Driver(const CQvBasicAsio& host) {
        return dynamic_cast<CQvPipeWireDriver*>(host.GetDriver());
    }

    // Frames per second of the clock the graph really ran for the driver: every cycle it got and
    // every cycle it missed, over a stretch of the steady clock.
    static double MeasuredRate(const CQvPipeWireDriver& driver, long size, double seconds) {
        const auto start = std::chrono::steady_clock::now();
        const long long before = driver.GetSwitchCount() + driver.GetDropouts();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long long after = driver.GetSwitchCount() + driver.GetDropouts();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return static_cast<double>(after - before) * static_cast<double>(size) / elapsed;
    }

    // The rate the frames show, against the other one a graph could run at: the clock of a
    // null device on a loaded machine runs a few per cent slow, a wrong rate is 8.8 % off.
    static void ExpectRate(double measured, double rate, double other) {
        EXPECT_LT(std::abs(measured - rate), std::abs(measured - other))
            << measured << " frames per second";
        EXPECT_NEAR(measured, rate, rate * 0.06);
    }

    // The rate and buffer size the host got.
    static std::pair<int, int> Settings(const CQvBasicAsio& host) {
        int rate = 0, size = 0;
        host.GetSampleRateAndBufferSize(&rate, &size);
        return {rate, size};
    }

    static std::unique_ptr<CPipeWireSession> s_Session;
    static bool s_Installed;
    static bool s_Started;
    static std::string s_Error;
};

std::unique_ptr<CPipeWireSession> CQvPipeWireDriverTest::s_Session;
bool CQvPipeWireDriverTest::s_Installed = false;
bool CQvPipeWireDriverTest::s_Started = false;
std::string CQvPipeWireDriverTest::s_Error;
} // namespace

// A plain start with nothing configured, on a graph at 48000 Hz and 1024 frames: the host picks
// PipeWire, the mono microphone is listed and feeds both inputs, and the frames that arrive per
// second of the clock are 44100, in buffers of 64.
TEST_F(CQvPipeWireDriverTest, PlainStartRunsAt64FramesAnd44100HzOnTheMonoMicrophone) {
    {
        CQvDriverList list;
        EXPECT_GE(list.FindDriver(CPipeWireSession::kDevice), 0);
        EXPECT_EQ(list.GetDriverName(list.FindDefaultDriver()), CPipeWireSession::kDevice);
    }
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    ASSERT_EQ(host.GetDriverName(), CPipeWireSession::kDevice);
    CQvPipeWireDriver* driver = Driver(host);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(Settings(host), std::make_pair(44100, 64));
    EXPECT_EQ(host.GetNumInputs(), 2);
    EXPECT_EQ(host.GetNumOutputs(), 2);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Buffer Size = 64"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "ERROR: Buffer Size", EQvTextColour::Red));

    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 50; }));
    const double measured = MeasuredRate(*driver, 64, 2.0);
    ExpectRate(measured, 44100.0, 48000.0);
    EXPECT_EQ(driver->GetGraphQuantum(), 64);

    // Both inputs come from the one capture port; no monitor port is connected.
    std::stringstream links(s_Session->Run({"pw-link", "-l"}));
    std::string line, from;
    int micToZaf = 0, monitors = 0;
    while (std::getline(links, line)) {
        if (!line.empty() && line[0] != ' ')
            from = line;
        else if (line.find("ZAF:in_") != std::string::npos) {
            micToZaf += from.find("zaf-test-null-mic:capture_MONO") != std::string::npos;
            monitors += from.find("monitor") != std::string::npos;
        }
    }
    EXPECT_EQ(micToZaf, 2) << links.str();
    EXPECT_EQ(monitors, 0) << links.str();
}

// Someone sets the graph's quantum during a run: the driver tells, the host loads it again and
// runs with what the graph now gives, and says what it asked, what it got and how to fix it.
TEST_F(CQvPipeWireDriverTest, QuantumChangedDuringARunIsFollowed) {
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.SetBufferSizeCallback(
        [](void* context, int) { static_cast<CQvBasicAsio*>(context)->MyStartAsioLoop(); }, &host);
    host.Start();
    ASSERT_NE(Driver(host), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Driver(host)->GetSwitchCount() > 50; }));

    ASSERT_TRUE(s_Session->SetSetting("clock.force-quantum", "256"));
    // The reload ends with this line.
    ASSERT_TRUE(WaitUntil([] {
        return LogContains(EQvLogChannel::Log, "Actual Buffer Length = 256");
    })) << "the host follows the graph";
    EXPECT_EQ(Settings(host), std::make_pair(44100, 256));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "The PipeWire graph now runs at 44100 Hz with 256",
                            EQvTextColour::Red));
    // 256 works (a multiple of 64): the line says what it costs, what ZAF asked and got.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Buffer Size = 256 (", EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "ZAF asked PipeWire for 64 frames at 44100 Hz and got 256",
                            EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "clock.force-quantum 64"));
    ASSERT_TRUE(WaitUntil([&] {
        const CQvPipeWireDriver* driver = Driver(host);
        return driver && driver->GetSwitchCount() > 50;
    }));
    ExpectRate(MeasuredRate(*Driver(host), 256, 2.0), 44100.0, 48000.0);
}

// The program stalls for 100 ms in its processing: the graph runs on without the node, and the
// cycles it missed are counted as dropouts (PipeWire reports no xruns to its clients).
TEST_F(CQvPipeWireDriverTest, MissedCyclesAreCountedAsDropouts) {
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.SetProcessCallback(&StallOnce, nullptr);
    host.Start();
    CQvPipeWireDriver* driver = Driver(host);
    ASSERT_NE(driver, nullptr);
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 50; }));
    const long long before = driver->GetDropouts();
    const long long lostBefore = driver->GetLostFrames();
    g_StallMs.store(100);
    ASSERT_TRUE(WaitUntil([&] { return g_StallMs.load() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 200; }));
    // 100 ms are 69 cycles of 64 frames at 44100 Hz; the node missed most of them.
    const long long dropouts = driver->GetDropouts() - before;
    EXPECT_GE(dropouts, 30);
    EXPECT_EQ(host.GetDropouts(), driver->GetDropouts());
    // The frames the graph's clock ran on without the node: at most the cycles counted, each
    // time the node came back rounded up to a whole cycle, and a good part of the 69 that went by.
    const long long lost = driver->GetLostFrames() - lostBefore;
    EXPECT_LE(lost, dropouts * 64);
    EXPECT_GE(lost, 20 * 64);
    // The stall fell in the first seconds the clock is checked over: 2.5 % fewer frames came, but
    // the clock is right, so there is no red line saying it runs at another rate.
    ASSERT_TRUE(WaitUntil([] { return LogContains(EQvLogChannel::Info, "Sound clock checked"); }));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "claims 44100 Hz but delivered"));
}

// A server that forces another rate on the whole graph: the program runs at what it got and says
// so in one red line that names the command that gives it its rate.
TEST_F(CQvPipeWireDriverTest, AServerThatForcesAnotherRateGetsOneRedLineWithTheFix) {
    ASSERT_TRUE(s_Session->SetSetting("clock.force-rate", "48000"));
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    ASSERT_NE(Driver(host), nullptr);
    EXPECT_EQ(Settings(host), std::make_pair(48000, 64));
    int advice = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        if (line.text.find("ZAF asked PipeWire for 64 frames at 44100 Hz and got 64 frames at "
                           "48000 Hz") != std::string::npos) {
            ++advice;
            EXPECT_EQ(line.colour, EQvTextColour::Red);
            EXPECT_NE(line.text.find("'pw-metadata -n settings 0 clock.force-rate 44100'"),
                      std::string::npos);
            EXPECT_NE(line.text.find("pipewire.conf.d"), std::string::npos);
        }
    EXPECT_EQ(advice, 1);
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return Driver(host)->GetSwitchCount() > 50; }));
    ExpectRate(MeasuredRate(*Driver(host), 64, 2.0), 48000.0, 44100.0);
}

// The server goes away during a run and comes back: the loss is reported, and the stored device
// is found again by its name when the driver is loaded once more.
TEST_F(CQvPipeWireDriverTest, TheStoredDeviceIsFoundAfterTheServerRestarts) {
    WriteRegistryString("Audio", "DriverName", CPipeWireSession::kDevice);
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.Start();
    ASSERT_EQ(host.GetDriverName(), CPipeWireSession::kDevice);
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return Driver(host)->GetSwitchCount() > 50; }));

    s_Session->Stop();
    EXPECT_TRUE(WaitUntil([&] { return host.IsStreamLost(); }));
    EXPECT_TRUE(WaitUntil([] {
        return LogContains(EQvLogChannel::Info, "the PipeWire server has gone away",
                           EQvTextColour::Red);
    }));
    std::string error;
    ASSERT_TRUE(s_Session->Start(error)) << error;
    host.SetSampleRate(44100);
    ASSERT_EQ(host.GetDriverName(), CPipeWireSession::kDevice);
    EXPECT_FALSE(host.IsStreamLost());
    host.MyStartAsioLoop();
    EXPECT_TRUE(WaitUntil([&] { return Driver(host)->GetSwitchCount() > 50; }));
}

// The rate chosen in the Sample Rate menu is what the node asks the graph for.
TEST_F(CQvPipeWireDriverTest, TheRateChosenInTheMenuIsAskedOfTheGraph) {
    CQvBasicAsio host(nullptr, 48000, 0, false);
    host.Start();
    ASSERT_NE(Driver(host), nullptr);
    EXPECT_EQ(Settings(host), std::make_pair(48000, 64));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "Urk"));

    host.SetSampleRate(44100);
    EXPECT_EQ(Settings(host), std::make_pair(44100, 64));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "Urk"));
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return Driver(host)->GetSwitchCount() > 50; }));
    ExpectRate(MeasuredRate(*Driver(host), 64, 2.0), 44100.0, 48000.0);
}

// The latencies the driver reports are those the graph reports for the device's ports linked to
// ZAF's: the cycle (a quantum each way) and the device's own delay, which the null nodes have
// only when given one.
TEST_F(CQvPipeWireDriverTest, LatenciesAreReadFromTheLinkedPorts) {
    struct Case {
        int micFrames;
        int sinkFrames;
    } cases[] = {{0, 0}, {256, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.micFrames) + " " + std::to_string(c.sinkFrames));
        ASSERT_TRUE(s_Session->SetNodeLatency(CPipeWireSession::kMicNode, c.micFrames));
        ASSERT_TRUE(s_Session->SetNodeLatency(CPipeWireSession::kSinkNode, c.sinkFrames));
        CQvBasicAsio host(nullptr, 44100, 0, false);
        host.SetDriverText(CPipeWireSession::kDevice);
        host.Start();
        CQvPipeWireDriver* driver = Driver(host);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(Settings(host), std::make_pair(44100, 64));
        EXPECT_TRUE(driver->AreLatenciesFromGraph());
        EXPECT_EQ(host.GetInputLatency(), 64 + c.micFrames);
        EXPECT_EQ(host.GetOutputLatency(), 64 + c.sinkFrames);
    }
}

// What reaches ZAF's input ports reaches the host: the graph's cycles before the stream starts
// must not cost the input ports their buffers. Output 1 linked back to input 1 inside the graph
// brings the host's own mark back to it.
TEST_F(CQvPipeWireDriverTest, WhatIsLinkedToTheInputReachesTheHost) {
    g_MarkHeard.store(false);
    CQvBasicAsio host(nullptr, 44100, 0, false);
    host.SetDriverText(CPipeWireSession::kDevice);
    host.SetProcessCallback(&MarkAndListen, nullptr);
    host.Start();
    CQvPipeWireDriver* driver = Driver(host);
    ASSERT_NE(driver, nullptr);
    host.MyStartAsioLoop();
    ASSERT_TRUE(WaitUntil([&] { return driver->GetSwitchCount() > 50; }));
    EXPECT_FALSE(g_MarkHeard.load()) << "the silent microphone carries no mark";
    ASSERT_FALSE(s_Session->Run({"pw-link", "ZAF:out_0", "ZAF:in_0"}).empty());
    EXPECT_TRUE(WaitUntil([] { return g_MarkHeard.load(); }))
        << "output 1 linked to input 1 never reached the host";
    host.MyStopAsioLoop();
}
