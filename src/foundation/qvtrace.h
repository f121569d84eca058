#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program's diagnostic trace ("debugger output") and its debug assertions.
//
// Trace lines go to a trace file in the debug folder once one is set, to standard error when the
// environment variable ZAF_TRACE is set, and to a bounded in-memory record that tests read.
// A failed assertion is counted, traced, and the operation goes on with its defaults: it never
// aborts, because a lab run must not die on a diagnostic.

void TraceDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Trace with the source position in front, as "file(line): text".
void TraceDebugAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where the trace file goes; an empty folder stops writing the file.
void SetTraceFolder(const std::string& folder);
std::string GetTraceFilePath();

// The most recent trace texts, oldest first (at most a few thousand).
std::vector<std::string> GetTraceLines();
void ClearTraceLines();
// True when any recorded trace text contains the fragment.
bool TraceContains(const std::string& fragment);

struct TQvAssertion {
    std::string file;
    int line = 0;
    std::string text;
};

void QvAssertFailed(const char* file, int line, const char* text);
std::size_t GetAssertionCount();
TQvAssertion GetLastAssertion();

#define QV_ASSERT(cond)                                                                            \
    do {                                                                                           \
        if (!(cond))                                                                               \
            QvAssertFailed(__FILE__, __LINE__, #cond);                                             \
    } while (0)

#define QV_TRACE(...) TraceDebugAt(__FILE__, __LINE__, __VA_ARGS__)
