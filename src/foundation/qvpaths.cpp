/*
 * Handles the program's file chores through std::filesystem: creating and copying folders,
 * checking that a file can be read, finding the executable's folder, the demos folder and the
 * documents folder, and matching a path against the disk while ignoring letter case. The helpers
 * that touch the disk pass a std::error_code, so a file system failure comes back as false or an
 * empty result instead of an exception. No state is kept between calls. FindDemosFolder builds its
 * candidates on GetProgramFolder, and ResolvePathCaseInsensitive runs NormalizeSeparators on the
 * path before walking it.
 */
#include "foundation/qvpaths.h"

#include "foundation/qvtrace.h"

#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

// create_directory returns false without setting an error when the folder already exists, so an
// existing folder also gives false.
bool CreateFolder(const std::string& path) {
    std::error_code ec;
    return fs::create_directory(fs::path(path), ec) && !ec;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // An empty path or a folder is refused before anything is opened. A path whose status cannot
    // be read falls through and fails at the open.
    if (path.empty() || fs::is_directory(fs::path(path), ec))
        return false;
    // Readability is tested by opening the file, so a file that exists but cannot be read gives
    // false.
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

std::string GetProgramFolder() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable; when it cannot be read, the
    // current folder "./" is used instead.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string folder = exe.parent_path().string();
    // The trailing "/" lets callers append a name directly, as FindDemosFolder does with "Demos";
    // a parent of "/" already ends with it.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string PathWithoutExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // For "data/run.xml" the result is "data/run"; for "a.d/file" it is "a", because rfind stops
    // at the folder's dot.
    return dot == std::string::npos ? std::string() : path.substr(0, dot);
}

bool CopyFolder(const std::string& source, const std::string& destination) {
    std::error_code ec;
    // A missing source and a source that is a file both end here.
    if (!fs::is_directory(fs::path(source), ec)) {
        TraceDebug("CopyFolder: '%s' is not a folder\n", source.c_str());
        return false;
    }
    // create_directories also makes every missing parent, and it succeeds when destination already
    // exists.
    fs::create_directories(fs::path(destination), ec);
    if (ec) {
        TraceDebug("CopyFolder: cannot create '%s': %s\n", destination.c_str(),
                   ec.message().c_str());
        return false;
    }
    // recursive descends into subfolders; overwrite_existing replaces files already in
    // destination, so copying into a used folder refreshes it instead of failing.
    fs::copy(fs::path(source), fs::path(destination),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        TraceDebug("CopyFolder: '%s' -> '%s' failed: %s\n", source.c_str(), destination.c_str(),
                   ec.message().c_str());
        return false;
    }
    return true;
}

std::string FindDemosFolder() {
    // Beside the program, then the data folder of the prefix the program is installed in
    // (bin/../share/zaf, wherever a package was unpacked), then the prefix it was built for,
    // then the source tree of a build-tree run.
    const std::string candidates[] = {
        GetProgramFolder() + "Demos",
        GetProgramFolder() + "../share/zaf/Demos",
#ifdef ZAF_INSTALLED_DATA
        std::string(ZAF_INSTALLED_DATA) + "/Demos",
#endif
#ifdef ZAF_SOURCE_DEMOS
        std::string(ZAF_SOURCE_DEMOS),
#endif
    };
    std::error_code ec;
    // One error_code serves all checks, and a candidate that cannot be checked counts as absent.
    // lexically_normal folds the "bin/.." form, so "/opt/p/bin/../share/d" is returned as
    // "/opt/p/share/d".
    for (const std::string& candidate : candidates)
        if (fs::is_directory(fs::path(candidate), ec))
            return fs::path(candidate).lexically_normal().string();
    // Empty means no candidate exists, and callers must test for it.
    return {};
}

std::string GetDocumentsFolder() {
    // writableLocation is empty when Qt cannot determine the folder. $HOME (or "." when it is
    // unset) plus "/Documents" is then returned whether or not that folder exists.
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) {
        const char* home = std::getenv("HOME");
        return std::string(home ? home : ".") + "/Documents";
    }
    return docs.toStdString();
}

std::string NormalizeSeparators(const std::string& path) {
    std::string result = path;
    // Example: "a\b\c.txt" becomes "a/b/c.txt".
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

namespace {
// Case is folded one byte at a time with std::tolower, and strings of different lengths never
// match.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
} // namespace

std::string ResolvePathCaseInsensitive(const std::string& path) {
    std::error_code ec;
    const fs::path input(NormalizeSeparators(path));
    // An exact hit on disk skips the walk entirely.
    if (fs::exists(input, ec))
        return input.string();
    fs::path resolved;
    // Walks the components in turn, keeping in resolved a prefix that exists on disk. Example:
    // with "/data/run1/trace.txt" on disk, "/data/Run1/TRACE.txt" keeps "/" and "data", then
    // matches "Run1" to "run1" and "TRACE.txt" to "trace.txt".
    for (const fs::path& part : input) {
        fs::path candidate = resolved / part;
        // The first component (the root of an absolute path, or the first name of a relative one),
        // exact matches, and "/", "." and ".." are taken as they are. Only a name missing from
        // disk is searched for.
        if (resolved.empty() || fs::exists(candidate, ec) || part == "/" || part == "." ||
            part == "..") {
            resolved = resolved.empty() ? part : candidate;
            continue;
        }
        bool found = false;
        // On error the iterator yields nothing, so an unreadable folder gives no match. When
        // several entries differ only in case, the first one listed wins.
        for (const fs::directory_entry& entry : fs::directory_iterator(resolved, ec)) {
            if (EqualsIgnoringCase(entry.path().filename().string(), part.string())) {
                resolved = entry.path();
                found = true;
                break;
            }
        }
        // A single unmatched component returns the whole normalised input, never a partial result.
        if (!found)
            return input.string();
    }
    return resolved.string();
}
