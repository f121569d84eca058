// Loading a ten-second 16-bit wave file (as the test manager loads a prepared sound) and
// converting it to the store's 32-bit samples. Target: reading at most 5 ms.

#include "audiodata/qvwavefileioext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

// A ten-second file at 44100 Hz in a private temporary folder, removed at exit.
class TenSecondFile {
public:
    explicit TenSecondFile(int channels) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zaf-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_Folder = pattern;
        m_Path = m_Folder + "/tensec.wav";
        CQvBuffer<double> samples(441000 * channels);
        samples.SetFormat(channels, 64, 44100);
        for (int i = 0; i < samples.GetSize(); ++i)
            samples[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * (i / channels) / 44100.0);
        CQvWaveFileIOExt writer;
        if (!writer.DormantWriteWaveFile(m_Path, &samples))
            std::abort();
    }
    ~TenSecondFile() { std::filesystem::remove_all(m_Folder); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Folder;
    std::string m_Path;
};

void BM_ReadWaveFile(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    TenSecondFile file(channels);
    CQvWaveFileIOExt wave;
    for (auto _ : state) {
        if (!wave.ReadWaveFile(file.Path(), channels, 1))
            state.SkipWithError("the file did not load");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 441000LL * channels * 2);
}
BENCHMARK(BM_ReadWaveFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ReadWaveFileAndCopyInt(benchmark::State& state) {
    TenSecondFile file(1);
    CQvWaveFileIOExt wave;
    CQvBuffer<int> recording;
    for (auto _ : state) {
        if (!wave.ReadWaveFile(file.Path(), 1, 1))
            state.SkipWithError("the file did not load");
        wave.GetWavefileBufferCopyInt(recording);
        benchmark::DoNotOptimize(recording.GetData());
    }
}
BENCHMARK(BM_ReadWaveFileAndCopyInt)->Unit(benchmark::kMillisecond);

} // namespace
