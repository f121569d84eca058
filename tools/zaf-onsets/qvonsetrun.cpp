/*
 * Builds one row per trial and fills in where speech begins. The rows come either from a session
 * log with its .ini and wave logs, or from one wave file and a list of stimulus onsets. Both
 * loaders fill m_Trials and then call Measure. Measure reads each wave log forward in onset order,
 * gives each trial a segment that ends at the next later onset or at kLongestSegment, and lets the
 * speech onset finder set the onset, latency and quality. Warnings gather in m_Warnings, and Csv
 * and Write produce the result table.
 */
#include "qvonsetrun.h"

#include "qvcsvtable.h"
#include "qvwavechannelreader.h"

#include "dsp/qvspeechonsetfinder.h"
#include "foundation/qvfilewriting.h"
#include "presentation/qvsessioncsv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>

namespace {

// Only the whole text is accepted as a number, and an empty text gives nullopt. Negative numbers
// pass here and are checked by the callers.
std::optional<long long> Integer(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || rest != end || text.empty())
        return std::nullopt;
    return value;
}

// A text made only of blanks becomes empty, because find_first_not_of returns npos for it.
std::string Trimmed(const std::string& text) {
    const auto a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return text.substr(a, text.find_last_not_of(" \t\r") - a + 1);
}

// [section] -> key -> value, in the shape the program writes a run's .ini.
using TIni = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Lines before the first section go under the section "". Repeated keys are all kept in order, and
// a section header alone still creates the section, even if it is empty.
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
            ini[section];
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            ini[section].emplace_back(Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)));
    }
    return true;
}

// Returns the first value for the key. A missing section or key gives an empty text, the same as
// an empty value.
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
    // No slash, backslash or NUL is allowed, and "." and ".." are rejected, so joining the name
    // with the log's folder stays inside that folder.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." &&
           name != ".." && name.find('\0') == std::string::npos;
}

// Formats one number with the given printf format; the result is never longer than 63 characters.
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Needs the columns trial and onset_sample; word and voice_onset_sample are copied when present.
bool CQvOnsetRun::FromSessionLog(const std::string& csvPath, std::string& error) {
    CQvCsvTable table;
    if (!table.Load(csvPath, error))
        return false;
    const auto trialColumn = table.Column("trial");
    const auto onsetColumn = table.Column("onset_sample");
    if (!trialColumn || !onsetColumn) {
        error = "'" + csvPath + "' is not a session log: its header has no '" +
                (trialColumn ? "onset_sample" : "trial") + "' column";
        return false;
    }
    const auto wordColumn = table.Column("word");
    const auto voiceColumn = table.Column("voice_onset_sample");

    std::filesystem::path iniPath(csvPath);
    // For example, Run_x.csv gives Run_x.ini in the same folder.
    iniPath.replace_extension(".ini");
    TIni ini;
    if (!ReadIni(iniPath.string(), ini)) {
        error = "the run's '" + iniPath.string() +
                "' cannot be read: it names the run's wave logs and its sample rate";
        return false;
    }
    const auto rate = Integer(Lookup(ini, "Audio", "sample_rate"));
    if (!rate || *rate <= 0) {
        error = "'" + iniPath.string() + "' states no sample rate ([Audio] sample_rate)";
        return false;
    }
    std::vector<TLog> logs;
    const std::filesystem::path folder = std::filesystem::path(csvPath).parent_path();
    // Each entry is a file name and the sample of the run's clock at the file's first frame. For
    // example, "Run_x_1.wav=96000" places frame 0 of that file at run sample 96000.
    if (const auto section = ini.find("WaveLogs"); section != ini.end())
        for (const auto& [name, value] : section->second) {
            const auto first = Integer(value);
            if (!PlainFileName(name) || !first || *first < 0) {
                m_Warnings.push_back("the wave log entry '" + name + "=" + value + "' in '" +
                                     iniPath.string() + "' is not a file name and a sample");
                continue;
            }
            logs.push_back({(folder / name).string(), *first});
        }
    // With no log, the run still goes on, and every trial that has an onset ends up as no_wave.
    if (logs.empty())
        m_Warnings.push_back("'" + iniPath.string() +
                             "' lists no wave log: the run was not recorded");

    m_Trials.clear();
    for (std::size_t r = 0; r < table.GetRowCount(); ++r) {
        TQvTrialOnset t;
        t.trial = table.Field(r, *trialColumn);
        if (wordColumn)
            t.word = table.Field(r, *wordColumn);
        // An onset that is not a whole number becomes missing, and Measure marks that trial
        // no_onset.
        t.onsetSample = Integer(table.Field(r, *onsetColumn));
        if (voiceColumn)
            t.voiceOnsetSample = Integer(table.Field(r, *voiceColumn));
        m_Trials.push_back(t);
    }
    Measure(logs, static_cast<int>(*rate));
    return true;
}

bool CQvOnsetRun::FromWave(const std::string& wavePath, const std::vector<long long>& onsets,
                           std::string& error) {
    // The file is opened here only to fail early and to read its rate; Measure opens it again.
    CQvWaveChannelReader probe;
    if (!probe.Open(wavePath, error))
        return false;
    m_Trials.clear();
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        TQvTrialOnset t;
        t.trial = std::to_string(i + 1);
        t.onsetSample = onsets[i];
        m_Trials.push_back(t);
    }
    // One log that starts at 0, so the given onsets are frame indices of this file.
    Measure({{wavePath, 0}}, probe.GetRate());
    return true;
}

