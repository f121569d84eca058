#include "monitoring/qvmyasiomodule.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "monitoring/latencyscopes.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>

namespace {

constexpr int kPulse = INT_MIN;

// Full 32-bit samples, the extremes included, different on the two channels: a buffer that goes
// out unchanged proves the loop's conversion exact.
std::vector<int> Noise(int frames, std::uint32_t seed) {
    std::vector<int> v(static_cast<std::size_t>(frames));
    std::uint32_t x = seed;
    for (int i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        v[static_cast<std::size_t>(i)] = static_cast<int>(x);
    }
    v[0] = INT_MIN;
    v[1] = INT_MAX;
    v[2] = -1;
    return v;
}

class MyAsioModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Previous = SetQvComponentFactory(m_Scopes);
        CQvDriverList::EnablePortAudio(false);
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
    }
    void TearDown() override {
        CQvDriverList::ResetSimulatedDriverConfig();
        SetQvComponentFactory(m_Previous);
    }

    // A stepped simulated driver at this rate and size whose inputs play the two channels.
    void UseDriver(int rate, int bufferSize, int frames) {
        m_In1 = Noise(frames, 1);
        m_In2 = Noise(frames, 2);
        m_Folder.WriteFile("in.wav", MakeWaveBytes(1, 32, rate, {m_In1, m_In2}));
        TQvSimulatedDriverConfig config;
        config.mode = TQvSimulatedDriverConfig::Stepped;
        config.bufferSize = bufferSize;
        config.inputFile = m_Folder.File("in.wav");
        config.loopInput = false;
        config.captureSeconds = frames / rate + 1;
        CQvDriverList::SetSimulatedDriverConfig(config);
    }

    static CQvSimulatedDriver* Sim(const CQvMyAsioModule& module) {
        return dynamic_cast<CQvSimulatedDriver*>(module.GetDriver());
    }

    // True when buffer b of the output is the pulse on every sample.
    static bool IsPulse(const std::vector<int>& out, int b, int n) {
        for (int j = 0; j < n; ++j)
            if (out[static_cast<std::size_t>(b * n + j)] != kPulse)
                return false;
        return true;
    }
    bool IsInput1(const std::vector<int>& out, int b, int n) const {
        for (int j = 0; j < n; ++j)
            if (out[static_cast<std::size_t>(b * n + j)] !=
                m_In1[static_cast<std::size_t>(b * n + j)])
                return false;
        return true;
    }

    std::shared_ptr<CLatencyScopes> m_Scopes = std::make_shared<CLatencyScopes>();
    std::shared_ptr<CQvComponentFactory> m_Previous;
    TempFolder m_Folder;
    std::vector<int> m_In1;
    std::vector<int> m_In2;
};

} // namespace

// The scope is made with the arguments the measurement needs: 25 buffers of 64 samples wide,
// triggered (not free-running) at 0.8, without top and mean lines, drawn on every update.
TEST_F(MyAsioModuleTest, MakesItsTriggeredScopeAndRunsItsLoopThread) {
    UseDriver(44100, 64, 6400);
    CQvMyAsioModule module(nullptr, 44100);
    const TLatencyScopeRecord scope = m_Scopes->Get(CQvMyAsioModule::kScopeName);
    const TQvOscilloscopeParams& p = scope.params;
    EXPECT_EQ(p.title, "Microphone and Latency Measurement Oscilloscope");
    EXPECT_EQ(p.rect.left, 50);
    EXPECT_EQ(p.rect.top, 50);
    EXPECT_EQ(p.rect.Width(), 1170);
    EXPECT_EQ(p.rect.Height(), 200);
    EXPECT_FLOAT_EQ(p.background.r, 0xF0 / 255.0f);
    EXPECT_FLOAT_EQ(p.background.g, 1.0f);
    EXPECT_FLOAT_EQ(p.background.b, 1.0f);
    EXPECT_FLOAT_EQ(p.background.a, 1.0f);
    EXPECT_EQ(p.traces, 1);
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(std::vector<double>(
                  {p.xFrom, p.xTo, p.yFrom, p.yTo, p.xPerSample, p.yScale, p.xGrid, p.yGrid}),
              std::vector<double>({0.0, 1600.0, -1.0, 1.0, 1.0, 1.0, 100.0, 0.25}));
    EXPECT_EQ(p.xAxis, CQvCoordinateSystem::Linear);
    EXPECT_EQ(p.yAxis, CQvCoordinateSystem::Linear);
    EXPECT_EQ(p.readoutDecimals, 3);
    EXPECT_EQ(p.xUnit, "Sample");
    EXPECT_EQ(p.yUnit, "Ampl.");
    EXPECT_EQ(p.windowFlags, "");
    EXPECT_EQ(scope.drawSkip, 1);
    EXPECT_FALSE(scope.freeRun);
    EXPECT_FALSE(scope.topIndication);
    EXPECT_FALSE(scope.meanIndication);
    EXPECT_EQ(scope.trigLevels, std::vector<double>({0.8}));
    EXPECT_TRUE(scope.shown);
    EXPECT_FALSE(module.GetPulseMode());
    EXPECT_EQ(module.GetLoopThreadCount(), 1);
}

