#pragma once

#include "onsets/qvcsvtable.h"
#include "onsets/qvwavechannelreader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A run's files as the program leaves them in the result folder: the session log Run_....csv,
// its .ini beside it ([Audio] sample_rate; [WaveLogs]: file name = the sample clock at the log's
// first frame, "none" for a log that got no frame) and the wave logs it names, in the same
// folder. What reads a run after the session starts here.
class CQvRunFiles {
public:
    // The longest span of a trial that is read: from its onset to the next onset, at most this.
    static constexpr double kLongestSpan = 30.0;

    struct TWaveLog {
        std::string path;
        long long firstSample = 0;
        std::unique_ptr<CQvWaveChannelReader> reader; // null: not readable at the run's rate
        bool broken = false;                          // failed while reading
    };

    // False (error says why) when the log or its .ini cannot be read or lacks what is needed (a
    // trial and an onset_sample column, a sample rate). A wave log that is missing, broken or at
    // another rate is a warning, and its trials have no audio.
    bool Load(const std::string& csvPath, std::string& error);
    // Any wave file as the one log of a run on its own clock (its first frame is sample 0), with
    // no session log. False (error says why) when it cannot be read.
    bool LoadWave(const std::string& wavePath, std::string& error);

    const std::string& GetPath() const { return m_Path; }
    const CQvCsvTable& GetTable() const { return m_Table; }
    int GetRate() const { return m_Rate; }
    std::vector<TWaveLog>& GetWaveLogs() { return m_WaveLogs; }
    const std::vector<std::string>& GetWarnings() const { return m_Warnings; }
    // A row's integer column (empty when the field is empty, not a number or the column absent).
    std::optional<long long> Number(std::size_t row, const std::string& column) const;

    // The end of each onset's span: the next larger onset, at most kLongestSpan later (empty for
    // a trial without an onset).
    static std::vector<std::optional<long long>>
    SpanEnds(const std::vector<std::optional<long long>>& onsets, int rate);
    // The open wave log whose frames hold this sample of the clock, or null.
    TWaveLog* LogHolding(long long sample);
    // A whole number, or empty.
    static std::optional<long long> Integer(const std::string& text);
    // Run_<stamp>.csv -> Run_<stamp><suffix>.csv beside it.
    static std::string SiblingPath(const std::string& csvPath, const std::string& suffix);

private:
    std::string m_Path;
    CQvCsvTable m_Table;
    int m_Rate = 0;
    std::vector<TWaveLog> m_WaveLogs;
    std::vector<std::string> m_Warnings;
};
