/*
 * Reads a run's files: the session log table, the .ini beside it for the sample rate and the list
 * of wave logs, and one channel reader per listed log, each placed on the run's sample clock by
 * its first sample. A bad table, an unreadable .ini or a missing rate make Load fail. Trouble with
 * a single wave log only adds a warning and leaves that log without a reader. SpanEnds gives each
 * trial the limit of its read, and LogHolding finds the log whose frames contain a clock sample.
 * LoadWave sets up the same state from one wave file whose first frame is sample 0.
 */
#include "onsets/qvrunfiles.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines read cleanly. An all-blank
// line gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return text.substr(a, text.find_last_not_of(" \t\r") - a + 1);
}

// [section] -> key -> value, in the shape the program writes a run's .ini.
using TIni = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// False only when the file cannot be opened. Keys before any section header go under the empty
// section name. Pairs keep file order, and duplicate keys are kept as separate pairs.
bool ReadIni(const std::string& path, TIni& ini) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::string section;
    for (std::string line; std::getline(file, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Makes the section exist even when it has no keys.
            ini[section];
            continue;
        }
        const auto eq = line.find('=');
        // Lines without '=' are ignored. For example, " a.wav = 480 " becomes the pair ("a.wav",
        // "480").
        if (eq != std::string::npos)
            ini[section].emplace_back(Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)));
    }
    return true;
}

// The first pair with the key wins. A missing section or key gives an empty string, which Integer
// turns into empty.
std::string Lookup(const TIni& ini, const std::string& section, const std::string& key) {
    const auto s = ini.find(section);
    if (s == ini.end())
        return {};
    for (const auto& [name, value] : s->second)
        if (name == key)
            return value;
    return {};
}

// A wave log's name from the .ini is used only as a plain file name in the log's own folder.
bool PlainFileName(const std::string& name) {
    // Rejects separators, "." and "..", and embedded NULs, so joining the name to the folder
    // cannot leave that folder.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." &&
           name != ".." && name.find('\0') == std::string::npos;
}

} // namespace

// The whole text must parse: "12abc" stops early and gives empty. An empty text, a leading "+" or
// a value out of range also give empty, while a leading "-" is accepted.
std::optional<long long> CQvRunFiles::Integer(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || rest != end || text.empty())
        return std::nullopt;
    return value;
}

bool CQvRunFiles::Load(const std::string& csvPath, std::string& error) {
    // Set before any check, so GetPath holds the path even after a failed load.
    m_Path = csvPath;
    if (!m_Table.Load(csvPath, error))
        return false;
    const auto trialColumn = m_Table.Column("trial");
    const auto onsetColumn = m_Table.Column("onset_sample");
    if (!trialColumn || !onsetColumn) {
        // Names the missing column, and trial is checked first.
        error = "'" + csvPath + "' is not a session log: its header has no '" +
                (trialColumn ? "onset_sample" : "trial") + "' column";
        return false;
    }
    std::filesystem::path iniPath(csvPath);
    // Run_X.csv becomes Run_X.ini in the same folder.
    iniPath.replace_extension(".ini");
    TIni ini;
    if (!ReadIni(iniPath.string(), ini)) {
        error = "the run's '" + iniPath.string() +
                "' cannot be read: it names the run's wave logs and its sample rate";
        return false;
    }
    const auto rate = Integer(Lookup(ini, "Audio", "sample_rate"));
    // Limits the rate to 1..10,000,000, so the int cast below cannot overflow.
    if (!rate || *rate <= 0 || *rate > 10'000'000) {
        error = "'" + iniPath.string() + "' states no sample rate ([Audio] sample_rate)";
        return false;
    }
    m_Rate = static_cast<int>(*rate);
    const std::filesystem::path folder = std::filesystem::path(csvPath).parent_path();
    if (const auto section = ini.find("WaveLogs"); section != ini.end())
        for (const auto& [name, value] : section->second) {
            // Entries marked "none" are skipped without a warning.
            if (value == "none")
                continue; // a log that got no frame holds no trial
            const auto first = Integer(value);
            // A malformed entry only warns and is not added to m_WaveLogs.
            if (!PlainFileName(name) || !first || *first < 0) {
                m_Warnings.push_back("the wave log entry '" + name + "=" + value + "' in '" +
                                     iniPath.string() + "' is not a file name and a sample");
                continue;
            }
            TWaveLog log{(folder / name).string(), *first,
                         std::make_unique<CQvWaveChannelReader>()};
            std::string why;
            if (!log.reader->Open(log.path, why)) {
                m_Warnings.push_back(why + "; its trials get no speech onset");
                // The log is still stored without a reader. LogHolding skips it, so trials that
                // fall in it get no audio.
                log.reader.reset();
            } else if (log.reader->GetRate() != m_Rate) {
                m_Warnings.push_back("'" + log.path + "' runs at " +
                                     std::to_string(log.reader->GetRate()) + " Hz, the run at " +
                                     std::to_string(m_Rate) + " Hz; its trials are skipped");
                log.reader.reset();
            }
            m_WaveLogs.push_back(std::move(log));
        }
    // Entries that failed to open were still pushed, so this warns only when no entry survived the
    // name and sample check.
    if (m_WaveLogs.empty())
        m_Warnings.push_back("'" + iniPath.string() +
                             "' lists no wave log: the run was not recorded");
    return true;
}