struct TPulseCase {
    int rate;
    int bufferSize;
    int interval; // buffers in a sixth of a second
};

class MyAsioModulePulseTest : public MyAsioModuleTest,
                              public ::testing::WithParamInterface<TPulseCase> {};

// With pulses on, every p-th buffer goes out as full-scale negative on both outputs and shows on
// the scope as 1.0; every other buffer goes out as input 1, exactly, on both outputs and shows
// inverted. The cursor reads milliseconds.
TEST_P(MyAsioModulePulseTest, SendsAFullScalePulseEveryPthBufferAndPassesTheRestUnchanged) {
    const TPulseCase c = GetParam();
    const int buffers = 3 * c.interval + 5;
    UseDriver(c.rate, c.bufferSize, buffers * c.bufferSize);
    CQvMyAsioModule module(nullptr, c.rate);
    module.SetPulseMode(true);
    module.Start();
    CQvSimulatedDriver* sim = Sim(module);
    ASSERT_NE(sim, nullptr);
    ASSERT_TRUE(sim->IsRunning());
    for (int i = 0; i < buffers; ++i)
        ASSERT_TRUE(sim->Step());
    EXPECT_EQ(module.GetPulseInterval(), c.interval);
    EXPECT_EQ(module.GetPasses(), buffers);

    const int n = c.bufferSize;
    const std::vector<int>& a = sim->GetCaptured(0);
    const std::vector<int>& b = sim->GetCaptured(1);
    ASSERT_EQ(sim->GetCapturedFrames(), buffers * n);
    std::vector<int> pulses;
    for (int k = 0; k < buffers; ++k) {
        if (IsPulse(a, k, n)) {
            pulses.push_back(k);
            EXPECT_TRUE(IsPulse(b, k, n)) << "buffer " << k;
        } else {
            EXPECT_TRUE(IsInput1(a, k, n)) << "buffer " << k;
            EXPECT_TRUE(IsInput1(b, k, n)) << "buffer " << k;
        }
    }
    EXPECT_EQ(pulses, std::vector<int>({c.interval, 2 * c.interval, 3 * c.interval}));

    const TLatencyScopeRecord scope = m_Scopes->Get(CQvMyAsioModule::kScopeName);
    ASSERT_EQ(scope.updates, buffers);
    EXPECT_EQ(scope.otherTraceSizes, std::vector<int>({0, 0, 0}));
    EXPECT_DOUBLE_EQ(scope.cursorFactor, 1.0 / c.rate * 1000.0);
    const std::vector<double>& pulseTrace = scope.firstTraces[static_cast<std::size_t>(c.interval)];
    EXPECT_EQ(pulseTrace, std::vector<double>(static_cast<std::size_t>(n), 1.0));
    const std::vector<double>& plain = scope.firstTraces[1];
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        EXPECT_EQ(plain[static_cast<std::size_t>(j)],
                  m_In1[static_cast<std::size_t>(n + j)] / -2147483648.0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, MyAsioModulePulseTest,
                         ::testing::Values(TPulseCase{44100, 64, 114}, TPulseCase{48000, 64, 125},
                                           TPulseCase{44100, 256, 28}));

// Pulses off: input 1 goes out unchanged on both outputs and the trigger drops to 0.01, so the
// plain signal triggers the scope; the scope is cleared at every switch.
TEST_F(MyAsioModuleTest, PulseModeOffPassesTheInputThroughAndLowersTheTrigger) {
    UseDriver(44100, 64, 300 * 64);
    CQvMyAsioModule module(nullptr, 44100);
    module.SetPulseMode(true);
    module.SetPulseMode(false);
    module.Start();
    CQvSimulatedDriver* sim = Sim(module);
    ASSERT_NE(sim, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(sim->Step());
    for (int k = 0; k < 300; ++k) {
        EXPECT_TRUE(IsInput1(sim->GetCaptured(0), k, 64)) << "buffer " << k;
        EXPECT_TRUE(IsInput1(sim->GetCaptured(1), k, 64)) << "buffer " << k;
    }
    const TLatencyScopeRecord scope = m_Scopes->Get(CQvMyAsioModule::kScopeName);
    EXPECT_EQ(scope.trigLevels, std::vector<double>({0.8, 0.8, 0.01}));
    EXPECT_EQ(scope.erases, 2);
}

// Without pass-through only the pulses go out: a pulse that comes back through a cable is not
// sent round again. The scope still shows the input.
TEST_F(MyAsioModuleTest, WithoutPassThroughOnlyThePulsesGoOut) {
    UseDriver(44100, 64, 240 * 64);
    CQvMyAsioModule module(nullptr, 44100);
    module.SetPassThrough(false);
    module.SetPulseMode(true);
    module.Start();
    CQvSimulatedDriver* sim = Sim(module);
    ASSERT_NE(sim, nullptr);
    for (int i = 0; i < 240; ++i)
        ASSERT_TRUE(sim->Step());
    const std::vector<int> silence(64, 0);
    for (int k = 0; k < 240; ++k) {
        for (int output = 0; output < 2; ++output) {
            const std::vector<int>& out = sim->GetCaptured(output);
            if (k == 114 || k == 228)
                EXPECT_TRUE(IsPulse(out, k, 64)) << "buffer " << k;
            else
                EXPECT_EQ(std::vector<int>(out.begin() + k * 64, out.begin() + (k + 1) * 64),
                          silence)
                    << "buffer " << k;
        }
    }
    const TLatencyScopeRecord scope = m_Scopes->Get(CQvMyAsioModule::kScopeName);
    ASSERT_EQ(scope.updates, 240);
    EXPECT_EQ(scope.firstTraces[3].front(), m_In1[3 * 64] / -2147483648.0);
}

// The loop waits in the rendezvous for a buffer that never comes (the driver is not stepped):
// stopping the module's threads releases it, and the driver then passes its inputs through.
TEST_F(MyAsioModuleTest, StoppingReleasesTheLoopThreadWaitingForABuffer) {
    UseDriver(44100, 64, 64 * 10);
    auto module = std::make_unique<CQvMyAsioModule>(nullptr, 44100);
    module->SetPulseMode(true);
    module->Start();
    ASSERT_EQ(module->GetLoopThreadCount(), 1);
    // The loop has no buffer to work on, so it can only be waiting for one.
    ASSERT_TRUE(WaitUntil([&] { return module->GetPulseInterval() == 114; }));
    EXPECT_EQ(module->GetPasses(), 0);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        module->StopLoop();
        stopped = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return stopped.load(); })) << "the loop thread was not released";
    stopper.join();
    EXPECT_EQ(module->GetLoopThreadCount(), 0);

    const std::size_t assertions = GetAssertionCount();
    CQvSimulatedDriver* sim = Sim(*module);
    ASSERT_TRUE(sim->Step());
    EXPECT_TRUE(IsInput1(sim->GetCaptured(0), 0, 64));
    EXPECT_EQ(module->GetPasses(), 0);
    module.reset();
    EXPECT_EQ(GetAssertionCount(), assertions);
    EXPECT_TRUE(m_Scopes->Get(CQvMyAsioModule::kScopeName).destroyed);
}
