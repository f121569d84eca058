// Trimming a ten-second recording at 44100 Hz (441 000 samples), as the displays do after a
// capture: automatic cut and a manual cut. Target: at most 2 ms.

#include "audio/qvrecordingtrimmer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

constexpr int kMax = 441000;

void Trim(benchmark::State& state, int start, int end) {
    CQvBuffer<int> capture(kMax);
    capture.Clear();
    // Silence for the first half second, then a tone to the end of the ten seconds.
    for (int i = 22050; i < kMax; ++i)
        capture[i] =
            static_cast<int>(1.0e9 * std::sin(2.0 * std::numbers::pi * 300.0 * i / 44100.0));
    capture.m_BlockCount = kMax / 64;
    CQvBuffer<int> normalized(kMax);
    normalized.CopyFrom(capture);
    normalized.Normalize(2147483647);
    CQvBuffer<int> destination(kMax);
    CQvBuffer<int> work(kMax);
    CQvIntegrator smoother(1, 0.99, 0.0);
    int threshold = 0;
    for (auto _ : state) {
        state.PauseTiming();
        destination.CopyFrom(capture);
        state.ResumeTiming();
        const int blocks = CQvRecordingTrimmer::TrimRecording(
            smoother, kMax, CQvRecordingTrimmer::kDisplayFactor, destination, normalized, work,
            threshold, start, end);
        benchmark::DoNotOptimize(blocks);
    }
}

void BM_TrimRecordingAutomatic(benchmark::State& state) {
    Trim(state, 0, 0);
}
BENCHMARK(BM_TrimRecordingAutomatic)->Unit(benchmark::kMillisecond);

void BM_TrimRecordingManual(benchmark::State& state) {
    Trim(state, 5000, 300000);
}
BENCHMARK(BM_TrimRecordingManual)->Unit(benchmark::kMillisecond);

} // namespace
