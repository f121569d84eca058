// The main of the benchmarks that need Qt's windows: offscreen unless QT_QPA_PLATFORM says
// otherwise, settings in a temporary folder (never the user's own), the Qt components installed.

#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"
#include "support/benchsettingshome.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    const CBenchSettingsHome home;
    if (!home.Ok())
        return 1;
    QApplication app(argc, argv);
    InitRegistry("Tessik Software\\ZAF");
    InstallQtComponents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseRegistry();
    return 0;
}