// Logs that cannot be opened, or that run at another rate than clockRate, are left out with a
// warning. For each trial, the first remaining log whose frames cover the onset gives the result.
void CQvOnsetRun::Measure(const std::vector<TLog>& logs, int clockRate) {
    struct TOpenLog {
        TLog log;
        std::unique_ptr<CQvWaveChannelReader> reader;
        bool broken = false;
    };
    std::vector<TOpenLog> open;
    for (const TLog& log : logs) {
        TOpenLog o{log, std::make_unique<CQvWaveChannelReader>()};
        std::string error;
        if (!o.reader->Open(log.path, error)) {
            m_Warnings.push_back(error + "; its trials get no speech onset");
            continue;
        }
        if (o.reader->GetRate() != clockRate)
            m_Warnings.push_back("'" + log.path + "' runs at " +
                                 std::to_string(o.reader->GetRate()) + " Hz, the run at " +
                                 std::to_string(clockRate) + " Hz; its trials are skipped");
        else
            open.push_back(std::move(o));
    }
    // In order of onset: each log is read forward once.
    std::vector<std::size_t> order(m_Trials.size());
    std::iota(order.begin(), order.end(), 0);
    // Trials without an onset sort first as -1, and equal onsets keep their order from the table.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return m_Trials[a].onsetSample.value_or(-1) < m_Trials[b].onsetSample.value_or(-1);
    });
    const CQvSpeechOnsetFinder finder(clockRate);
    // kLongestSegment is in seconds, so multiplying by the rate gives the longest segment in
    // samples.
    const auto longest = static_cast<long long>(kLongestSegment * clockRate);
    for (std::size_t i = 0; i < order.size(); ++i) {
        TQvTrialOnset& t = m_Trials[order[i]];
        if (!t.onsetSample) {
            t.quality = "no_onset";
            continue;
        }
        // The segment ends at the first later onset. Equal onsets are passed over, so a duplicate
        // onset does not make the segment empty.
        long long end = *t.onsetSample + longest;
        for (std::size_t j = i + 1; j < order.size(); ++j)
            if (const auto next = m_Trials[order[j]].onsetSample; next && *next > *t.onsetSample) {
                end = std::min(end, *next);
                break;
            }
        // The trial stays no_wave unless some log covers its onset.
        t.quality = "no_wave";
        for (TOpenLog& o : open) {
            const long long from = *t.onsetSample - o.log.firstSample;
            // A log covers the onset when the offset falls within its frames, from 0 up to
            // GetFrames.
            if (o.broken || from < 0 || from >= o.reader->GetFrames())
                continue;
            std::vector<double> segment;
            std::string error;
            // A failed read marks the log broken, so later trials skip it. This trial goes on to
            // the remaining logs.
            if (!o.reader->Read(from, end - o.log.firstSample, segment, error)) {
                m_Warnings.push_back(error + "; the trials from " + t.trial +
                                     " on get no speech onset from it");
                o.broken = true;
                continue;
            }
            const std::optional<TQvSpeechOnset> onset = finder.Find(segment, 0);
            if (!onset) {
                t.quality = "none";
                break;
            }
            // The onset found is counted from the segment start. For example, a stimulus onset of
            // 48000 and a found offset of 12000 at 48000 Hz give a speech onset of 60000 and a
            // latency of 250 ms.
            t.speechOnsetSample = *t.onsetSample + static_cast<long long>(onset->sample);
            t.speechLatencyMs = static_cast<double>(onset->sample) * 1000.0 / clockRate;
            // When speech is found, the quality column holds its level in dB with one decimal.
            t.quality = Number(onset->levelDb, "%.1f");
            break;
        }
    }
}

// Counts the trials that no log covered; main turns a count above zero into exit status 3.
int CQvOnsetRun::GetUnheard() const {
    return static_cast<int>(std::count_if(m_Trials.begin(), m_Trials.end(),
                                          [](const auto& t) { return t.quality == "no_wave"; }));
}

std::string CQvOnsetRun::Csv() const {
    std::string text = "trial,word,onset_sample,voice_onset_sample,speech_onset_sample,"
                       "speech_latency_ms,speech_level_db\n";
    // A missing value is written as an empty field.
    const auto n = [](const std::optional<long long>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    for (const TQvTrialOnset& t : m_Trials)
        text += CQvSessionCsv::Field(t.trial) + "," + CQvSessionCsv::Field(t.word) + "," +
                n(t.onsetSample) + "," + n(t.voiceOnsetSample) + "," + n(t.speechOnsetSample) +
                "," + (t.speechLatencyMs ? Number(*t.speechLatencyMs, "%.2f") : std::string()) +
                "," + t.quality + "\n";
    return text;
}

bool CQvOnsetRun::Write(const std::string& path, std::string& error) const {
    if (QvWriteFileWhole(path, Csv(), error))
        return true;
    // The reason from the writer is kept after the path.
    error = "'" + path + "' cannot be written: " + error;
    return false;
}

// For example, data/Run_x.csv gives data/Run_x_onsets.csv.
std::string CQvOnsetRun::OutputPathFor(const std::string& csvPath) {
    std::filesystem::path p(csvPath);
    const std::string stem = p.stem().string();
    return (p.parent_path() / (stem + "_onsets.csv")).string();
}
