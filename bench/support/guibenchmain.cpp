// The main of the benchmarks that need Qt's windows: offscreen unless QT_QPA_PLATFORM says
// otherwise, settings in a temporary folder (never the user's own), the Qt components installed.

#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string home = (std::filesystem::temp_directory_path() / "zaf-bench-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return 1;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    InitRegistry("Tessik Software\\ZAF");
    InstallQtComponents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseRegistry();
    std::filesystem::remove_all(home);
    return 0;
}
