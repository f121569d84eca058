#include "audio/qvbasicasio.h"
#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "audio/paneldouble.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// Gives tests the parts a derived audio object works with.
class CTestHost : public CQvBasicAsio {
public:
    using CQvBasicAsio::CQvBasicAsio;
    CQvThreadManager& Threads() { return m_ThreadManager; }
    CRendezvous& ToLoop() { return m_RendezvousToLoop; }
    CRendezvous& FromLoop() { return m_RendezvousFromLoop; }
    CQvSimulatedDriver* Sim() const { return dynamic_cast<CQvSimulatedDriver*>(GetDriver()); }
};

TQvSimulatedDriverConfig Stepped() {
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.captureSeconds = 1;
    return config;
}

void RegisterSimulated(const std::string& name, TQvSimulatedDriverConfig config) {
    CQvDriverList::RegisterDriver(
        name, [name, config] { return std::make_unique<CQvSimulatedDriver>(config, name); });
}

std::vector<std::string> Texts(EQvLogChannel channel) {
    std::vector<std::string> texts;
    for (const TQvLogLine& line : GetLogLines(channel))
        texts.push_back(line.text);
    return texts;
}

// Index of the first text at or after from that contains the fragment, or -1.
int FindFrom(const std::vector<std::string>& texts, const std::string& fragment, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(texts.size()); ++i)
        if (texts[static_cast<std::size_t>(i)].find(fragment) != std::string::npos)
            return i;
    return -1;
}

// True when the fragments occur in this order (each after the one before).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& fragments,
             int from = 0) {
    int at = from - 1;
    for (const std::string& fragment : fragments) {
        at = FindFrom(texts, fragment, at + 1);
        if (at < 0) {
            ADD_FAILURE() << "missing in order: " << fragment;
            return false;
        }
    }
    return true;
}

int Count(EQvLogChannel channel, const std::string& fragment) {
    int n = 0;
    for (const std::string& text : Texts(channel))
        n += text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

struct TBufferSizeLog {
    std::atomic<int> calls{0};
    std::atomic<int> lastSize{0};
    std::atomic<int> logLinesAtCall{0};
};

void OnBufferSize(void* context, int size) {
    auto* log = static_cast<TBufferSizeLog*>(context);
    log->logLinesAtCall.store(static_cast<int>(GetLogLines(EQvLogChannel::Log).size()));
    log->lastSize.store(size);
    log->calls.fetch_add(1);
}

void NegateB(void*, CQvBuffer<int>* a, CQvBuffer<int>* b) {
    for (int i = 0; i < b->GetSize(); ++i)
        (*b)[i] = -(*a)[i];
}

class CQvBasicAsioTest : public ::testing::Test {
protected:
    void SetUp() override {
        CQvDriverList::EnablePortAudio(false);
        CQvDriverList::UnregisterAllDrivers();
        CQvDriverList::SetSimulatedDriverConfig(Stepped());
        ClearLogLines();
        ClearTraceLines();
    }
    void TearDown() override {
        CQvDriverList::UnregisterAllDrivers();
        CQvDriverList::ResetSimulatedDriverConfig();
    }

    // A stereo input file whose two channels differ on every sample.
    std::string StereoInput() {
        m_Left = Ramp(64 * 3, 10, 3);
        m_Right = Ramp(64 * 3, 30000, -5);
        m_Folder.WriteFile("in.wav", MakeWaveBytes(1, 16, 44100, {m_Left, m_Right}));
        return m_Folder.File("in.wav");
    }

    TempFolder m_Folder;
    std::vector<int> m_Left, m_Right;
};
} // namespace

