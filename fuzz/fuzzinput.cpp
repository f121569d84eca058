#include "fuzzinput.h"

#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvtrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

// The readers pause before and while they read (time for a slow network folder, and for the
// other threads of the program); a fuzzer that waited with them would try twenty inputs a
// second. These definitions take the C library's place in the fuzz targets only.
extern "C" int nanosleep(const struct timespec*, struct timespec*) {
    return 0;
}
extern "C" int clock_nanosleep(clockid_t, int, const struct timespec*, struct timespec*) {
    return 0;
}

namespace {
std::string FolderOfThisProcess() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/zaf-fuzz-" + std::to_string(::getpid()) +
           "/";
}
} // namespace

const std::string& CFuzzInput::Folder() {
    static const std::string folder = [] {
        // A message box would wait for nobody; the red lines stay in memory only.
        SetQvMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return 1; });
        SetLogConsoleEcho(false, false);
        const std::string path = FolderOfThisProcess();
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FolderOfThisProcess(), ec);
        });
        return path;
    }();
    return folder;
}

std::string CFuzzInput::Write(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = Folder() + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}

void CFuzzInput::EndOfInput() {
    ClearLogLines();
    ClearTraceLines();
}
