/*
 * Builds one row per trial, either from a session log or from a wave file plus a list of onsets,
 * and then finds each trial's speech onset in the first channel of the wave log behind it. Both
 * loaders fill m_Trials and then call Measure. Measure reads each trial's segment from its onset
 * up to the end that CQvRunFiles::SpanEnds gives it, passes it to the speech onset finder, and
 * stores the sample, the latency and a quality label in place. Warnings collect from loading and
 * measuring. Csv turns the trials into the output table and Write stores it.
 */
#include "onsets/qvonsetrun.h"

#include "onsets/qvrunfiles.h"

#include "dsp/qvspeechonsetfinder.h"
#include "foundation/qvfilewriting.h"
#include "presentation/qvsessioncsv.h"

#include <algorithm>
#include <numeric>

bool CQvOnsetRun::FromSessionLog(const std::string& csvPath, std::string& error) {
    CQvRunFiles run;
    if (!run.Load(csvPath, error))
        return false;
    // The warnings from Load (missing, broken or off-rate wave logs) replace any earlier list
    // rather than adding to it.
    m_Warnings = run.GetWarnings();
    const CQvCsvTable& table = run.GetTable();
    const auto trialColumn = table.Column("trial");
    const auto wordColumn = table.Column("word");
    m_Trials.clear();
    for (std::size_t r = 0; r < table.GetRowCount(); ++r) {
        TQvTrialOnset t;
        // Load has already refused a log without a trial column, so dereferencing trialColumn is
        // sound here.
        t.trial = table.Field(r, *trialColumn);
        if (wordColumn)
            t.word = table.Field(r, *wordColumn);
        t.onsetSample = run.Number(r, "onset_sample");
        t.voiceOnsetSample = run.Number(r, "voice_onset_sample");
        // Any integer in exchange_index, zero included, makes the optional true and marks the
        // trial as exchanged. An empty or non-numeric field leaves exchangeSample empty.
        if (run.Number(r, "exchange_index"))
            t.exchangeSample = run.Number(r, "trigger_sample");
        m_Trials.push_back(t);
    }
    // Must come after m_Trials is filled, since Measure reads each trial's onset and writes its
    // speech fields in place.
    Measure(run);
    // The exchange begins with the block in which the voice key fired. When the voice began in
    // that same block (a loud, abrupt start), the wave log holds none of it before the
    // recording takes over, and what is found is the exchange's first sample.
    std::string early;
    int count = 0;
    for (const TQvTrialOnset& t : m_Trials)
        if (t.exchangeSample && t.speechOnsetSample && *t.speechOnsetSample >= *t.exchangeSample) {
            // Joins the trial names with ", " so the warning reads, for example, "trials 3, 7".
            early += (early.empty() ? "" : ", ") + t.trial;
            ++count;
        }
    if (count > 0)
        m_Warnings.push_back(
            (count == 1 ? "trial " : "trials ") + early +
            ": the voice began in the block that fired the voice key, and the wave log holds "
            "the exchanged recording from that block on; their speech onset is the exchange's "
            "start, up to one block early (the session log's speech_onset_sample, taken from "
            "the microphone, is exact)");
    return true;
}

bool CQvOnsetRun::FromWave(const std::string& wavePath, const std::vector<long long>& onsets,
                           std::string& error) {
    CQvRunFiles run;
    if (!run.LoadWave(wavePath, error))
        return false;
    m_Trials.clear();
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        TQvTrialOnset t;
        // Trials are named 1, 2, 3… in the order of the onsets list, whatever their sample order.
        // They have no word or voice onset.
        t.trial = std::to_string(i + 1);
        t.onsetSample = onsets[i];
        m_Trials.push_back(t);
    }
    Measure(run);
    return true;
}