TEST_F(CQvBasicAsioTest, LoadsTheLastDriverWhoseNameContainsTheText) {
    RegisterSimulated("Test ASIO4ALL One", Stepped());
    RegisterSimulated("Other", Stepped());
    RegisterSimulated("Test ASIO4ALL Two", Stepped());
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText("ASIO4ALL");
    host.MyLoadDriver();
    EXPECT_EQ(host.GetDriverName(), "Test ASIO4ALL Two");
    const auto log = Texts(EQvLogChannel::Log);
    EXPECT_TRUE(InOrder(log, {"CQvBasicAsio::MyLoadDriver\n", "Number of Drivers = 4\n",
                              "Driver Name = 'Test ASIO4ALL One'\n", "Driver Name = 'Other'\n",
                              "Driver Name = 'Test ASIO4ALL Two'\n",
                              "Driver Name = 'ZAF Simulated Loopback'\n",
                              "Driver 'Test ASIO4ALL Two' with Index 2 loaded successfully\n",
                              "ASIOInit() = OK\n"}));
    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "ASIOInit() = OK\n", EQvTextColour::Green));
    EXPECT_TRUE(TraceContains("Name = 'Other'\n"));
    EXPECT_TRUE(TraceContains("ASIO Version:   2\n"));
    EXPECT_TRUE(TraceContains("Driver Version: 1\n"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "driver found!"));
}

TEST_F(CQvBasicAsioTest, SaysSoAndFallsBackToTheSimulatedDriverWhenNoneMatches) {
    RegisterSimulated("Test One", Stepped());
    WriteRegistryString("Audio", "DriverName", "NOPE");
    CTestHost host(nullptr, 44100, 0, false);
    EXPECT_EQ(host.GetDriverText(), "NOPE");
    std::vector<std::string> boxes;
    SetQvMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return kIdOk;
    });
    host.MyLoadDriver();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Error: No NOPE driver found!", 0), 0u) << boxes[0];
    EXPECT_EQ(host.GetDriverName(), CQvSimulatedDriver::kName);
    EXPECT_TRUE(LogContains(EQvLogChannel::Log,
                            "Driver 'ZAF Simulated Loopback' with Index 1 loaded successfully\n"));
    // Loaded again (after a trial was played, or the latency measurement): one box is enough,
    // the info window says it again.
    host.MyUnloadDriver();
    host.MyLoadDriver();
    SetQvMessageBoxHandler(nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "Error: No NOPE driver found; ZAF runs on 'ZAF Simulated Loopback' "
                            "instead\n",
                            EQvTextColour::Red));
    WriteRegistryString("Audio", "DriverName", "JACK");
}

// The rates the driver accepts decide the rate used, the rate list text and the mismatch line.
TEST_F(CQvBasicAsioTest, NegotiatesTheSampleRate) {
    struct TCase {
        std::vector<int> rates;
        int desired;
        int used;
        std::string list;
        bool mismatch;
    } cases[] = {
        {{48000, 96000}, 44100, 48000, "Valid Sample Rates: 48000,96000,Hz\n", true},
        {{44100, 192000}, 44100, 44100, "Valid Sample Rates: 44100,192000 Hz\n", false},
        {{},
         96000,
         96000,
         "Valid Sample Rates: 4000,8000,11025,16000,22050,44100,48000,96000,192000 Hz\n",
         false},
    };
    for (const TCase& c : cases) {
        ClearLogLines();
        ClearTraceLines();
        TQvSimulatedDriverConfig config = Stepped();
        config.rates = c.rates;
        RegisterSimulated("Rates Test", config);
        CTestHost host(nullptr, c.desired, 0, false);
        host.SetDriverText("Rates Test");
        host.MyLoadDriver();
        host.MyCreateBuffers();
        int rate = 0, size = 0;
        host.GetSampleRateAndBufferSize(&rate, &size);
        EXPECT_EQ(rate, c.used) << c.list;
        EXPECT_EQ(size, 64);
        EXPECT_TRUE(LogContains(EQvLogChannel::Log, c.list)) << c.list;
        EXPECT_TRUE(TraceContains(c.list)) << c.list;
        EXPECT_TRUE(LogContains(EQvLogChannel::Log,
                                "Actual Sample Rate = " + std::to_string(c.used) + "\n",
                                EQvTextColour::Green));
        const std::string urk = "Urk: Actual Sample Rate (" + std::to_string(c.used) +
                                ") differs from Desired Sample Rate (" + std::to_string(c.desired) +
                                ")\n";
        EXPECT_EQ(LogContains(EQvLogChannel::Info, urk, EQvTextColour::Red), c.mismatch) << urk;
        EXPECT_EQ(LogContains(EQvLogChannel::Info, "Urk:"), c.mismatch);
    }
}

