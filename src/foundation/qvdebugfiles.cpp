/*
 * Scans a debug folder for log and info files and prunes each kind separately by rank and age,
 * then rotates the trace file once it is too large. Prune gathers the matching files with their
 * write times, and PruneKind sorts each list newest first and deletes beyond the kept count. A
 * file system error skips the affected entry instead of stopping the run.
 */
#include "foundation/qvdebugfiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A candidate file with its last write time, which is the sort key.
struct TFile {
    fs::path path;
    fs::file_time_type written;
};

// Removes the files beyond the newest kKeepStarts that are also older than kKeepDays.
int PruneKind(const std::vector<TFile>& files, fs::file_time_type cutoff) {
    // The copy is sorted newest first. Only entries from index kKeepStarts on are candidates, and
    // among those a file still goes only if it is older than cutoff. For example, with 150 files,
    // indexes 100 to 149 are checked, and any of them written within the last 90 days stays.
    std::vector<TFile> sorted = files;
    std::sort(sorted.begin(), sorted.end(),
              [](const TFile& a, const TFile& b) { return a.written > b.written; });
    int removed = 0;
    for (std::size_t k = CQvDebugFiles::kKeepStarts; k < sorted.size(); ++k) {
        if (sorted[k].written >= cutoff)
            continue;
        std::error_code ec;
        // A removal that fails is not counted and does not stop the loop.
        if (fs::remove(sorted[k].path, ec))
            ++removed;
    }
    return removed;
}

} // namespace

int CQvDebugFiles::Prune(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return 0;
    std::vector<TFile> logs;
    std::vector<TFile> infos;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        const std::string name = entry.path().filename().string();
        const bool log = name.starts_with("ZafLog_") && name.ends_with(".txt");
        const bool info = name.starts_with("ZafInfo_") && name.ends_with(".txt");
        if (!log && !info)
            continue;
        const fs::file_time_type written = entry.last_write_time(ec);
        if (ec)
            continue;
        (log ? logs : infos).push_back({entry.path(), written});
    }
    // The 90 days are converted to the file clock's own duration so that they can be subtracted
    // from its now().
    const auto age = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::hours(24) * kKeepDays);
    const fs::file_time_type cutoff = fs::file_time_type::clock::now() - age;
    int removed = PruneKind(logs, cutoff) + PruneKind(infos, cutoff);

    const fs::path trace = fs::path(folder) / "ZafTrace.txt";
    const auto size = fs::file_size(trace, ec);
    // A rename that succeeds counts as one removed file in the result.
    if (!ec && static_cast<long long>(size) > kTraceLimitBytes) {
        fs::rename(trace, fs::path(folder) / "ZafTrace.old.txt", ec);
        removed += ec ? 0 : 1;
    }
    return removed;
}
