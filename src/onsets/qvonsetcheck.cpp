/*
 * Drives the check of one session log. Open reads the log through CQvRunFiles, builds one trial
 * per row by header name and gives each its span end. When the checked file exists, Resume lays
 * its decisions over the trials and the check moves to the first undecided one. Each decision goes
 * through Decide, which records it, advances when asked and has Save rewrite the whole checked
 * file from Csv. GetSegment reads the current trial's microphone once and keeps it until the
 * current trial changes.
 */
#include "onsets/qvonsetcheck.h"

#include "foundation/qvfilewriting.h"
#include "presentation/qvsessioncsv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// The moments a session log may name, with the label the check view draws.
const struct {
    const char* column;
    const char* label;
} kMarkColumns[] = {
    {"trigger_sample", "trigger"},         {"exchange_end_sample", "exchange end"},
    {"window_open_sample", "window open"}, {"window_close_sample", "window close"},
    {"record_start_sample", "record"},     {"pilot_voice_sample", "pilot voice"},
};

// After the session log's own columns.
constexpr const char* kCheckedColumns = "checked_onset_sample,checked_latency_ms,check,note\n";

} // namespace

std::optional<long long> TQvCheckTrial::CurrentOnset() const {
    // A trial marked as having no response shows the onset found, should it be accepted after all.
    return check.empty() || check == CQvOnsetCheck::kNoResponse ? speechOnsetSample
                                                                : checkedOnsetSample;
}

std::string TQvCheckSummary::Text() const {
    char shift[64] = "";
    // The shift appears only when some moved trial had a found onset; the plus flag keeps the
    // sign, as in +4.3 or -2.0.
    if (meanShiftMs)
        std::snprintf(shift, sizeof shift, " (mean shift %+.1f ms)", *meanShiftMs);
    // Exactly one error is singular; any other count is plural.
    return std::to_string(checked) + " of " + std::to_string(trials) +
           " checked: " + std::to_string(accepted) + " accepted, " + std::to_string(moved) +
           " moved" + shift + ", " + std::to_string(noResponse) + " no response, " +
           std::to_string(errors) + (errors == 1 ? " error" : " errors");
}

std::string CQvOnsetCheck::CheckedPathFor(const std::string& csvPath) {
    return CQvRunFiles::SiblingPath(csvPath, "_checked");
}

bool CQvOnsetCheck::Open(const std::string& csvPath, std::string& error) {
    if (!m_Run.Load(csvPath, error))
        return false;
    m_CheckedPath = CheckedPathFor(csvPath);
    const CQvCsvTable& table = m_Run.GetTable();
    // A column the header lacks reads as empty for every row, so a log without some columns still
    // loads.
    const auto column = [&](const char* name, std::size_t row) {
        const auto c = table.Column(name);
        return c ? table.Field(row, *c) : std::string();
    };
    std::vector<std::optional<long long>> onsets;
    for (std::size_t r = 0; r < table.GetRowCount(); ++r) {
        TQvCheckTrial t;
        t.trial = column("trial", r);
        t.word = column("word", r);
        t.recording = column("recording", r);
        t.onsetSample = m_Run.Number(r, "onset_sample");
        t.voiceOnsetSample = m_Run.Number(r, "voice_onset_sample");
        t.speechOnsetSample = m_Run.Number(r, "speech_onset_sample");
        t.speechQuality = column("speech_onset_db", r);
        for (const auto& [name, label] : kMarkColumns)
            if (const auto sample = m_Run.Number(r, name)) {
                std::string text = label;
                // The trigger mark takes the trigger column's value into its label, so a value of
                // voice gives voice trigger.
                if (text == "trigger" && !column("trigger", r).empty())
                    text = column("trigger", r) + " trigger";
                t.marks.push_back({text, *sample});
            }
        // Collected for every row, empty ones included, so ends[i] from SpanEnds lines up with
        // m_Trials[i].
        onsets.push_back(t.onsetSample);
        t.hasWave = t.onsetSample && m_Run.LogHolding(*t.onsetSample);
        m_Trials.push_back(std::move(t));
    }
    const auto ends = CQvRunFiles::SpanEnds(onsets, GetRate());
    for (std::size_t i = 0; i < m_Trials.size(); ++i)
        m_Trials[i].spanEnd = ends[i];
    // Set before Resume, so that without a checked file the check starts at the first trial.
    m_Current = 0;
    std::error_code ec;
    // The error_code form does not throw; when existence cannot be told, the check starts fresh.
    if (std::filesystem::exists(m_CheckedPath, ec)) {
        if (!Resume(error))
            return false;
        m_Resumed = true;
        // Stops at the first trial without a decision, or at the end when every trial is decided.
        while (m_Current < m_Trials.size() && !m_Trials[m_Current].check.empty())
            ++m_Current;
    }
    return true;
}

