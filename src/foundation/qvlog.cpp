/*
 * Routes every LW and IW text through one mutex-guarded state. Each line is kept in a bounded
 * per-channel memory record, passed to the window registered for its channel, and optionally
 * echoed to the console. Loggers register in creation order: the first takes the log channel and
 * any later one the info channel, and each unregisters on Detach. A separate atomic counts red
 * info lines without taking the lock.
 */
#include "foundation/qvlog.h"

#include "foundation/qvfileloggerwindow.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace {

// Each channel keeps at most this many lines, and the oldest is dropped first.
constexpr std::size_t kMaxKeptLines = 20000;

struct LogState {
    std::mutex lock;
    CQvLoggerWindow* logWindow = nullptr;
    CQvLoggerWindow* infoWindow = nullptr;
    std::deque<TQvLogLine> logLines;
    std::deque<TQvLogLine> infoLines;
    bool echoInfo = false;
    bool echoLog = false;
    QvLoggerFactory factory;
};

// A function-local static, so the state is built on first use whatever order other statics log in.
LogState& State() {
    static LogState state;
    return state;
}

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // This first pass with a null buffer only measures. The copy is needed because one use
    // consumes a va_list. A format that yields nothing, or an encoding error, returns empty text.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    // size + 1 covers the terminator vsnprintf writes, which lands in the null slot std::string
    // keeps after its characters.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// Terminal escape codes for each colour; Default gets none.
const char* AnsiColour(EQvTextColour colour) {
    switch (colour) {
    case EQvTextColour::Blue:
        return "\033[34m";
    case EQvTextColour::Green:
        return "\033[32m";
    case EQvTextColour::Red:
        return "\033[31m";
    default:
        return "";
    }
}

} // namespace

namespace {
std::atomic<long long> g_RedInfoLines{0};
} // namespace

long long QvRedInfoLineCount() {
    return g_RedInfoLines.load(std::memory_order_acquire);
}

void QvWriteLog(EQvLogChannel channel, EQvTextColour colour, const std::string& text) {
    if (channel == EQvLogChannel::Info && colour == EQvTextColour::Red)
        g_RedInfoLines.fetch_add(1, std::memory_order_acq_rel);
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& lines = channel == EQvLogChannel::Log ? s.logLines : s.infoLines;
    lines.push_back({colour, text});
    // Pushing and then popping holds the size at kMaxKeptLines once the record is full.
    if (lines.size() > kMaxKeptLines)
        lines.pop_front();
    CQvLoggerWindow* window = channel == EQvLogChannel::Log ? s.logWindow : s.infoWindow;
    // The window is called with the lock held, which is how Detach waits for a write in progress.
    // An AppendText that wrote to the log itself would deadlock on this non-recursive mutex.
    if (window)
        window->AppendText(colour, text);
    const bool echo = channel == EQvLogChannel::Log ? s.echoLog : s.echoInfo;
    if (echo) {
        std::FILE* out = colour == EQvTextColour::Red ? stderr : stdout;
        // Whether stdout is a terminal is checked once. Colour codes are added only then, and red
        // text goes to stderr.
        static const bool tty = isatty(fileno(stdout)) != 0;
        if (tty && colour != EQvTextColour::Default)
            std::fprintf(out, "%s%s\033[0m", AnsiColour(colour), text.c_str());
        else
            std::fputs(text.c_str(), out);
        std::fflush(out);
    }
}

// Each generated function formats its arguments once and writes the text with a fixed channel and
// colour.
#define ZAF_LOG_FN(name, channel, colour)                                                          \
    void name(const char* format, ...) {                                                           \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        std::string text = FormatV(format, args);                                                  \
        va_end(args);                                                                              \
        QvWriteLog(channel, colour, text);                                                         \
    }

ZAF_LOG_FN(LW, EQvLogChannel::Log, EQvTextColour::Default)
ZAF_LOG_FN(LWB, EQvLogChannel::Log, EQvTextColour::Blue)
ZAF_LOG_FN(LWG, EQvLogChannel::Log, EQvTextColour::Green)
ZAF_LOG_FN(IW, EQvLogChannel::Info, EQvTextColour::Default)
ZAF_LOG_FN(IWB, EQvLogChannel::Info, EQvTextColour::Blue)
ZAF_LOG_FN(IWG, EQvLogChannel::Info, EQvTextColour::Green)
ZAF_LOG_FN(IWR, EQvLogChannel::Info, EQvTextColour::Red)

void LWRG(bool ok, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    QvWriteLog(EQvLogChannel::Log, ok ? EQvTextColour::Green : EQvTextColour::Red, text);
}

std::string OK(bool ok) {
    return ok ? "OK" : "FAILED";
}

std::vector<TQvLogLine> GetLogLines(EQvLogChannel channel) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto& lines = channel == EQvLogChannel::Log ? s.logLines : s.infoLines;
    // Returns a copy, so callers read it without holding the lock.
    return {lines.begin(), lines.end()};
}

void ClearLogLines() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.logLines.clear();
    s.infoLines.clear();
}

// Searches a snapshot, so lines written during the search are not seen.
bool LogContains(EQvLogChannel channel, const std::string& fragment) {
    for (const TQvLogLine& line : GetLogLines(channel))
        if (line.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

bool LogContains(EQvLogChannel channel, const std::string& fragment, EQvTextColour colour) {
    for (const TQvLogLine& line : GetLogLines(channel))
        if (line.colour == colour && line.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

void SetLogConsoleEcho(bool info, bool log) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.echoInfo = info;
    s.echoLog = log;
}

// The first registration takes the log channel. Every later one overwrites the info slot, so a
// third logger displaces the second.
EQvLogChannel RegisterLoggerWindow(CQvLoggerWindow* window) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    EQvLogChannel channel = EQvLogChannel::Log;
    if (!s.logWindow) {
        s.logWindow = window;
    } else {
        channel = EQvLogChannel::Info;
        s.infoWindow = window;
    }
    window->SetChannel(channel);
    return channel;
}

// Both slots are checked. A window held in neither changes nothing, so detaching twice does no
// harm.
void UnregisterLoggerWindow(CQvLoggerWindow* window) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.logWindow == window)
        s.logWindow = nullptr;
    if (s.infoWindow == window)
        s.infoWindow = nullptr;
}

CQvLoggerWindow::~CQvLoggerWindow() {
    Detach();
}

void CQvLoggerWindow::Detach() {
    UnregisterLoggerWindow(this);
}

void SetQvLoggerFactory(QvLoggerFactory factory) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.factory = std::move(factory);
}

std::unique_ptr<CQvLoggerWindow>
CreateQvLogger(CPoint position, CSize size, const std::string& title, ColorF background,
               CWinApp* app, CWnd* parent, const std::string& text1, const std::string& text2,
               bool flag1, bool flag2, const std::string& windowFlags) {
    // text1 goes into the folder field, so it names where the logger's file is written.
    TQvLoggerParams params{position, size,  title, background, app,        parent,
                           text1,    text2, flag1, flag2,      windowFlags};
    QvLoggerFactory factory;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        // The factory is copied under the lock and called outside it. A factory that logs or
        // creates windows therefore does not deadlock on the mutex.
        factory = s.factory;
        // The second logger is the info window: its file is told apart from the log's.
        if (s.logWindow)
            params.filePrefix = "ZafInfo_";
    }
    std::unique_ptr<CQvLoggerWindow> logger =
        factory ? factory(params) : std::make_unique<CQvFileLoggerWindow>(params);
    if (logger)
        RegisterLoggerWindow(logger.get());
    return logger;
}
