#pragma once

#include "onsets/qvrunfiles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A moment of a trial that the session log names, drawn for the person checking it.
struct TQvCheckMark {
    std::string label; // "voice trigger", "exchange end", ...
    long long sample = 0;
};

// One trial of a run as a person checks its speech onset.
struct TQvCheckTrial {
    std::string trial;
    std::string word;
    std::string recording;
    std::optional<long long> onsetSample;       // the stimulus onset
    std::optional<long long> voiceOnsetSample;  // the live voice key
    std::optional<long long> speechOnsetSample; // the speech onset found after the run
    std::string speechQuality;                  // speech_onset_db: its level over the noise
    std::vector<TQvCheckMark> marks;            // trigger, exchange, window, capture
    // The end of the trial's span (the next onset, at most 30 s on); empty without an onset.
    std::optional<long long> spanEnd;
    // A readable wave log holds the trial's onset.
    bool hasWave = false;

    // The decision: "" (not checked yet), kAccepted, kMoved, kNoResponse or kError.
    std::string check;
    std::optional<long long> checkedOnsetSample;
    std::string note;

    // Where the onset stands now: the checked one once there is a decision (but no response),
    // else the one found.
    std::optional<long long> CurrentOnset() const;
};

// The microphone of one trial: from shortly before its stimulus onset to the next onset.
struct TQvCheckSegment {
    long long firstSample = 0; // sample clock of samples[0]
    std::vector<double> samples;
};

struct TQvCheckSummary {
    int trials = 0;
    int checked = 0;
    int accepted = 0;
    int moved = 0;
    int noResponse = 0;
    int errors = 0;
    // The mean of checked minus found onset over the moved trials that had one found (ms).
    std::optional<double> meanShiftMs;

    // "12 of 20 checked: 9 accepted, 2 moved (mean shift +4.3 ms), 1 no response, 0 errors".
    std::string Text() const;
};

// A person's check of every trial's speech onset after a session. It opens a session log with
// its wave logs and goes through the trials one by one: each can be accepted (the onset stands),
// moved (to the sample), marked as having no response or as an error, each with an optional
// note. Every decision is written at once, whole, to Run_<stamp>_checked.csv beside the log: the
// log's own columns unchanged and then checked_onset_sample, checked_latency_ms, check and note.
// Opening a log whose checked file exists goes on where the check stopped.
class CQvOnsetCheck {
public:
    static constexpr const char* kAccepted = "accepted";
    static constexpr const char* kMoved = "moved";
    static constexpr const char* kNoResponse = "no_response";
    static constexpr const char* kError = "error";
    // How much of the microphone before the stimulus onset a segment shows.
    static constexpr double kLeadMs = 100.0;

    // False (error says why) when the log, its .ini or an existing checked file cannot be read
    // or does not fit; a missing wave log is a warning, and its trials are marked as such.
    bool Open(const std::string& csvPath, std::string& error);

    const std::string& GetLogPath() const { return m_Run.GetPath(); }
    const std::string& GetCheckedPath() const { return m_CheckedPath; }
    int GetRate() const { return m_Run.GetRate(); }
    const std::vector<std::string>& GetWarnings() const { return m_Run.GetWarnings(); }
    // The checked file existed and its decisions were taken over.
    bool WasResumed() const { return m_Resumed; }

    std::size_t GetTrialCount() const { return m_Trials.size(); }
    const TQvCheckTrial& GetTrial(std::size_t index) const { return m_Trials[index]; }
    // The trial being checked; GetTrialCount() once the last one is decided.
    std::size_t GetCurrent() const { return m_Current; }
    bool IsAtEnd() const { return m_Current >= m_Trials.size(); }
    // The current trial's microphone (no samples at the end, or when no wave log holds it).
    const TQvCheckSegment& GetSegment();
    // A read of the segment that failed (a wave log broken past its header), or empty.
    const std::string& GetSegmentError() const { return m_SegmentError; }

    // The decisions, on the current trial. Each is written to the checked file before it
    // returns; false with the reason when that failed (the decision stays, and goes into the
    // file with the next one) or when it cannot be made (nothing to accept or move).
    // Accept: the current onset stands ("accepted", or "moved" when it was moved); then the next.
    bool Accept(const std::string& note, std::string& error);
    // Moves the onset by samples (from where it stands, else from the voice key, else from the
    // stimulus onset), kept inside the trial's span; the trial stays current.
    bool Move(long long samples, const std::string& note, std::string& error);
    // Sets the onset to this sample of the clock (a click on the waveform).
    bool SetOnset(long long sample, const std::string& note, std::string& error);
    // No response / an error (a wrong word, a noise), then the next trial. An error keeps the
    // onset as it stands, for a latency of the wrong answer.
    bool NoResponse(const std::string& note, std::string& error);
    bool MarkError(const std::string& note, std::string& error);
    // Back to the trial before (nothing changes).
    void Back();
    // ms at the run's rate, to the nearest sample.
    long long Samples(double ms) const;

    TQvCheckSummary Summary() const;
    // The checked file's text as it is written.
    std::string Csv() const;
    // Run_<stamp>.csv -> Run_<stamp>_checked.csv.
    static std::string CheckedPathFor(const std::string& csvPath);

private:
    bool Resume(std::string& error);
    bool Decide(const std::string& check, std::optional<long long> onset, const std::string& note,
                bool next, std::string& error);
    bool Save(std::string& error);
    // The onset a move starts from.
    std::optional<long long> MoveBase(const TQvCheckTrial& trial) const;

    CQvRunFiles m_Run;
    std::string m_CheckedPath;
    std::vector<TQvCheckTrial> m_Trials;
    std::size_t m_Current = 0;
    bool m_Resumed = false;
    TQvCheckSegment m_Segment;
    std::size_t m_SegmentTrial = static_cast<std::size_t>(-1);
    std::string m_SegmentError;
};
