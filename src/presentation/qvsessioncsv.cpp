/*
 * Turns one trial record into a CSV line whose columns follow Header's order: optional numbers
 * become empty fields when unset, text fields are quoted only when needed, and latencies are
 * worked out from sample positions and the rate passed in.
 */
#include "presentation/qvsessioncsv.h"

#include <cstdio>
#include <vector>

namespace {

template <typename T>
std::string Number(const std::optional<T>& value) {
    // An unset value gives an empty field rather than zero, so a missing measurement stays apart
    // from a real 0.
    return value ? std::to_string(*value) : std::string();
}

} // namespace

std::optional<double> TQvSessionTrial::SpeechLatencyMs(int rate) const {
    // Difference in samples scaled to ms: onset 1000, speech at 5800, rate 48000 gives 4800 * 1000
    // / 48000 = 100 ms; a rate of zero or below returns nothing instead of dividing by it.
    if (!onsetSample || !speechOnsetSample || rate <= 0)
        return std::nullopt;
    return static_cast<double>(*speechOnsetSample - *onsetSample) * 1000.0 / rate;
}

std::optional<double> TQvSessionTrial::LatencyMs(int rate) const {
    if (!onsetSample || !voiceOnsetSample || rate <= 0)
        return std::nullopt;
    return static_cast<double>(*voiceOnsetSample - *onsetSample) * 1000.0 / rate;
}

const char* CQvSessionCsv::Header() {
    return "trial,stimulus,word,recording,recording_index,flags,prelay_ms,onset_sample,"
           "voice_onset_sample,latency_ms,trigger,trigger_sample,exchange_index,"
           "exchange_end_sample,window_open_sample,window_close_sample,record_start_sample,"
           "record_blocks,pilot_voice_sample,stream_gap,speech_onset_sample,speech_latency_ms,"
           "speech_onset_db";
}

std::string CQvSessionCsv::Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Each quote inside the quoted field is doubled: a"b becomes "a""b".
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CQvSessionCsv::Milliseconds(const std::optional<double>& ms) {
    if (!ms)
        return {};
    char text[64];
    // Fixed two decimals, so 100 is written as 100.00.
    std::snprintf(text, sizeof text, "%.2f", *ms);
    return text;
}

std::string CQvSessionCsv::Decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

std::string CQvSessionCsv::Line(const TQvSessionTrial& t, int rate) {
    const std::string latency = Milliseconds(t.LatencyMs(rate));
    // The 23 entries must stay in Header's column order; a column added to one needs the same
    // place in the other.
    const std::vector<std::string> fields = {
        std::to_string(t.trial),
        Field(t.stimulus),
        Field(t.word),
        Field(t.recording),
        std::to_string(t.recordingIndex),
        Field(t.flags),
        Number(t.prelayMs),
        Number(t.onsetSample),
        Number(t.voiceOnsetSample),
        latency,
        t.trigger,
        Number(t.triggerSample),
        Number(t.exchangeIndex),
        Number(t.exchangeEndSample),
        Number(t.windowOpenSample),
        Number(t.windowCloseSample),
        Number(t.recordStartSample),
        Number(t.recordBlocks),
        Number(t.pilotVoiceSample),
        Milliseconds(t.streamGapMs),
        Number(t.speechOnsetSample),
        Milliseconds(t.SpeechLatencyMs(rate)),
        // "none": searched, and no speech found; empty: not searched.
        t.speechLevelDb ? Decibels(*t.speechLevelDb) : (t.speechSearched ? "none" : ""),
    };
    std::string line;
    // Fields are joined by commas with none trailing, and the line ends with a bare LF.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += fields[i];
    }
    return line + "\n";
}
