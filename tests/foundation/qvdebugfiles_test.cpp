#include "foundation/qvdebugfiles.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file of the folder written the given number of days ago.
void Write(const TempFolder& folder, const std::string& name, int daysAgo) {
    std::ofstream(folder.File(name)) << "a line\n";
    fs::last_write_time(folder.File(name),
                        fs::file_time_type::clock::now() - std::chrono::hours(24) * daysAgo);
}

int Count(const TempFolder& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        n += entry.path().filename().string().starts_with(prefix);
    return n;
}

} // namespace

// Of each kind the files of the last 100 starts and those of the last 90 days stay, whichever
// are more; other files are never touched.
TEST(DebugFiles, TheLastHundredStartsOrNinetyDaysStay) {
    struct TCase {
        int recent;   // files of the last days
        int old;      // files older than 90 days
        int expected; // files of the kind left
    };
    const TCase cases[] = {
        {30, 120, 100}, // the newest 100: 30 recent and 70 old
        {150, 20, 150}, // every recent one, none of the old beyond the newest 100
        {10, 50, 60},   // fewer than 100: all stay
        {0, 130, 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.recent) + " recent, " + std::to_string(c.old) + " old");
        TempFolder folder;
        for (int k = 0; k < c.recent; ++k) {
            Write(folder, "ZafLog_recent" + std::to_string(k) + ".txt", k % 80);
            Write(folder, "ZafInfo_recent" + std::to_string(k) + ".txt", k % 80);
        }
        for (int k = 0; k < c.old; ++k) {
            Write(folder, "ZafLog_old" + std::to_string(k) + ".txt", 91 + k);
            Write(folder, "ZafInfo_old" + std::to_string(k) + ".txt", 91 + k);
        }
        Write(folder, "notes.txt", 400);
        EXPECT_EQ(CQvDebugFiles::Prune(folder.Path()), 2 * (c.recent + c.old - c.expected));
        EXPECT_EQ(Count(folder, "ZafLog_"), c.expected);
        EXPECT_EQ(Count(folder, "ZafInfo_"), c.expected);
        EXPECT_TRUE(fs::exists(folder.File("notes.txt")));
        // The oldest go first: the newest old file stays whenever any old one does.
        if (c.expected > c.recent) {
            EXPECT_TRUE(fs::exists(folder.File("ZafLog_old0.txt")));
        }
        if (c.expected - c.recent < c.old) {
            EXPECT_FALSE(
                fs::exists(folder.File("ZafLog_old" + std::to_string(c.old - 1) + ".txt")));
        }
    }
}

// The trace file that all starts append to is set aside once it has grown too large.
TEST(DebugFiles, ALargeTraceIsSetAside) {
    TempFolder folder;
    folder.WriteFile("ZafTrace.txt", "small\n");
    CQvDebugFiles::Prune(folder.Path());
    EXPECT_TRUE(fs::exists(folder.File("ZafTrace.txt")));
    fs::resize_file(folder.File("ZafTrace.txt"), CQvDebugFiles::kTraceLimitBytes + 1);
    EXPECT_EQ(CQvDebugFiles::Prune(folder.Path()), 1);
    EXPECT_FALSE(fs::exists(folder.File("ZafTrace.txt")));
    EXPECT_EQ(fs::file_size(folder.File("ZafTrace.old.txt")),
              static_cast<std::uintmax_t>(CQvDebugFiles::kTraceLimitBytes + 1));
}