TEST_F(CQvBasicAsioTest, ReportsTheSettingsAndABufferSizeOtherThan64InRed) {
    struct TCase {
        int size;
        std::string latency;
        bool error;
    } cases[] = {{64, "1.5", false}, {128, "2.9", false}};
    for (const TCase& c : cases) {
        ClearLogLines();
        TQvSimulatedDriverConfig config = Stepped();
        config.bufferSize = c.size;
        RegisterSimulated("Size Test", config);
        CTestHost host(nullptr, 44100, 0, false);
        host.SetDriverText("Size Test");
        host.MyLoadDriver();
        host.MyCreateBuffers();
        const std::string s = std::to_string(c.size);
        EXPECT_TRUE(LogContains(EQvLogChannel::Log, "Input/Output Channels = 2 2\n"));
        EXPECT_TRUE(LogContains(EQvLogChannel::Log,
                                "Buffer Min/Max/Preferred Sizes = " + s + " " + s + " " + s));
        EXPECT_TRUE(
            LogContains(EQvLogChannel::Log, "CQvBasicAsio::CreateBuffers\n", EQvTextColour::Blue));
        EXPECT_TRUE(
            LogContains(EQvLogChannel::Log,
                        "Input/Output Latency = " + c.latency + " ms, " + c.latency + " ms\n",
                        EQvTextColour::Green));
        const auto info = Texts(EQvLogChannel::Info);
        // A multiple of 64 works: the line says what it costs instead of calling it an error.
        const std::string sizeLine =
            c.size == 64 ? "Buffer Size = 64\n"
                         : "Buffer Size = 128 (2.9 ms at 44100 Hz): the subject hears their voice "
                           "2.9 ms later than with 64 (1.5 ms more on the way in and on the way "
                           "out); 64 in 'Tools'->'Show ASIO Dialog' gives the shortest delay\n";
        EXPECT_TRUE(InOrder(info, {"ASIO Settings:\n", "Sample Rate = 44100 Hz\n", sizeLine,
                                   "In/Out Channels = 2/2\n",
                                   "In/Out Latency  = " + c.latency + "/" + c.latency + " ms\n"}));
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, "ASIO Settings:\n", EQvTextColour::Blue));
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, sizeLine,
                                c.error ? EQvTextColour::Red : EQvTextColour::Default));
    }
}

// What reaches the two outputs: input 1 on both unless the second input is kept or the
// processing stage writes B; the outputs follow the inputs however many inputs there are.
TEST_F(CQvBasicAsioTest, BufferSwitchMovesTheInputsThroughTheProcessingStage) {
    struct TCase {
        const char* name;
        bool keepSecond;
        bool negate;
        int channels;
    } cases[] = {
        {"keep false", false, false, 2},
        {"keep true", true, false, 2},
        {"process writes B", false, true, 2},
        {"four inputs and outputs", true, false, 4},
    };
    const std::string input = StereoInput();
    for (const TCase& c : cases) {
        TQvSimulatedDriverConfig config = Stepped();
        config.inputFile = input;
        config.numInputs = config.numOutputs = c.channels;
        CQvDriverList::SetSimulatedDriverConfig(config);
        CTestHost host(nullptr, 44100, 0, c.keepSecond);
        host.SetDriverText(CQvSimulatedDriver::kName);
        if (c.negate)
            host.SetProcessCallback(&NegateB, nullptr);
        host.Start();
        host.MyStartAsioLoop();
        CQvSimulatedDriver* sim = host.Sim();
        ASSERT_NE(sim, nullptr);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(sim->Step());
        ASSERT_EQ(sim->GetCapturedFrames(), 192);
        for (int f = 0; f < 192; ++f) {
            const int second = c.negate ? -m_Left[f] : c.keepSecond ? m_Right[f] : m_Left[f];
            ASSERT_EQ(sim->GetCaptured(0)[f], m_Left[f]) << c.name << " frame " << f;
            ASSERT_EQ(sim->GetCaptured(1)[f], second) << c.name << " frame " << f;
        }
    }
}

