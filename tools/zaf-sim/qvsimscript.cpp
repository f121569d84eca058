#include "qvsimscript.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace {

bool ParseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool ParseDouble(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

bool CQvSimScript::Load(const std::string& path, int sampleRate, int bufferSize, int storeSize,
                        std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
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
    static const std::map<TQvSimEvent::EKind, std::size_t> argumentCounts = {
        {TQvSimEvent::Select, 1},    {TQvSimEvent::Tone, 2},     {TQvSimEvent::Beep, 1},
        {TQvSimEvent::Threshold, 1}, {TQvSimEvent::LogStart, 1},
    };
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
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;)
            parts.push_back(word);
        if (parts.empty())
            continue;
        if (parts.size() < 2)
            return fail("expected 'AT EVENT [ARGS]'");

        TQvSimEvent event;
        event.line = lineNumber;
        std::string at = parts[0];
        long long value = 0;
        if (at.size() > 2 && at.compare(at.size() - 2, 2, "ms") == 0) {
            if (!ParseInt(at.substr(0, at.size() - 2), value) || value < 0)
                return fail("bad time '" + at + "'");
            event.buffer = value * sampleRate / 1000 / bufferSize;
        } else {
            if (!ParseInt(at, value) || value < 0)
                return fail("bad buffer number '" + at + "'");
            event.buffer = value;
        }
        const auto kind = kinds.find(parts[1]);
        if (kind == kinds.end())
            return fail("unknown event '" + parts[1] + "'");
        event.kind = kind->second;
        const auto count = argumentCounts.find(event.kind);
        const std::size_t wanted = count == argumentCounts.end() ? 0 : count->second;
        if (parts.size() - 2 != wanted)
            return fail("'" + parts[1] + "' takes " + std::to_string(wanted) + " argument(s)");

        switch (event.kind) {
        case TQvSimEvent::Select:
            if (!ParseInt(parts[2], value) || value < 0 || value >= storeSize)
                return fail("recording index '" + parts[2] + "' is outside the store (0 to " +
                            std::to_string(storeSize - 1) + ")");
            event.number = static_cast<int>(value);
            break;
        case TQvSimEvent::Tone:
            if (!ParseInt(parts[2], value) || value < 0 || value > 1000000)
                return fail("bad buffer count '" + parts[2] + "'");
            event.number = static_cast<int>(value);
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
            event.file = parts[2];
            break;
        default:
            break;
        }
        m_Events.push_back(event);
    }
    std::stable_sort(
        m_Events.begin(), m_Events.end(),
        [](const TQvSimEvent& a, const TQvSimEvent& b) { return a.buffer < b.buffer; });
    return true;
}
