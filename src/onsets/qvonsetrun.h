#pragma once

#include "onsets/qvrunfiles.h"

#include <optional>
#include <string>
#include <vector>

// The speech onset of one trial as zaf-onsets reports it.
struct TQvTrialOnset {
    std::string trial;
    std::string word;
    std::optional<long long> onsetSample;
    std::optional<long long> voiceOnsetSample;
    std::optional<long long> speechOnsetSample;
    std::optional<double> speechLatencyMs;
    // Where the voice key fired, on a trial whose sound was exchanged: from there on the wave
    // log's first channel holds the recording, not the subject.
    std::optional<long long> exchangeSample;
    // The onset's level over the noise (dB), or why there is none: "none" (no speech found),
    // "no_wave" (no readable audio behind the trial), "no_onset" (the trial has no onset).
    std::string quality;
};

// The speech onsets of a run, from its session log and wave logs, or of any wave file with a
// list of stimulus onsets. Each trial's segment runs from its onset to the next trial's onset
// (at most 30 s); the speech onset is found in the first channel (the microphone).
class CQvOnsetRun {
public:
    static constexpr double kLongestSegment = CQvRunFiles::kLongestSpan;

    // A session log Run_....csv: its .ini beside it names the wave logs ([WaveLogs]: file name =
    // the sample clock at the log's first frame) and the rate ([Audio] sample_rate); they are
    // looked for in the log's folder. False (error says why) when the log or its .ini cannot be
    // read or lacks what is needed; a wave log that is missing or broken is a warning, and its
    // trials are "no_wave".
    bool FromSessionLog(const std::string& csvPath, std::string& error);
    // A wave file and the stimulus onsets in it (sample indices).
    bool FromWave(const std::string& wavePath, const std::vector<long long>& onsets,
                  std::string& error);

    const std::vector<TQvTrialOnset>& GetTrials() const { return m_Trials; }
    const std::vector<std::string>& GetWarnings() const { return m_Warnings; }
    // Trials with an onset that had no readable audio.
    int GetUnheard() const;
    std::string Csv() const;
    // Through a temporary file, so no half-written file stands under the name.
    bool Write(const std::string& path, std::string& error) const;
    // Run_<stamp>.csv -> Run_<stamp>_onsets.csv.
    static std::string OutputPathFor(const std::string& csvPath);

private:
    void Measure(CQvRunFiles& run);

    std::vector<TQvTrialOnset> m_Trials;
    std::vector<std::string> m_Warnings;
};