namespace {
// The loop thread of mode 1: takes each buffer from the driver's thread, negates channel A and
// hands both back.
unsigned NegatingLoop(void* param) {
    auto* host = static_cast<CTestHost*>(param);
    CQvBuffer<int> a(64), b(64);
    while (host->Threads().ContinueExt(false)) {
        if (host->ToLoop().Receive(&a, &b, 20) != 1)
            continue;
        for (int i = 0; i < a.GetSize(); ++i)
            a[i] = -a[i];
        host->FromLoop().Send(&a, &b);
    }
    return 1;
}
} // namespace

TEST_F(CQvBasicAsioTest, ModeOneHandsEveryBufferToTheLoopThreadAndBack) {
    TQvSimulatedDriverConfig config = Stepped();
    config.inputFile = StereoInput();
    CQvDriverList::SetSimulatedDriverConfig(config);
    CTestHost host(nullptr, 44100, 1, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.MyStartAsioLoop();
    host.Threads().StartThread(&NegatingLoop, &host, "Loop");
    CQvSimulatedDriver* sim = host.Sim();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(sim->Step());
    for (int f = 0; f < 128; ++f) {
        ASSERT_EQ(sim->GetCaptured(0)[f], -m_Left[f]) << f;
        ASSERT_EQ(sim->GetCaptured(1)[f], m_Left[f]) << f;
    }

    // Without the loop thread the buffer switch waits in the rendezvous; stopping the threads
    // releases it, and the inputs go out unprocessed.
    host.Threads().StopThread("Loop");
    std::atomic<bool> stepped{false};
    std::thread driverThread([&] { stepped = sim->Step(); });
    host.Threads().StopMyThreads();
    driverThread.join();
    EXPECT_TRUE(stepped.load());
    for (int f = 128; f < 192; ++f)
        ASSERT_EQ(sim->GetCaptured(0)[f], m_Left[f]) << f;
}

TEST_F(CQvBasicAsioTest, SampleRateChangeRestartsTheDriverInOrder) {
    TBufferSizeLog sizes;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.SetBufferSizeCallback(&OnBufferSize, &sizes);
    host.Start();
    EXPECT_EQ(sizes.calls.load(), 1);
    EXPECT_FALSE(host.Sim()->IsRunning()) << "the restart itself does not start the stream";
    host.MyStartAsioLoop();
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "ASIO Loop Started\n", EQvTextColour::Blue));
    CQvSimulatedDriver* before = host.Sim();
    ASSERT_TRUE(before->Step());

    ClearLogLines();
    host.SetSampleRate(48000);
    const auto log = Texts(EQvLogChannel::Log);
    EXPECT_TRUE(
        InOrder(log, {"CQvBasicAsio::MyReStart()\n", "CQvBasicAsio::MyStopAsioLoop\n",
                      "ASIOStop() = OK\n", "CQvBasicAsio::MyDisposeBuffers\n",
                      "ASIODisposeBuffers() = OK\n", "CQvBasicAsio::MyUnloadDriver\n",
                      "ASIOExit() = OK\n", "CQvBasicAsio::MyLoadDriver\n", "ASIOInit() = OK\n",
                      "CQvBasicAsio::MyCreateBuffers\n", "CQvBasicAsio::CheckSampleRates\n",
                      "Actual Sample Rate = 48000\n", "CQvBasicAsio::CreateBuffers\n",
                      "Input/Output Latency", "Actual Buffer Length = 64\n"}));
    EXPECT_EQ(sizes.calls.load(), 2);
    EXPECT_EQ(sizes.lastSize.load(), 64);
    // The listener hears of the new size after the buffers exist and before the last line.
    EXPECT_GT(sizes.logLinesAtCall.load(), FindFrom(log, "CQvBasicAsio::CreateBuffers\n", 0));
    EXPECT_LE(sizes.logLinesAtCall.load(), FindFrom(log, "Actual Buffer Length = 64\n", 0));
    int rate = 0, size = 0;
    host.GetSampleRateAndBufferSize(&rate, &size);
    EXPECT_EQ(rate, 48000);
    EXPECT_FALSE(host.Sim()->IsRunning());
    host.MyStartAsioLoop();
    EXPECT_TRUE(host.Sim()->Step());
}