bool CQvOnsetCheck::Resume(std::string& error) {
    CQvCsvTable checked;
    if (!checked.Load(m_CheckedPath, error))
        return false;
    const auto trial = checked.Column("trial");
    const auto onset = checked.Column("checked_onset_sample");
    const auto check = checked.Column("check");
    const auto note = checked.Column("note");
    const std::string keep = " (move it away to start the check again)";
    if (!trial || !onset || !check || !note) {
        error = "'" + m_CheckedPath + "' is not a checked session log: its header lacks a column" +
                keep;
        return false;
    }
    // Rows are matched by position, so the counts must agree and each row's trial must match in
    // turn.
    if (checked.GetRowCount() != m_Trials.size()) {
        error = "'" + m_CheckedPath + "' holds " + std::to_string(checked.GetRowCount()) +
                " trials, the session log " + std::to_string(m_Trials.size()) + keep;
        return false;
    }
    for (std::size_t r = 0; r < m_Trials.size(); ++r) {
        TQvCheckTrial& t = m_Trials[r];
        const std::string value = checked.Field(r, *check);
        const std::string line = "'" + m_CheckedPath + "' line " + std::to_string(r + 2);
        if (checked.Field(r, *trial) != t.trial) {
            error = line + " is trial '" + checked.Field(r, *trial) + "', the session log's '" +
                    t.trial + "'" + keep;
            return false;
        }
        if (!value.empty() && value != kAccepted && value != kMoved && value != kNoResponse &&
            value != kError) {
            error = line + ": '" + value + "' is no check" + keep;
            return false;
        }
        const std::string sample = checked.Field(r, *onset);
        const auto number = CQvRunFiles::Integer(sample);
        // An empty onset passes (no response leaves it empty); only text that is not an integer
        // fails.
        if (!sample.empty() && !number) {
            error = line + ": the checked onset '" + sample + "' is not a sample" + keep;
            return false;
        }
        t.check = value;
        // An undecided row takes no onset, even if one is written there.
        t.checkedOnsetSample = value.empty() ? std::nullopt : number;
        t.note = checked.Field(r, *note);
    }
    return true;
}

const TQvCheckSegment& CQvOnsetCheck::GetSegment() {
    // m_SegmentTrial starts at the largest size_t, so the first call always reads; Move and
    // SetOnset keep the current trial, so they reuse the segment.
    if (m_SegmentTrial == m_Current)
        return m_Segment;
    m_SegmentTrial = m_Current;
    m_Segment = {};
    m_SegmentError.clear();
    if (IsAtEnd())
        return m_Segment;
    const TQvCheckTrial& t = m_Trials[m_Current];
    CQvRunFiles::TWaveLog* log = t.onsetSample ? m_Run.LogHolding(*t.onsetSample) : nullptr;
    if (!log)
        return m_Segment;
    // Starts kLeadMs before the onset but never before the log's first sample: at 48 kHz an onset
    // at 100000 gives 95200.
    const long long from = std::max(log->firstSample, *t.onsetSample - Samples(kLeadMs));
    // Offsets into the log are counted from its first sample, and the read ends at the span end.
    if (!log->reader->Read(from - log->firstSample, *t.spanEnd - log->firstSample,
                           m_Segment.samples, m_SegmentError)) {
        // On a failed read the segment stays empty, and its reason stays in m_SegmentError until
        // the trial changes.
        m_Segment.samples.clear();
        return m_Segment;
    }
    m_Segment.firstSample = from;
    return m_Segment;
}

long long CQvOnsetCheck::Samples(double ms) const {
    return std::llround(ms * GetRate() / 1000.0);
}

std::optional<long long> CQvOnsetCheck::MoveBase(const TQvCheckTrial& t) const {
    if (const auto current = t.CurrentOnset())
        return current;
    if (t.voiceOnsetSample)
        return t.voiceOnsetSample;
    return t.onsetSample;
}

bool CQvOnsetCheck::Accept(const std::string& note, std::string& error) {
    if (IsAtEnd())
        return false;
    const TQvCheckTrial& t = m_Trials[m_Current];
    const auto onset = t.CurrentOnset();
    if (!onset) {
        error = "no onset to accept: click where the word begins, or N for no response";
        return false;
    }
    // The optionals compare by value: an onset still equal to the one found counts as accepted,
    // any other as moved.
    return Decide(onset == t.speechOnsetSample ? kAccepted : kMoved, onset, note, true, error);
}

bool CQvOnsetCheck::Move(long long samples, const std::string& note, std::string& error) {
    if (IsAtEnd())
        return false;
    const auto base = MoveBase(m_Trials[m_Current]);
    if (!base) {
        error = "this trial has no onset to move";
        return false;
    }
    // From a base of 120000, a move of -480 asks for 119520, which SetOnset then clamps.
    return SetOnset(*base + samples, note, error);
}

