#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvbasicasio.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {
// One buffer of 64 frames at 44100 Hz lasts 1451 microseconds.
constexpr double kBudgetNs = 64.0 / 44100.0 * 1e9;

class CBenchHost : public CQvBasicAsio {
public:
    using CQvBasicAsio::CQvBasicAsio;
    CQvThreadManager& Threads() { return m_ThreadManager; }
    CRendezvous& ToLoop() { return m_RendezvousToLoop; }
    CRendezvous& FromLoop() { return m_RendezvousFromLoop; }
};

void EmptyHook(void*, CQvBuffer<int>*, CQvBuffer<int>*) {}

std::unique_ptr<CBenchHost> MakeHost(int mode) {
    CQvDriverList::EnablePortAudio(false);
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.captureSeconds = 0; // the capture is the driver's business, not the host's
    CQvDriverList::SetSimulatedDriverConfig(config);
    auto host = std::make_unique<CBenchHost>(nullptr, 44100, mode, false);
    host->SetDriverText(CQvSimulatedDriver::kName);
    host->SetProcessCallback(&EmptyHook, nullptr);
    host->MyLoadDriver();
    host->MyCreateBuffers();
    host->MyStartAsioLoop();
    return host;
}

// The wall time of the measured loop per buffer, as a share of the buffer's duration.
void ReportBudget(benchmark::State& state, std::chrono::steady_clock::time_point begin) {
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    if (state.iterations() > 0)
        state.counters["budget_percent"] =
            ns / static_cast<double>(state.iterations()) / kBudgetNs * 100.0;
}

// The host alone: what the driver's thread spends in the buffer switch.
void BM_HostBufferSwitch(benchmark::State& state) {
    auto host = MakeHost(0);
    long index = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CQvBasicAsio::OnBufferSwitch(index, true);
        index ^= 1;
    }
    ReportBudget(state, begin);
}
BENCHMARK(BM_HostBufferSwitch);

// A whole buffer of the simulated driver: its silent inputs, the host, no capture.
void BM_SimulatedDriverStep(benchmark::State& state) {
    auto host = MakeHost(0);
    auto* driver = dynamic_cast<CQvSimulatedDriver*>(host->GetDriver());
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        driver->Step();
    ReportBudget(state, begin);
}
BENCHMARK(BM_SimulatedDriverStep);

unsigned Loop(void* param) {
    auto* host = static_cast<CBenchHost*>(param);
    CQvBuffer<int> a(64), b(64);
    while (host->Threads().ContinueExt(false))
        if (host->ToLoop().Receive(&a, &b, 20) == 1)
            host->FromLoop().Send(&a, &b);
    return 1;
}

// Mode 1: every buffer handed to a loop thread and back through the two rendezvous.
void BM_HostBufferSwitchModeOne(benchmark::State& state) {
    auto host = MakeHost(1);
    host->Threads().StartThread(&Loop, host.get(), "Loop");
    long index = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CQvBasicAsio::OnBufferSwitch(index, true);
        index ^= 1;
    }
    ReportBudget(state, begin);
    host->Threads().StopMyThreads();
}
BENCHMARK(BM_HostBufferSwitchModeOne)->UseRealTime();
} // namespace
