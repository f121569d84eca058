#pragma once

#include "foundation/qvloggerwindow.h"

#include <string>
#include <vector>

// The write functions of the log window (LW...) and of the info window (IW...). The text is
// appended as given: callers end their lines with "\n". Formats follow printf.

void LW(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LWB(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LWG(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Green when ok is true, else red; pair it with OK(ok) for the result of a driver call.
void LWRG(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));

void IW(const char* format, ...) __attribute__((format(printf, 1, 2)));
void IWB(const char* format, ...) __attribute__((format(printf, 1, 2)));
void IWG(const char* format, ...) __attribute__((format(printf, 1, 2)));
void IWR(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The status word printed after a driver call: "OK" or "FAILED".
std::string OK(bool ok);

void QvWriteLog(EQvLogChannel channel, EQvTextColour colour, const std::string& text);
// Red lines written to the info window since the program started (a run's checks compare two
// readings).
long long QvRedInfoLineCount();

// Every text written, kept in memory (bounded) so tests and tools can read it back.
struct TQvLogLine {
    EQvTextColour colour;
    std::string text;
};
std::vector<TQvLogLine> GetLogLines(EQvLogChannel channel);
void ClearLogLines();
// True when a recorded text of the channel contains the fragment (and has the colour, if given).
bool LogContains(EQvLogChannel channel, const std::string& fragment);
bool LogContains(EQvLogChannel channel, const std::string& fragment, EQvTextColour colour);

// Command-line tools echo the info window (and optionally the log window) to standard output.
void SetLogConsoleEcho(bool info, bool log);

// Registration of the windows behind the channels (used by CQvLoggerWindow itself).
EQvLogChannel RegisterLoggerWindow(CQvLoggerWindow* window);
void UnregisterLoggerWindow(CQvLoggerWindow* window);