bool CQvOnsetCheck::SetOnset(long long sample, const std::string& note, std::string& error) {
    if (IsAtEnd())
        return false;
    const TQvCheckTrial& t = m_Trials[m_Current];
    if (!t.onsetSample || !t.spanEnd) {
        error = "this trial has no stimulus onset: only N or E apply";
        return false;
    }
    // Kept between kLeadMs before the stimulus onset and the sample before the span end: at 48
    // kHz, with onset 100000 and span end 160000, a click at 90000 becomes 95200.
    sample = std::clamp(sample, *t.onsetSample - Samples(kLeadMs), *t.spanEnd - 1);
    // next is false: the trial stays current, so further moves and clicks refine the same onset.
    return Decide(sample == t.speechOnsetSample ? kAccepted : kMoved, sample, note, false, error);
}

bool CQvOnsetCheck::NoResponse(const std::string& note, std::string& error) {
    // The onset is dropped, so Csv writes no checked onset or latency for this trial.
    return !IsAtEnd() && Decide(kNoResponse, std::nullopt, note, true, error);
}

bool CQvOnsetCheck::MarkError(const std::string& note, std::string& error) {
    if (IsAtEnd())
        return false;
    return Decide(kError, m_Trials[m_Current].CurrentOnset(), note, true, error);
}

void CQvOnsetCheck::Back() {
    if (m_Current > 0)
        --m_Current;
}

bool CQvOnsetCheck::Decide(const std::string& check, std::optional<long long> onset,
                           const std::string& note, bool next, std::string& error) {
    TQvCheckTrial& t = m_Trials[m_Current];
    // Recorded and advanced before saving, so a failed write still keeps the decision and the
    // advance; Csv rebuilds every row, so the next save carries it.
    t.check = check;
    t.checkedOnsetSample = onset;
    t.note = note;
    if (next)
        ++m_Current;
    return Save(error);
}

bool CQvOnsetCheck::Save(std::string& error) {
    if (QvWriteFileWhole(m_CheckedPath, Csv(), error))
        return true;
    error = "'" + m_CheckedPath + "' cannot be written: " + error +
            " (the decisions are kept and written with the next one)";
    return false;
}

std::string CQvOnsetCheck::Csv() const {
    const CQvCsvTable& table = m_Run.GetTable();
    const std::vector<std::string>& header = table.GetHeader();
    std::string text;
    // The session log's header in its own order, then the four checked columns after it.
    for (const std::string& name : header)
        text += CQvSessionCsv::Field(name) + ",";
    text += kCheckedColumns;
    for (std::size_t r = 0; r < m_Trials.size(); ++r) {
        const TQvCheckTrial& t = m_Trials[r];
        // Each row gets exactly as many fields as the header: a short row is padded with empty
        // fields, and fields past the header are dropped.
        for (std::size_t c = 0; c < header.size(); ++c)
            text += CQvSessionCsv::Field(table.Field(r, c)) + ",";
        if (t.checkedOnsetSample)
            text += std::to_string(*t.checkedOnsetSample);
        text += ",";
        // Latency from the stimulus onset: 24000 samples after it at 48000 Hz gives 500 ms; empty
        // unless both onsets exist.
        if (t.checkedOnsetSample && t.onsetSample)
            text += CQvSessionCsv::Milliseconds(
                static_cast<double>(*t.checkedOnsetSample - *t.onsetSample) * 1000.0 / GetRate());
        // The check goes out unquoted; its four values and the empty one hold no comma or quote.
        text += "," + t.check + "," + CQvSessionCsv::Field(t.note) + "\n";
    }
    return text;
}

TQvCheckSummary CQvOnsetCheck::Summary() const {
    TQvCheckSummary s;
    s.trials = static_cast<int>(m_Trials.size());
    double shift = 0.0;
    int shifted = 0;
    for (const TQvCheckTrial& t : m_Trials) {
        if (t.check.empty())
            continue;
        ++s.checked;
        if (t.check == kAccepted) {
            ++s.accepted;
        } else if (t.check == kMoved) {
            ++s.moved;
            // A moved trial without a found onset counts as moved but adds nothing to the mean
            // shift.
            if (t.speechOnsetSample && t.checkedOnsetSample) {
                shift += static_cast<double>(*t.checkedOnsetSample - *t.speechOnsetSample);
                ++shifted;
            }
        } else if (t.check == kNoResponse) {
            ++s.noResponse;
        } else if (t.check == kError) {
            ++s.errors;
        }
    }
    if (shifted > 0)
        s.meanShiftMs = shift / shifted * 1000.0 / GetRate();
    return s;
}