TEST_F(CQvBasicAsioTest, DriverMessageWhilePanelIsOpenClosesReloadsAndReopensIt) {
    CPanelDouble panel;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelState() == 2; }));
    EXPECT_EQ(panel.Opens(), 1);
    EXPECT_EQ(panel.LastTitle(), "  ZAF Simulated Loopback");
    CQvAudioDriver* before = host.GetDriver();

    ClearLogLines();
    EXPECT_EQ(before->SendDriverMessage(kQvResetRequest, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return panel.Opens() == 2 && host.GetControlPanelState() == 2; }));
    EXPECT_EQ(panel.CloseRequests(), 1);
    EXPECT_EQ(panel.OpenPanels(), 1);
    const auto log = Texts(EQvLogChannel::Log);
    EXPECT_TRUE(InOrder(log, {"CQvBasicAsio::asioMessages: 3 0 0 0\n", "ControlPanelHwnd = ",
                              "Heja!\n", "Hurra!\n", "CQvBasicAsio::MyReStart()\n",
                              "CQvBasicAsio::MyUnloadDriver\n", "CQvBasicAsio::MyLoadDriver\n"}));
    EXPECT_EQ(Count(EQvLogChannel::Log, "CQvBasicAsio::MyReStart()"), 1);
    EXPECT_TRUE(TraceContains("CQvAsio::asioMessages: 3 0 0 0\n"));
}

TEST_F(CQvBasicAsioTest, UserClosingThePanelReloadsOnceAndLeavesItClosed) {
    CPanelDouble panel;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelState() == 2; }));

    ClearLogLines();
    ASSERT_TRUE(panel.UserClosesPanel());
    ASSERT_TRUE(WaitUntil([&] { return Count(EQvLogChannel::Log, "Actual Buffer Length") == 1; }));
    const long long passes = host.GetSupervisorPasses();
    ASSERT_TRUE(WaitUntil([&] { return host.GetSupervisorPasses() > passes + 20; }));
    EXPECT_EQ(panel.Opens(), 1);
    EXPECT_EQ(panel.CloseRequests(), 0);
    EXPECT_EQ(host.GetControlPanelState(), 0);
    EXPECT_EQ(host.GetControlPanelRequest(), 0);
    EXPECT_EQ(Count(EQvLogChannel::Log, "Alla Glada!\n"), 1);
    EXPECT_EQ(Count(EQvLogChannel::Log, "Hurra!\n"), 1);
    EXPECT_EQ(Count(EQvLogChannel::Log, "CQvBasicAsio::MyReStart()"), 1);
}

