// The cost of the speech exchange's processing of one 64-sample buffer, in each state it can be
// in. The "budget_percent" column is the share of the 1451 us that one buffer lasts at 44100 Hz.

#include "audio/qvexchangesettings.h"
#include "audio/qvzafasio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr double kBudgetSeconds = 64.0 / 44100.0;

struct Rig : TQvExchangeSettings {
    std::unique_ptr<CQvZafAsio> zaf;
    CQvBuffer<int> a{64};
    CQvBuffer<int> b{64};

    explicit Rig(int rate = 44100) {
        zaf = std::make_unique<CQvZafAsio>(nullptr, rate);
        experimenterChannel = true;
        gain = std::pow(10.0, 6.0 / 20.0);
        lowPassWeight = 0.4;
        LinkTo(*zaf);
        zaf->CreateBuffers(2);
        for (int r = 0; r < 2; ++r) {
            CQvBuffer<int>& recording = zaf->GetRecording(r);
            for (int i = 0; i < recording.GetSize(); ++i)
                recording[i] = static_cast<int>(std::sin(i * 0.01) * 1e9);
        }
        zaf->GetRecording(0).m_BlockCount = zaf->GetRecording(0).GetSize() / 64;
    }
    // Microphone-like input: a quiet sine below the trigger, made once so that the loop
    // measures the processing and not the making of its input.
    std::vector<int> mic = [] {
        std::vector<int> v(64 * 1024);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<int>(std::sin(static_cast<double>(i) * 0.03) * 2e7);
        return v;
    }();
    void Fill(int buffer) {
        const int* block = mic.data() + (buffer % 1024) * 64;
        std::memcpy(a.GetData(), block, 64 * sizeof(int));
        std::memcpy(b.GetData(), block, 64 * sizeof(int));
    }
    void Process() { zaf->ProcessBuffers(&a, &b); }
};

void Budget(benchmark::State& state) {
    state.counters["budget_percent"] =
        benchmark::Counter(kBudgetSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_Idle(benchmark::State& state) {
    Rig rig;
    int n = 0;
    for (auto _ : state) {
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_Capturing(benchmark::State& state) {
    Rig rig;
    rig.zaf->m_CurrentIndex = 1;
    int n = 0;
    for (auto _ : state) {
        if (n % 6000 == 0) {
            // A new capture clears its recording once; that is not the per-buffer cost.
            state.PauseTiming();
            rig.zaf->m_bRecording = false;
            rig.Fill(n);
            rig.Process();
            rig.zaf->m_bRecording = true;
            rig.Process();
            state.ResumeTiming();
        }
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_Exchanged(benchmark::State& state) {
    Rig rig;
    int n = 0;
    for (auto _ : state) {
        if (rig.zaf->GetExchangeState() != 2) {
            state.PauseTiming();
            while (rig.zaf->GetExchangeState() != 0)
                rig.Process();
            rig.zaf->m_CurrentIndex = 0;
            rig.zaf->m_bExchangeTrigger = true;
            rig.Process();
            state.ResumeTiming();
        }
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_Fading(benchmark::State& state) {
    Rig rig;
    rig.zaf->GetRecording(1).m_BlockCount = 16; // all sixteen blocks are fade
    int n = 0;
    for (auto _ : state) {
        if (rig.zaf->GetExchangeState() == 0) {
            rig.zaf->m_CurrentIndex = 1;
            rig.zaf->m_bExchangeTrigger = true;
        }
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_PlaybackWithMarker(benchmark::State& state) {
    Rig rig;
    rig.zaf->GetRecording(1).m_BlockCount = 40; // every block carries the marker tone
    int n = 0;
    for (auto _ : state) {
        if (rig.zaf->GetExchangeState() == 0) {
            rig.zaf->m_CurrentIndex = 1;
            rig.zaf->m_bPlaybackTrigger = true;
        }
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_ToneBurst(benchmark::State& state) {
    Rig rig;
    rig.zaf->PlayTone(1 << 30, 440.0);
    int n = 0;
    for (auto _ : state) {
        rig.Fill(n++);
        rig.Process();
    }
    Budget(state);
}

void BM_WaveLogOn(benchmark::State& state) {
    Rig rig;
    const std::string path =
        (std::filesystem::temp_directory_path() / "zaf-bench-wavelog.wav").string();
    rig.zaf->OpenWaveFile(path);
    int n = 0;
    for (auto _ : state) {
        rig.Fill(n++);
        rig.Process();
    }
    rig.zaf->CloseWaveFile();
    std::filesystem::remove(path);
    Budget(state);
}

// The block that sees the record control released, after a one-second capture, at the rate the
// store was made for: the capture is handed over where it lies, whatever its length or the
// rate. "budget_percent" is the share of one buffer's period at that rate; "worst_us" the
// slowest such block measured.
void BM_CaptureEnd(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    Rig rig(rate);
    rig.zaf->m_CurrentIndex = 1;
    double worst = 0.0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.zaf->m_bRecording = true;
        for (int i = 0; i < rate / 64; ++i) {
            rig.Fill(n++);
            rig.Process();
        }
        rig.zaf->m_bRecording = false;
        rig.Fill(n++);
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        rig.Process();
        state.PauseTiming();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
        state.ResumeTiming();
    }
    const double period = 64.0 / rate;
    state.counters["budget_percent"] =
        benchmark::Counter(period / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
    state.counters["worst_us"] = worst;
    state.counters["period_us"] = period * 1e6;
}

} // namespace

BENCHMARK(BM_CaptureEnd)->Arg(44100)->Arg(96000)->Arg(192000)->Iterations(200);
BENCHMARK(BM_Idle);
BENCHMARK(BM_Capturing);
BENCHMARK(BM_Exchanged);
BENCHMARK(BM_Fading);
BENCHMARK(BM_PlaybackWithMarker);
BENCHMARK(BM_ToneBurst);
BENCHMARK(BM_WaveLogOn);
BENCHMARK_MAIN();
