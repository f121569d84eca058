// How close a precision sleep comes to the asked time, next to a plain sleep_for, in one run.
// Prints median and 99th percentile of the error (actual minus asked) for 1, 2, 5, 10 and 200 ms.

#include "threading/qvprecisionsleep.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Sleep>
void MeasureError(benchmark::State& state, Sleep sleep) {
    const int ms = static_cast<int>(state.range(0));
    std::vector<double> errors;
    for (auto _ : state) {
        const auto start = Clock::now();
        sleep(ms);
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start);
        errors.push_back(elapsed.count() - ms);
    }
    std::sort(errors.begin(), errors.end());
    const auto at = [&](double q) {
        return errors[std::min(errors.size() - 1, static_cast<std::size_t>(q * errors.size()))];
    };
    state.counters["median_err_ms"] = at(0.5);
    state.counters["p99_err_ms"] = at(0.99);
}

void BM_PrecisionSleep(benchmark::State& state) {
    CQvPrecisionSleep sleeper;
    MeasureError(state, [&](int ms) { sleeper.PrecisionSleep(ms); });
}

void BM_SleepFor(benchmark::State& state) {
    MeasureError(state, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

} // namespace

BENCHMARK(BM_PrecisionSleep)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Iterations(200)->UseRealTime();
BENCHMARK(BM_SleepFor)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Iterations(200)->UseRealTime();
// A trial's waits are a display time and an inter-trial wait, hundreds of milliseconds each.
BENCHMARK(BM_PrecisionSleep)->Arg(200)->Iterations(25)->UseRealTime();
BENCHMARK(BM_SleepFor)->Arg(200)->Iterations(25)->UseRealTime();
BENCHMARK_MAIN();