// Applying a change in the panel stores it, the driver asks for a reset, and the reloaded driver
// runs with the new settings while the panel comes back.
TEST_F(CQvBasicAsioTest, SettingsAppliedInThePanelReachTheReloadedDriver) {
    CQvDriverList::ResetSimulatedDriverConfig(); // the built-in driver reads the settings
    const std::string input = StereoInput();
    CPanelDouble panel;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelState() == 2; }));
    TQvDriverSettings settings = host.GetDriver()->GetSettings();
    EXPECT_EQ(settings.deviceName, CQvSimulatedDriver::kName);
    EXPECT_EQ(settings.bufferSize, 64);

    settings.bufferSize = 128;
    settings.inputFile = input;
    ClearLogLines();
    host.GetDriver()->ApplySettings(settings);
    ASSERT_TRUE(WaitUntil([&] { return panel.Opens() == 2 && host.GetControlPanelState() == 2; }));
    int rate = 0, size = 0;
    host.GetSampleRateAndBufferSize(&rate, &size);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(host.Sim()->GetConfig().inputFile, input);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Buffer Size = 128 (2.9 ms at 44100 Hz)",
                            EQvTextColour::Default));
    EXPECT_EQ(ReadRegistryString("Audio", "DriverName", ""), CQvSimulatedDriver::kName);

    WriteRegistryInt("Audio", "BufferSize", 64);
    WriteRegistryString("Audio", "SimulatedInputFile", "");
    WriteRegistryString("Audio", "DriverName", "JACK");
}

// A driver message with no panel open is answered and logged; it only asks for the reset, which
// the supervisor carries out while a panel is open.
TEST_F(CQvBasicAsioTest, DriverMessageWithoutPanelIsAnsweredButChangesNothing) {
    CPanelDouble panel;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    ClearLogLines();
    EXPECT_EQ(CQvBasicAsio::asioMessages(kQvSelectorSupported, 7, nullptr, nullptr), 1);
    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "CQvBasicAsio::asioMessages: 1 7 0 0\n",
                            EQvTextColour::Blue));
    EXPECT_EQ(host.GetControlPanelRequest(), 2);
    const long long passes = host.GetSupervisorPasses();
    ASSERT_TRUE(WaitUntil([&] { return host.GetSupervisorPasses() > passes + 10; }));
    EXPECT_EQ(host.GetControlPanelState(), 0);
    EXPECT_EQ(Count(EQvLogChannel::Log, "CQvBasicAsio::MyReStart()"), 0);
    EXPECT_EQ(panel.Opens(), 0);
}

TEST_F(CQvBasicAsioTest, APanelThatCannotOpenIsReportedAndALaterRequestWorks) {
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelRequest() == 0; }));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "The driver's control panel cannot be opened",
                            EQvTextColour::Red));
    EXPECT_EQ(host.GetControlPanelState(), 0);

    CPanelDouble panel;
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelState() == 2; }));
    EXPECT_EQ(panel.Opens(), 1);
}

TEST_F(CQvBasicAsioTest, DriverSideRateChangeIsADebugAssertion) {
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.MyReStart(true);
    const std::size_t assertions = GetAssertionCount();
    host.Sim()->ChangeSampleRateFromDriver(48000);
    EXPECT_EQ(GetAssertionCount(), assertions + 1);
    EXPECT_TRUE(TraceContains("CQvAsio::sampleRateChanged\n"));
}

TEST_F(CQvBasicAsioTest, AStreamThatCannotStartIsReportedNotAnnounced) {
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.MyLoadDriver(); // no buffers: the driver refuses to start
    ClearLogLines();
    host.MyStartAsioLoop();
    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "ASIOStart() = FAILED\n", EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Error: the sound stream did not start",
                            EQvTextColour::Red));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "ASIO Loop Started"));
}

TEST_F(CQvBasicAsioTest, DestructionStopsTheThreadsThenTheDriver) {
    {
        CTestHost host(nullptr, 44100, 0, false);
        host.SetDriverText(CQvSimulatedDriver::kName);
        host.Start();
        host.MyStartAsioLoop();
        ClearLogLines();
    }
    EXPECT_TRUE(TraceContains("CQvBasicAsio::MyThread is finished.\n"));
    EXPECT_TRUE(
        InOrder(Texts(EQvLogChannel::Log), {"CQvBasicAsio::~CQvBasicAsio\n", "ASIOStop() = OK\n",
                                            "ASIODisposeBuffers() = OK\n", "ASIOExit() = OK\n"}));
}

