// How long loading a large experiment takes: the stimulus definitions (2000 stimuli, with the
// 1 ms pause every 2000 tags) and the trial list (10000 rows). The definitions are read after
// the reader's fixed 50 ms pause, so an empty definitions file is measured too: the difference
// is the parse itself.

#include "experiment/qvstimulusdefinitionparser.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// kStimuli is both the number of definitions written and the count the parse is checked against,
// and it also bounds the stimulus index of each trial row; kRows is likewise the row count written
// and checked.
constexpr int kStimuli = 2000;
constexpr int kRows = 10000;

// Writes a throwaway experiment into a fresh temporary folder: the definitions file, an empty
// definitions file under Empty/ and a tab-separated trial list, all removed again by the
// destructor.
class GeneratedExperiment {
public:
    GeneratedExperiment() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zaf-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of pattern in place and creates the folder; without it no
        // benchmark has files to read, so failure aborts.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_Folder = pattern + "/";
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<StimulusList>\r\n";
        for (int i = 0; i < kStimuli; ++i)
            xml += "  <Stimulus Name=\"" + Name(i) + "\">\r\n    <Color>" +
                   std::to_string(i % 256) + " " + std::to_string((i * 7) % 256) + " " +
                   std::to_string((i * 13) % 256) + "</Color>\r\n    <Sound>" + Name(i) +
                   ".wav</Sound>\r\n  </Stimulus>\r\n";
        xml += "</StimulusList>\r\n";
        Write("StimulusDefinitions.xml", xml);
        Write("Empty/StimulusDefinitions.xml", "<StimulusList>\r\n</StimulusList>\r\n");

        const char* const flags[] = {"-", "R", "P150", "P100B", "B", "RB"};
        std::string trials;
        for (int j = 0; j < kRows; ++j) {
            // Because 31 and 2000 share no factor, the rows walk through every stimulus, e.g. row
            // 1 names Stimulus31 and row 2 Stimulus62; every third row has "-" in the first
            // column, the others rec0 to rec99.
            const int s = (j * 31) % kStimuli;
            trials += (j % 3 == 0 ? std::string("-") : "rec" + std::to_string(s % 100)) + "\t" +
                      Name(s) + "\tWORD" + std::to_string(s) + "\t" + flags[j % 6] + "\ttrial " +
                      std::to_string(j) + " of the generated list\r\n";
        }
        Write("Experiment.txt", trials);
    }
    ~GeneratedExperiment() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
    const std::string& Folder() const { return m_Folder; }

private:
    static std::string Name(int i) { return "Stimulus" + std::to_string(i); }
    // create_directories makes the Empty subfolder before the first write into it; binary mode
    // writes the \r\n endings unchanged.
    void Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = m_Folder + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string m_Folder;
};

// A function-local static: the files are generated once, on first use, shared by all benchmarks
// and removed at program exit.
const GeneratedExperiment& Experiment() {
    static const GeneratedExperiment experiment;
    return experiment;
}

void BM_StimulusDefinitions2000(benchmark::State& state) {
    const std::string file = Experiment().Folder() + "StimulusDefinitions.xml";
    for (auto _ : state) {
        CQvStimulusDefinitionParser parser(file);
        // A wrong count marks the run as failed but the loop still goes on.
        if (parser.GetDefinitions().size() != kStimuli)
            state.SkipWithError("wrong number of definitions");
        // Clearing the log each round keeps the log lines of one parse from being carried into the
        // next.
        ClearLogLines();
    }
}
BENCHMARK(BM_StimulusDefinitions2000)->Unit(benchmark::kMillisecond);

void BM_StimulusDefinitionsEmpty(benchmark::State& state) {
    const std::string file = Experiment().Folder() + "Empty/StimulusDefinitions.xml";
    for (auto _ : state) {
        CQvStimulusDefinitionParser parser(file);
        benchmark::DoNotOptimize(parser.GetDefinitions().size());
        ClearLogLines();
    }
}
BENCHMARK(BM_StimulusDefinitionsEmpty)->Unit(benchmark::kMillisecond);

void BM_TrialList10000(benchmark::State& state) {
    // Built once outside the timed loop; each round reads the same file into it again.
    CQvZafTestDefinition list(Experiment().Folder(), nullptr, nullptr);
    const std::string file = Experiment().Folder() + "Experiment.txt";
    for (auto _ : state) {
        list.ReadTrialList(file);
        // The last row must have a resolved stimulus, so a list that stops early or leaves rows
        // without a definition is reported.
        if (list.GetRowCount() != kRows || !list.GetRow(kRows - 1).m_pStimulus)
            state.SkipWithError("trial list not read whole");
        ClearLogLines();
    }
}
BENCHMARK(BM_TrialList10000)->Unit(benchmark::kMillisecond);

void BM_Listing10000(benchmark::State& state) {
    CQvZafTestDefinition list(Experiment().Folder(), nullptr, nullptr);
    // DoNotOptimize keeps the listing in use, so the call cannot be dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(list.GetListing());
    ClearLogLines();
}
BENCHMARK(BM_Listing10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