void CQvOnsetRun::Measure(CQvRunFiles& run) {
    const int rate = run.GetRate();
    std::vector<std::optional<long long>> onsets;
    for (const TQvTrialOnset& t : m_Trials)
        onsets.push_back(t.onsetSample);
    // ends[i] belongs to trial i and is empty exactly where the onset is empty, so the dereference
    // in the Read call only happens after the onset check.
    const auto ends = CQvRunFiles::SpanEnds(onsets, rate);
    // In order of onset: each log is read forward once.
    std::vector<std::size_t> order(m_Trials.size());
    std::iota(order.begin(), order.end(), 0);
    // value_or(-1) puts trials without an onset first. The stable sort keeps equal onsets in table
    // order. Going in clock order lets each reader continue from the samples it already holds
    // instead of seeking.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return m_Trials[a].onsetSample.value_or(-1) < m_Trials[b].onsetSample.value_or(-1);
    });
    const CQvSpeechOnsetFinder finder(rate);
    for (const std::size_t index : order) {
        TQvTrialOnset& t = m_Trials[index];
        if (!t.onsetSample) {
            t.quality = "no_onset";
            continue;
        }
        // Set before the log lookup so that both a missing log and a failed read leave "no_wave",
        // which GetUnheard counts.
        t.quality = "no_wave";
        CQvRunFiles::TWaveLog* log = run.LogHolding(*t.onsetSample);
        if (!log)
            continue;
        std::vector<double> segment;
        std::string error;
        // Converts clock samples into frames of this log. For example, onset 96000, span end
        // 144000 and a log starting at 48000 read frames 48000 to 96000. A span running past the
        // log's end is clipped by Read.
        if (!log->reader->Read(*t.onsetSample - log->firstSample, *ends[index] - log->firstSample,
                               segment, error)) {
            m_Warnings.push_back(error + "; the trials from " + t.trial +
                                 " on get no speech onset from it");
            // Marking the log broken makes LogHolding skip it, so every later trial in it stays
            // "no_wave". Because trials go in onset order, the warning names the first trial
            // affected.
            log->broken = true;
            continue;
        }
        // The returned sample counts from the segment's start, that is, from the trial's onset.
        const std::optional<TQvSpeechOnset> onset = finder.Find(segment, 0);
        if (!onset) {
            t.quality = "none";
            continue;
        }
        t.speechOnsetSample = *t.onsetSample + static_cast<long long>(onset->sample);
        // For example, 4800 samples at 48000 Hz give 100 ms.
        t.speechLatencyMs = static_cast<double>(onset->sample) * 1000.0 / rate;
        t.quality = CQvSessionCsv::Decibels(onset->levelDb);
    }
}

// Counts only "no_wave"; trials marked "no_onset" or "none" are not included.
int CQvOnsetRun::GetUnheard() const {
    return static_cast<int>(std::count_if(m_Trials.begin(), m_Trials.end(),
                                          [](const auto& t) { return t.quality == "no_wave"; }));
}

// The speech_level_db column carries quality, so it holds either the level text or one of the
// labels "none", "no_wave" or "no_onset". Empty optionals give empty fields.
std::string CQvOnsetRun::Csv() const {
    std::string text = "trial,word,onset_sample,voice_onset_sample,speech_onset_sample,"
                       "speech_latency_ms,speech_level_db\n";
    const auto n = [](const std::optional<long long>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    for (const TQvTrialOnset& t : m_Trials)
        text += CQvSessionCsv::Field(t.trial) + "," + CQvSessionCsv::Field(t.word) + "," +
                n(t.onsetSample) + "," + n(t.voiceOnsetSample) + "," + n(t.speechOnsetSample) +
                "," + CQvSessionCsv::Milliseconds(t.speechLatencyMs) + "," + t.quality + "\n";
    return text;
}

bool CQvOnsetRun::Write(const std::string& path, std::string& error) const {
    if (QvWriteFileWhole(path, Csv(), error))
        return true;
    // Prefixes the path to the reason QvWriteFileWhole gave.
    error = "'" + path + "' cannot be written: " + error;
    return false;
}

std::string CQvOnsetRun::OutputPathFor(const std::string& csvPath) {
    // Run_X.csv becomes Run_X_onsets.csv in the same folder.
    return CQvRunFiles::SiblingPath(csvPath, "_onsets");
}
