// Run: build/bench/bench_testmanager (Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise). Settings go to a temporary folder, never to the user's own.
//
// The benchmarks run on a thread of their own, as the presentation thread does, while the main
// thread runs the GUI's event loop: the panels are made on the GUI thread, and the line moves
// that MarkRow makes from the presentation thread reach the widgets there.

#include "audio/qvinjectbuffers.h"
#include "components/qvqtcomponentfactory.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessages.h"
#include "foundation/qvregistry.h"
#include "support/benchsettingshome.h"
#include "testmanager/qvstrooptestmanagement.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kRows = 10000;

// The Stroop demo with its trial list repeated to 10000 rows: four recording names with their
// prepared sounds, R, break and prelay rows.
class LargeStroop {
public:
    LargeStroop() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zaf-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_Folder = pattern + "/";
        const std::filesystem::path demo = std::filesystem::path(ZAF_DEMOS_DIR) / "Stroop";
        std::filesystem::copy(demo / "StimulusDefinitions.xml", m_Folder);
        std::filesystem::copy(demo / "Multimedia", m_Folder + "Multimedia");
        std::ifstream in(demo / "Experiment.txt", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line + "\n");
        std::ofstream out(m_Folder + "Experiment.txt", std::ios::binary);
        for (int i = 0; i < kRows; ++i)
            out << lines[static_cast<std::size_t>(i) % lines.size()];
    }
    ~LargeStroop() {
        std::error_code ec;
        std::filesystem::remove_all(m_Folder, ec);
    }
    const std::string& Folder() const { return m_Folder; }

private:
    std::string m_Folder;
};

struct Fixture {
    LargeStroop experiment;
    CQvInjectBuffers store{44100};
    std::unique_ptr<CQvZafTestDefinition> trials;
    Fixture() {
        trials = std::make_unique<CQvZafTestDefinition>(experiment.Folder(), nullptr, nullptr);
        ClearLogLines();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

std::unique_ptr<CQvStroopTestManagement> Build(Fixture& f) {
    std::unique_ptr<CQvStroopTestManagement> manager;
    RunOnGuiThreadAndWait([&] {
        manager =
            std::make_unique<CQvStroopTestManagement>(*f.trials, nullptr, f.experiment.Folder());
    });
    return manager;
}

void Destroy(std::unique_ptr<CQvStroopTestManagement>& manager) {
    RunOnGuiThreadAndWait([&] { manager.reset(); });
}

// What loading an experiment adds for its test manager: the panels, 10001 list lines, the grid,
// the recording buffers and the four prepared sounds.
void BM_BuildTestManager10000Rows(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (f.trials->GetRowCount() != kRows) {
        state.SkipWithError("the trial list was not read");
        return;
    }
    for (auto _ : state) {
        auto manager = Build(f);
        state.PauseTiming();
        if (manager->GetList().GetRowCount() != kRows)
            state.SkipWithError("the list was not built");
        Destroy(manager);
        ClearLogLines();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildTestManager10000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// One trial's scroll on the presentation thread: the 1 ms pause and 10001 line moves.
void BM_MarkRow10000Rows(benchmark::State& state) {
    Fixture& f = TheFixture();
    auto manager = Build(f);
    manager->MarkRow(0, false); // the first trial scrolls nothing
    int trial = 1;
    for (auto _ : state)
        manager->MarkRow(trial++, false);
    state.counters["top_line"] = manager->GetList().GetTopLine();
    Destroy(manager);
}
BENCHMARK(BM_MarkRow10000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scroll until the GUI thread has moved the 10001 line widgets: the presentation
// thread's part and the one queued pass on the GUI thread.
void BM_MarkRowUntilOnScreen10000Rows(benchmark::State& state) {
    Fixture& f = TheFixture();
    auto manager = Build(f);
    manager->MarkRow(0, false);
    int trial = 1;
    for (auto _ : state) {
        manager->MarkRow(trial++, false);
        RunOnGuiThreadAndWait([] {}); // queued behind the pass that moves the lines
    }
    Destroy(manager);
}
BENCHMARK(BM_MarkRowUntilOnScreen10000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const CBenchSettingsHome home;
    if (!home.Ok())
        return 1;
    QApplication app(argc, argv);
    // The panels of every build are destroyed again; the loop must go on all the same.
    QApplication::setQuitOnLastWindowClosed(false);
    InitRegistry("Tessik Software\\ZAF");
    InstallQtComponents();
    benchmark::Initialize(&argc, argv);
    std::thread presentation([&] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        RunOnGuiThread([] { QCoreApplication::quit(); });
    });
    app.exec();
    presentation.join();
    CloseRegistry();
    return 0;
}
