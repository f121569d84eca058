/*
 * Keeps one process-wide trace state behind a single mutex: a deque of the last 4000 texts, the
 * open trace file and the last failed assertion. Each trace call formats its printf arguments with
 * FormatV and hands the text to WriteTrace. WriteTrace records the text, writes and flushes it to
 * the file when one is open, and copies it to standard error when ZAF_TRACE was set. The assertion
 * count is an atomic kept outside the lock.
 */
#include "foundation/qvtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

constexpr std::size_t kMaxTraceLines = 4000;

struct TraceState {
    std::mutex lock;
    std::deque<std::string> lines;
    std::string folder;
    std::string filePath;
    std::FILE* file = nullptr;
    TQvAssertion lastAssertion;
};

TraceState& State() {
    static TraceState state;
    return state;
}

std::atomic<std::size_t> g_AssertionCount{0};

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, on a copy, because vsnprintf consumes the va_list it reads;
    // the second pass writes n characters plus the terminating null.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Formatting errors and empty results both give an empty string.
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void WriteTrace(const std::string& text) {
    // Read once, at the first trace, so changing the variable later has no effect.
    static const bool toStderr = std::getenv("ZAF_TRACE") != nullptr;
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lines.push_back(text);
    // The 4001st text drops the oldest, keeping at most kMaxTraceLines.
    if (s.lines.size() > kMaxTraceLines)
        s.lines.pop_front();
    if (s.file) {
        std::fputs(text.c_str(), s.file);
        // Flushed after each text so the file holds everything traced up to a crash.
        std::fflush(s.file);
    }
    if (toStderr)
        std::fputs(text.c_str(), stderr);
}

} // namespace

void TraceDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    WriteTrace(text);
}

void TraceDebugAt(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    WriteTrace(std::string(file) + "(" + std::to_string(line) + "): " + text);
}

void SetTraceFolder(const std::string& folder) {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.folder = folder;
    s.filePath.clear();
    if (folder.empty())
        return;
    s.filePath = folder;
    if (s.filePath.back() != '/')
        s.filePath += '/';
    s.filePath += "ZafTrace.txt";
    // Append mode keeps earlier runs' traces; on failure the path is cleared so GetTraceFilePath
    // reports no file.
    s.file = std::fopen(s.filePath.c_str(), "a");
    if (!s.file)
        s.filePath.clear();
}

std::string GetTraceFilePath() {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.filePath;
}

std::vector<std::string> GetTraceLines() {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return {s.lines.begin(), s.lines.end()};
}

void ClearTraceLines() {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.lines.clear();
}

bool TraceContains(const std::string& fragment) {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const std::string& line : s.lines)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

void QvAssertFailed(const char* file, int line, const char* text) {
    g_AssertionCount.fetch_add(1, std::memory_order_relaxed);
    {
        TraceState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lastAssertion = TQvAssertion{file, line, text};
    }
    // The lock is released first because TraceDebug takes the same non-recursive mutex in
    // WriteTrace.
    TraceDebug("%s(%d): Debug assertion failed: %s\n", file, line, text);
}

std::size_t GetAssertionCount() {
    return g_AssertionCount.load(std::memory_order_relaxed);
}

TQvAssertion GetLastAssertion() {
    TraceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lastAssertion;
}
