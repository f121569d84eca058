#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Where speech begins in one trial's microphone recording, to the sample.
struct TQvSpeechOnset {
    // Index into the segment given to Find.
    std::size_t sample = 0;
    // How far the first 20 ms of speech stand above the noise before it, in dB, in the band
    // where they stand highest: the quality of the estimate (below about 10 dB a listener
    // should check the trial).
    double levelDb = 0.0;
};

// Finds the speech onset in a trial's recording: a segment of mono samples (-1..1) that contains
// the stimulus onset and, at least 200 ms later, the spoken response. It does not depend on the
// live voice key's threshold, on the recording's level or on the signal's polarity (everything
// it looks at is energy), and it is fitted to the background of each trial on its own.
//
// The method, and why each step:
// 1. A short-time spectrum: Hann windows of about 5.8 ms (256 samples at 44.1 or 48 kHz) every
//    1/16 of a window, power in four bands: 0.2-1, 1-3, 3-6 and 6-10 kHz, in dB with a floor at
//    -80 dBFS. Speech onsets differ by class in where their energy lies: voiced onsets and
//    vowels below 3 kHz, /s/ and /f/ above, /h/ and /θ/ spread thin over all of them. One
//    broadband level (what a threshold key sees) lets the low-frequency noise of a room hide
//    the weak high-frequency onsets; per band, each onset is compared only with the noise in
//    its own band.
// 2. The noise of each band from 10 to 200 ms after the stimulus onset (median, and 99th
//    percentile of the frames): nobody answers that fast, and the stimulus onset's own click is
//    over by then. This makes the method independent of level and threshold settings.
// 3. An anchor: the first frame where some band, averaged over the next 8 ms, is 10 dB over its
//    noise median, and where some band stays so for 80 % of the next 20 ms. A short noise burst
//    (a cough of the room, a click) is not 20 ms of sound; speech is. The anchor is surely in
//    the word, not at its start.
// 4. A walk back from the anchor while any band is over its noise's 99th percentile (plus a
//    margin), bridging gaps up to 1.5 ms: a plosive's burst, its closure and its aspiration, or a
//    fricative that flickers at the noise level, belong to the same onset. The walk stops where
//    no band has been on for 1.5 ms: the frame-level onset, good to a window (5.8 ms).
// 5. A refinement to the sample: each band's signal (causal band-pass filters, so no energy is
//    smeared before it happens) as a 0.7 ms energy envelope, against a threshold of
//    max(2 x the noise's 99.9th percentile, 50 dB below the next 50 ms of speech) in that band;
//    the onset is the first sample, within the window of the frame-level onset, from which a
//    band stays over its threshold for most of the next 2 ms. The second term keeps a very
//    clean recording from reporting the first bit of dither as speech.
// No onset (nullopt) when the segment is too short for a noise estimate or nothing rises above
// the noise like speech does.
class CQvSpeechOnsetFinder {
public:
    explicit CQvSpeechOnsetFinder(int sampleRate);

    // segment: the recording from at least 10 ms before... no: from the stimulus onset or before
    // it to the next trial's onset; stimulusOnset: the index of the stimulus onset in it.
    std::optional<TQvSpeechOnset> Find(std::span<const double> segment,
                                       std::size_t stimulusOnset) const;

    int GetSampleRate() const { return m_Rate; }
    std::size_t GetWindow() const { return m_Window; }
    std::size_t GetHop() const { return m_Hop; }

    static constexpr int kBands = 5;

private:
    using TBandLevels = std::array<double, kBands>;
    std::vector<TBandLevels> Spectrum(std::span<const double> x, std::size_t first,
                                      std::size_t frames) const;

    int m_Rate;
    std::size_t m_Window;
    std::size_t m_Hop;
    std::vector<double> m_Hann;
    std::array<std::size_t, kBands> m_BinLow{};
    std::array<std::size_t, kBands> m_BinHigh{};
};