// Two reloads at once (a rate change from the menu while the supervisor reloads after a reset)
// take turns, the buffer-size listener included: it never runs twice at once, and every call
// hears the size the host has at that moment.
TEST_F(CQvBasicAsioTest, RestartsFromTwoThreadsTakeTurnsListenerIncluded) {
    struct TListener {
        CQvBasicAsio* host = nullptr;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> staleSizes{0};
        std::atomic<int> calls{0};
    } listener;
    CTestHost host(nullptr, 44100, 0, false);
    listener.host = &host;
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.SetBufferSizeCallback(
        [](void* context, int size) {
            auto* l = static_cast<TListener*>(context);
            if (l->inside.fetch_add(1) != 0)
                l->overlaps.fetch_add(1);
            // Long enough for a second reload to arrive while this one is here.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            int rate = 0, current = 0;
            l->host->GetSampleRateAndBufferSize(&rate, &current);
            if (current != size)
                l->staleSizes.fetch_add(1);
            l->calls.fetch_add(1);
            l->inside.fetch_sub(1);
        },
        &listener);
    host.Start();
    constexpr int kRounds = 8;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i)
            host.SetSampleRate(i % 2 ? 44100 : 48000);
    });
    for (int i = 0; i < kRounds; ++i)
        host.MyReStart(false);
    other.join();
    EXPECT_EQ(listener.calls.load(), 1 + 2 * kRounds);
    EXPECT_EQ(listener.overlaps.load(), 0);
    EXPECT_EQ(listener.staleSizes.load(), 0);
}

// The "No ... driver found!" box waits for the GUI thread. If it were shown while the host holds
// its lock, a GUI thread asking the host anything meanwhile would wait for the box's answer, and
// the box for the GUI thread, for ever.
TEST_F(CQvBasicAsioTest, MessageBoxIsShownWithNoHostLockHeld) {
    WriteRegistryString("Audio", "DriverName", "NOPE");
    CTestHost host(nullptr, 44100, 0, false);
    std::mutex lock;
    std::condition_variable changed;
    bool guiAsked = false;
    bool guiAnswered = false;
    bool stop = false;
    // A stand-in for the GUI thread: while the box is up it asks the host for its driver.
    std::thread gui([&] {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return guiAsked || stop; });
        if (stop)
            return;
        guard.unlock();
        (void)host.GetDriverName();
        guard.lock();
        guiAnswered = true;
        changed.notify_all();
    });
    std::vector<std::string> shown;
    bool answeredWhileShown = false;
    SetQvMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back(text);
        std::unique_lock<std::mutex> guard(lock);
        guiAsked = true;
        changed.notify_all();
        // A real box waits for ever; a bounded wait keeps a failing test from hanging.
        answeredWhileShown =
            changed.wait_for(guard, std::chrono::seconds(3), [&] { return guiAnswered; });
        return kIdOk;
    });
    host.Start();
    SetQvMessageBoxHandler(nullptr);
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
        changed.notify_all();
    }
    gui.join();
    WriteRegistryString("Audio", "DriverName", "JACK");
    // The designed text first, then what to do about it.
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Error: No NOPE driver found!\n\nZAF runs on 'ZAF Simulated Loopback' "
                         "instead: no sound reaches the subject or the recordings. Start the "
                         "sound server or connect the device whose name contains 'NOPE' (for "
                         "JACK: start jackd, for example with qjackctl), or choose another driver "
                         "in Tools > Show ASIO Dialog; then load the experiment again (Experiment "
                         "> Select Experiment) or restart ZAF."});
    EXPECT_TRUE(answeredWhileShown) << "the GUI thread was kept waiting while the box was up";
    EXPECT_EQ(host.GetDriverName(), CQvSimulatedDriver::kName);
}

