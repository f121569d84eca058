// Every test program starts here: it points HOME, the XDG folders and the settings file at a
// private temporary folder, so tests never see or change the user's own settings and files.

#include "foundation/qvregistry.h"
#include "support/zaftestenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string g_Home;

void MakePrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zaf-home-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_Home = pattern;
    setenv("HOME", g_Home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_Home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_Home + "/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (g_Home + "/Documents").c_str(), 1);
    std::filesystem::create_directories(g_Home + "/.config");
    std::filesystem::create_directories(g_Home + "/Documents");
}
} // namespace

const std::string& TestHome() {
    return g_Home;
}

int (*g_ZafTestAppHook)(int& argc, char** argv) = nullptr;
void (*g_ZafTestAppCleanup)() = nullptr;

int main(int argc, char** argv) {
    MakePrivateHome();
    InitRegistry("Tessik Software\\ZAF");
    ::testing::InitGoogleTest(&argc, argv);
    if (g_ZafTestAppHook)
        g_ZafTestAppHook(argc, argv);
    const int result = RUN_ALL_TESTS();
    if (g_ZafTestAppCleanup)
        g_ZafTestAppCleanup();
    CloseRegistry();
    std::error_code ec;
    std::filesystem::remove_all(g_Home, ec);
    return result;
}
