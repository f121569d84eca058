/*
 * Turns the text of a control script into a list of timed events. Load reads the file whole and
 * hands it to Parse. Parse strips comments, splits each line into words, turns the time into a
 * buffer index with ParseTime, looks up the event name and checks its argument count and values.
 * At the end it orders the events by buffer. EventName maps a kind back to the same word Parse
 * accepts. Parsing stops at the first bad line, with a message that carries the script name and
 * line number.
 */
#include "qvsimscript.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Accepts only a string that from_chars consumes entirely, so "12x", " 12", "+12" and the empty
// string fail; a value too large for long long fails through the error code.
bool ParseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Same whole-string rule for a decimal number; the empty string fails.
bool ParseDouble(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// A time "AT" of the script: whole buffers ("12"), milliseconds ("2500ms", "2.5ms") or seconds
// ("2.5s"), turned into the buffer that holds it. The range is checked on the digits, before any
// arithmetic, so that no product can overflow.
bool ParseTime(const std::string& at, int sampleRate, int bufferSize, long long& buffer,
               std::string& why) {
    // The buffer count that 24 hours fills: at 48000 Hz with 64-sample buffers, 86400 * 48000 / 64
    // = 64,800,000. The product is formed in long long because kMaxSeconds is long long.
    const long long maxBuffers = CQvSimScript::kMaxSeconds * sampleRate / bufferSize;
    // "ms" is tested first so its final 's' is not read as seconds. A bare "ms" is then read as
    // seconds of "m" and is rejected by the digit check. A bare "s" takes the buffer-number path
    // and fails there.
    const bool ms = at.size() > 2 && at.compare(at.size() - 2, 2, "ms") == 0;
    const bool s = !ms && at.size() > 1 && at.back() == 's';
    if (!ms && !s) {
        long long value = 0;
        if (!ParseInt(at, value) || value < 0) {
            why = "bad buffer number '" + at + "'";
            return false;
        }
        if (value > maxBuffers) {
            why = "buffer " + at + " lies beyond 24 hours (" + std::to_string(maxBuffers) +
                  " buffers)";
            return false;
        }
        buffer = value;
        return true;
    }
    const std::string number = at.substr(0, at.size() - (ms ? 2 : 1));
    const std::size_t dot = number.find('.');
    const std::string whole = number.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
    const auto digits = [](const std::string& text) {
        return text.find_first_not_of("0123456789") == std::string::npos;
    };
    // Only plain digits with at most one dot get through: ".5s" (empty whole), "2.s" (empty
    // fraction), "1.2.3s" (a dot in the fraction) and any sign all fail here.
    if (whole.empty() || !digits(whole) || !digits(fraction) ||
        (dot != std::string::npos && fraction.empty())) {
        why = "bad time '" + at + "' (a whole or decimal number, then ms or s)";
        return false;
    }
    const long long unitsPerSecond = ms ? 1000 : 1;
    const long long limit = CQvSimScript::kMaxSeconds * unitsPerSecond;
    // Leading zeros are not counted, so "0000002s" is not taken for a long number; an all-zero
    // whole gives npos, clamped to the size, which means zero significant digits.
    const std::size_t firstDigit = std::min(whole.find_first_not_of('0'), whole.size());
    long long value = 0;
    if (whole.size() - firstDigit > 12 || !ParseInt(whole, value) || value > limit) {
        why = "time '" + at + "' lies beyond 24 hours (" + std::to_string(limit) +
              (ms ? "ms" : "s") + ")";
        return false;
    }
    // Six decimals bound scale at 10^6, so numerator stays below 86,400,000 * 10^6 + 10^6 even for
    // milliseconds, well inside long long.
    if (fraction.size() > 6) {
        why = "time '" + at + "' has more than 6 decimals";
        return false;
    }
    // value.fraction units = numerator / 10^decimals units; all factors are in range now.
    long long scale = 1;
    long long numerator = value;
    for (const char digit : fraction) {
        scale *= 10;
        numerator = numerator * 10 + (digit - '0');
    }
    // The division is done once on exact integers and truncates, which rounds down. At 48000 Hz
    // with 64-sample buffers, "250ms" gives 250 * 48000 / (1 * 1000 * 64) = 187.5, so buffer 187.
    // "2.5s" gives 25 * 48000 / (10 * 1 * 64) = 1875. __int128 holds the numerator times any int
    // rate.
    const __int128 samples = static_cast<__int128>(numerator) * sampleRate;
    const __int128 perBuffer = static_cast<__int128>(scale) * unitsPerSecond * bufferSize;
    buffer = static_cast<long long>(samples / perBuffer);
    return true;
}

} // namespace

// Returns "?" only for a value outside the listed enumerators.
const char* CQvSimScript::EventName(TQvSimEvent::EKind kind) {
    switch (kind) {
    case TQvSimEvent::Arm:
        return "arm";
    case TQvSimEvent::Manual:
        return "manual";
    case TQvSimEvent::WindowOpen:
        return "window-open";
    case TQvSimEvent::WindowClose:
        return "window-close";
    case TQvSimEvent::RecordOn:
        return "record-on";
    case TQvSimEvent::RecordOff:
        return "record-off";
    case TQvSimEvent::Select:
        return "select";
    case TQvSimEvent::Playback:
        return "playback";
    case TQvSimEvent::Tone:
        return "tone";
    case TQvSimEvent::Tone200:
        return "tone200";
    case TQvSimEvent::Tone800:
        return "tone800";
    case TQvSimEvent::Beep:
        return "beep";
    case TQvSimEvent::Threshold:
        return "threshold";
    case TQvSimEvent::LogStart:
        return "log-start";
    case TQvSimEvent::LogStop:
        return "log-stop";
    }
    return "?";
}

