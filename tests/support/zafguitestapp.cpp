// Linked into GUI suites: a QApplication on Qt's offscreen platform (unless another platform is
// asked for) lives for the whole test program.

#include "support/zaftestenv.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QApplication> g_App;

int MakeApp(int& argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_App = std::make_unique<QApplication>(argc, argv);
    return 0;
}

void DestroyApp() {
    g_App.reset();
}

struct Installer {
    Installer() {
        g_ZafTestAppHook = &MakeApp;
        g_ZafTestAppCleanup = &DestroyApp;
    }
} g_Installer;
} // namespace
