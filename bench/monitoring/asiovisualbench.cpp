// Run: build/bench/bench_monitoring (Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise). The audio object runs on the simulated driver, stepped, so no sound hardware and no
// driver thread disturb the measurement.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvexchangesettings.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// OnRecordingDone after a full ten-second capture: normalise, automatic trim, the normalised,
// envelope and trimmed views updated. The capture is put back before every round, untimed,
// because the trim cuts it in place.
void BM_OnRecordingDoneTenSeconds(benchmark::State& state) {
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.captureSeconds = 1;
    CQvDriverList::EnablePortAudio(false);
    CQvDriverList::SetSimulatedDriverConfig(config);
    WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
    TQvExchangeSettings settings;
    std::atomic<int> windowSize{1};
    auto visual = std::make_unique<CQvAsioVisual>(nullptr, 44100);
    settings.LinkTo(*visual);
    visual->m_pWindowSizeSetting = &windowSize;
    visual->CreateBuffers(2);
    while (visual->GetRebuildCount() < 1) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const int n = visual->GetMaxSamples();
    CQvBuffer<int> capture(n);
    for (int i = 0; i < n; ++i)
        capture[i] = i < 30000 ? 0
                               : static_cast<int>(1.0e9 * std::sin(2 * M_PI * 300.0 * i / 44100) *
                                                  std::sin(M_PI * i / n));
    capture.m_BlockCount = n / 64;
    visual->m_CurrentIndex = 1;
    for (auto _ : state) {
        state.PauseTiming();
        visual->GetRecording(1).CopyFrom(capture);
        state.ResumeTiming();
        visual->OnRecordingDone();
    }
    state.counters["trimmed_blocks"] = visual->GetRecording(1).m_BlockCount;
    visual.reset();
    CQvDriverList::ResetSimulatedDriverConfig();
}
BENCHMARK(BM_OnRecordingDoneTenSeconds)->Unit(benchmark::kMillisecond);

} // namespace