bool CQvSimScript::Load(const std::string& path, int sampleRate, int bufferSize, int storeSize,
                        std::string& error) {
    // With an error_code, is_regular_file does not throw; a missing path, a directory or a failed
    // status check all give "no such file".
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return false;
    }
    // Binary mode keeps the '\r' of CRLF lines; the word split in Parse treats it as whitespace,
    // so such scripts parse the same.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The path doubles as the name in error messages.
    return Parse(text.str(), path, sampleRate, bufferSize, storeSize, error);
}

bool CQvSimScript::Parse(const std::string& text, const std::string& name, int sampleRate,
                         int bufferSize, int storeSize, std::string& error) {
    static const std::map<std::string, TQvSimEvent::EKind> kinds = {
        {"arm", TQvSimEvent::Arm},
        {"manual", TQvSimEvent::Manual},
        {"window-open", TQvSimEvent::WindowOpen},
        {"window-close", TQvSimEvent::WindowClose},
        {"record-on", TQvSimEvent::RecordOn},
        {"record-off", TQvSimEvent::RecordOff},
        {"select", TQvSimEvent::Select},
        {"playback", TQvSimEvent::Playback},
        {"tone", TQvSimEvent::Tone},
        {"tone200", TQvSimEvent::Tone200},
        {"tone800", TQvSimEvent::Tone800},
        {"beep", TQvSimEvent::Beep},
        {"threshold", TQvSimEvent::Threshold},
        {"log-start", TQvSimEvent::LogStart},
        {"log-stop", TQvSimEvent::LogStop},
    };
    // Kinds absent from this map take no arguments; these counts decide which parts[] entries the
    // switch below may read.
    static const std::map<TQvSimEvent::EKind, std::size_t> argumentCounts = {
        {TQvSimEvent::Select, 1},    {TQvSimEvent::Tone, 2},     {TQvSimEvent::Beep, 1},
        {TQvSimEvent::Threshold, 1}, {TQvSimEvent::LogStart, 1},
    };
    // Earlier results are discarded; on a failing line the events accepted before it stay in
    // m_Events.
    m_Events.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    const auto fail = [&](const std::string& why) {
        error = name + ":" + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // A '#' anywhere on the line, even inside a word, cuts off the rest.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;)
            parts.push_back(word);
        if (parts.empty())
            continue;
        // Blank and comment-only lines were skipped above, so every remaining line must give at
        // least a time and an event name.
        if (parts.size() < 2)
            return fail("expected 'AT EVENT [ARGS]'");

        TQvSimEvent event;
        event.line = lineNumber;
        std::string why;
        if (!ParseTime(parts[0], sampleRate, bufferSize, event.buffer, why))
            return fail(why);
        long long value = 0;
        const auto kind = kinds.find(parts[1]);
        if (kind == kinds.end())
            return fail("unknown event '" + parts[1] + "'");
        event.kind = kind->second;
        const auto count = argumentCounts.find(event.kind);
        const std::size_t wanted = count == argumentCounts.end() ? 0 : count->second;
        // parts holds at least two entries here, so the subtraction cannot wrap.
        if (parts.size() - 2 != wanted)
            return fail("'" + parts[1] + "' takes " + std::to_string(wanted) + " argument(s)");

        switch (event.kind) {
        case TQvSimEvent::Select:
            // With a storeSize of zero or less no index passes, and the message then shows the
            // range as "0 to -1".
            if (!ParseInt(parts[2], value) || value < 0 || value >= storeSize)
                return fail("recording index '" + parts[2] + "' is outside the store (0 to " +
                            std::to_string(storeSize - 1) + ")");
            event.number = static_cast<int>(value);
            break;
        case TQvSimEvent::Tone:
            // The 1,000,000 cap keeps the count within int for the cast below.
            if (!ParseInt(parts[2], value) || value < 0 || value > 1000000)
                return fail("bad buffer count '" + parts[2] + "'");
            event.number = static_cast<int>(value);
            // Written as a negated comparison so that a NaN frequency fails as well.
            if (!ParseDouble(parts[3], event.frequency) || !(event.frequency > 0.0))
                return fail("bad frequency '" + parts[3] + "'");
            break;
        case TQvSimEvent::Beep:
            if (!ParseInt(parts[2], value) || value < 0 || value > 1000000)
                return fail("bad buffer count '" + parts[2] + "'");
            event.number = static_cast<int>(value);
            break;
        case TQvSimEvent::Threshold:
            if (!ParseInt(parts[2], value) || value < 1 || value > 4)
                return fail("threshold must be 1 to 4, not '" + parts[2] + "'");
            event.number = static_cast<int>(value);
            break;
        case TQvSimEvent::LogStart:
            // The file name is kept exactly as written, with no check.
            event.file = parts[2];
            break;
        default:
            break;
        }
        m_Events.push_back(event);
    }
    // Lines may be written in any time order. stable_sort orders them by buffer, and events of the
    // same buffer keep their file order, so "10 beep 5" written after "10 arm" still follows it.
    std::stable_sort(
        m_Events.begin(), m_Events.end(),
        [](const TQvSimEvent& a, const TQvSimEvent& b) { return a.buffer < b.buffer; });
    return true;
}