bool CQvRunFiles::LoadWave(const std::string& wavePath, std::string& error) {
    // Starting at 0 makes clock samples equal frame indices. The rate comes from the file itself,
    // and the table stays empty.
    TWaveLog log{wavePath, 0, std::make_unique<CQvWaveChannelReader>()};
    if (!log.reader->Open(wavePath, error))
        return false;
    m_Rate = log.reader->GetRate();
    m_WaveLogs.push_back(std::move(log));
    return true;
}

std::optional<long long> CQvRunFiles::Number(std::size_t row, const std::string& column) const {
    const auto c = m_Table.Column(column);
    // An absent column gives empty, like an unparsable field.
    return c ? Integer(m_Table.Field(row, *c)) : std::nullopt;
}

std::vector<std::optional<long long>>
CQvRunFiles::SpanEnds(const std::vector<std::optional<long long>>& onsets, int rate) {
    std::vector<std::size_t> order(onsets.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting puts empty onsets first (value_or(-1)), and the loop skips them. Each filled onset
    // then looks forward for the first strictly larger one.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return onsets[a].value_or(-1) < onsets[b].value_or(-1);
    });
    // For example, 30 s at 48000 Hz gives 1,440,000 samples.
    const auto longest = static_cast<long long>(kLongestSpan * rate);
    std::vector<std::optional<long long>> ends(onsets.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& onset = onsets[order[i]];
        if (!onset)
            continue;
        long long end = *onset + longest;
        for (std::size_t j = i + 1; j < order.size(); ++j)
            if (const auto& next = onsets[order[j]]; next && *next > *onset) {
                // For example, at 48000 Hz the onsets 100, 500, 500 and 2,000,000 get ends 500,
                // 1,440,500, 1,440,500 and 3,440,000. Equal onsets skip to the next larger one and
                // share a span.
                end = std::min(end, *next);
                break;
            }
        ends[order[i]] = end;
    }
    return ends;
}

// Returns the first log in list order whose frames [firstSample, firstSample + frames) contain the
// sample, skipping logs without a reader or marked broken.
CQvRunFiles::TWaveLog* CQvRunFiles::LogHolding(long long sample) {
    for (TWaveLog& log : m_WaveLogs)
        if (log.reader && !log.broken && sample >= log.firstSample &&
            sample - log.firstSample < log.reader->GetFrames())
            return &log;
    return nullptr;
}

std::string CQvRunFiles::SiblingPath(const std::string& csvPath, const std::string& suffix) {
    const std::filesystem::path p(csvPath);
    // stem drops only the last extension, and the result always ends in ".csv".
    return (p.parent_path() / (p.stem().string() + suffix + ".csv")).string();
}