// A panel keeps its driver to apply settings; when a rate change unloads that driver the panel is
// told first, and a later Apply finds no driver instead of a destroyed one.
TEST_F(CQvBasicAsioTest, APanelLetsGoOfADriverThatIsUnloaded) {
    CPanelDouble panel;
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.Start();
    host.ShowControlPanel();
    ASSERT_TRUE(WaitUntil([&] { return host.GetControlPanelState() == 2; }));
    ASSERT_TRUE(panel.HoldsADriver());
    host.SetSampleRate(48000);
    EXPECT_EQ(panel.Forgets(), 1);
    EXPECT_FALSE(panel.HoldsADriver());
    EXPECT_FALSE(panel.ApplyThroughPanel(TQvDriverSettings{}));
}

namespace {
std::atomic<int> g_StallOnce{0};
void StallOnce(void*, CQvBuffer<int>*, CQvBuffer<int>*) {
    // One buffer that takes 30 ms: the simulated clock falls behind and catches up, as a card
    // would lose those buffers.
    if (g_StallOnce.exchange(0) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
}
} // namespace

// Buffers the simulated driver's clock lost are its dropouts, and a reload keeps the count of
// the driver it unloaded.
TEST_F(CQvBasicAsioTest, DropoutsOfEveryDriverLoadedAreCounted) {
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::RealTime;
    CQvDriverList::SetSimulatedDriverConfig(config);
    CTestHost host(nullptr, 44100, 0, false);
    host.SetDriverText(CQvSimulatedDriver::kName);
    host.SetProcessCallback(&StallOnce, nullptr);
    host.Start();
    host.MyStartAsioLoop();
    g_StallOnce = 1;
    // 30 ms are about 20 buffers of 64 at 44100 Hz: the clock catches up over them.
    ASSERT_TRUE(WaitUntil([&] { return host.GetDropouts() >= 10; }));
    host.MyStopAsioLoop();
    const long long lost = host.GetDropouts();
    host.SetSampleRate(48000);
    EXPECT_EQ(host.Sim()->GetDropouts(), 0) << "a new driver starts its own count";
    EXPECT_EQ(host.GetDropouts(), lost);
}

// A driver whose clock runs faster or slower than the rate it claims is caught in the stream's
// first seconds by one red line naming it, its rate and what really arrived; a true clock gets
// one plain line saying it was checked.
TEST_F(CQvBasicAsioTest, TheFirstSecondsOfAStreamAreCheckedAgainstTheClaimedRate) {
    struct Case {
        double clockFactor;
        bool red;
    } cases[] = {{1.10, true}, {0.90, true}, {1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockFactor);
        TQvSimulatedDriverConfig config;
        config.mode = TQvSimulatedDriverConfig::RealTime;
        config.clockFactor = c.clockFactor;
        CQvDriverList::SetSimulatedDriverConfig(config);
        ClearLogLines();
        CTestHost host(nullptr, 44100, 0, false);
        host.SetDriverText(CQvSimulatedDriver::kName);
        host.Start();
        host.MyStartAsioLoop();
        ASSERT_TRUE(WaitUntil([] {
            return LogContains(EQvLogChannel::Info, "frames per second over");
        })) << "no line about the measured rate";
        const std::string mismatch =
            std::string("'") + CQvSimulatedDriver::kName + "' claims 44100 Hz but delivered ";
        EXPECT_EQ(LogContains(EQvLogChannel::Info, mismatch, EQvTextColour::Red), c.red);
        EXPECT_EQ(LogContains(EQvLogChannel::Info, "would be off", EQvTextColour::Red), c.red);
        EXPECT_EQ(LogContains(EQvLogChannel::Info, "Sound clock checked"), !c.red);
        // One line per start of the stream, and a stop ends the check.
        EXPECT_EQ(Count(EQvLogChannel::Info, "frames per second over"), 1);
        host.MyStopAsioLoop();
    }
}
