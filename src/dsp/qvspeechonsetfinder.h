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
//    1/16 of a window, power in five bands: 0.2-0.5, 0.5-1, 1-3, 3-6 and 6-10 kHz, in dB with a
//    floor at -80 dBFS. Onsets differ by class in where their energy lies: voicing and nasals
//    below 1 kHz, vowels up to 3 kHz, /s/ and /f/ above, /h/ and /θ/ spread thin over all of
//    them. One broadband level (what a threshold key sees) lets the low-frequency noise of a
//    room hide the weak onsets; per band, each onset meets only the noise in its own band. The
//    lowest band is split because a voiced fricative's first energy (/v/, /z/) is a narrow
//    band of voicing that pink noise covers in a wide band. Below 200 Hz lie hum, handling
//    and breath noise, not the start of a word.
// 2. The noise of each band from 10 to 200 ms after the stimulus onset (median, 99th
//    percentile): nobody answers that fast, and the stimulus onset's own click is over by then.
// 3. An anchor: the first frame where some band, averaged over the next 8 ms, is 10 dB over its
//    noise median, and some band stays so for 80 % of the next 20 ms. A short noise burst (a
//    click, a chair) is not 20 ms of sound; speech is. The anchor is in the word, not at its
//    start.
// 4. A walk back from the anchor while any band, averaged over 6 ms, is over the 99th
//    percentile of the same averages in the noise (plus 1 dB), bridging gaps up to 1.5 ms: a
//    plosive's burst, closure and aspiration, or a fricative that flickers at the noise level,
//    belong to the same onset, and averaging lets an onset a few dB over the noise stand out.
//    Where it stops is the onset to a window (a few ms), maybe early by a noise peak joined
//    to it. A burst across a silence is joined too: within 40 ms before where the walk stopped,
//    2 ms where some band stands 3 dB over the loudest the noise reached in the same averages
//    (a plosive's release before the closure of an unaspirated stop, or a short fricative),
//    and the walk goes on from there.
// 5. A refinement to the sample, on causal band-pass filters (4th order; causal so that no energy
//    is smeared to before it happens) and causal energy envelopes. From the walk's frame to the
//    anchor's, the first sample where a band's 0.7 ms envelope is over max(2 x the noise's 99.9th
//    percentile, 50 dB below the next 50 ms of speech) for 80 % of the next 3 ms is surely speech;
//    from there the onset is walked back, bridging 1.5 ms (4 ms after the frame walk's end, where
//    sound was already heard, to a stretch that is somewhere over 2 x that percentile: a weak
//    /v/ flickers with each period), over samples where a band's 5 ms envelope is over 1.25 x its own noise's 99.9th percentile: the weak first moments of the
//    word, but no noise that is not joined to it (at 1 x, noise just before the word, over the
//    level that 190 ms of noise reached once, was joined to it in about one word in thirty and put
//    the onset 5-8 ms early). This walk may go back past the frame walk's end (to the end of the
//    noise window): a filtered band sees a weak /v/ under pink noise that one bin of the short
//    spectrum does not. The 5 ms envelope is causal, so where it first crosses, the onset began L
//    (T - N) / P earlier (L its length, T the threshold, N the noise's mean, P the onset's power
//    over the noise, read one envelope later): that is taken back, by the band that asks least. The
//    50 dB term keeps a very clean recording from reporting the first bit of dither as speech. Each
//    band is read 70 % of its filters' group delay later: the slow filters of the lowest bands
//    would otherwise put voiced onsets about 1 ms late against fricatives.
// 6. The rise: an onset that swells (a soft start) comes out of the noise well after it
//    began. The excess power over the noise (10 ms envelopes), summed over the bands in units
//    of each band's noise, is read where it crosses amplitudes of 1, 1.5, ... 6.5 times its own extreme in the
//    noise, up to the first 10 ms without a crossing. When these crossings take longer than
//    the envelope and lie on a straight line (amplitude rising linearly) better than on the
//    curve an abrupt onset makes through the causal envelope (time growing with the square of
//    the amplitude), the line (Theil-Sen) is followed back to zero amplitude. A weak first
//    sound followed by a loud vowel gives a pause or a jump, and is left where it was found.
// No onset (nullopt) when the segment is too short for a noise estimate (it must reach 200 ms
// after the stimulus onset) or nothing rises above the noise as speech does.
//
// What it costs: about 10 ms of one core per second of recording (an FFT of 256 points every 16
// samples; bench/onset prints it); it allocates, so never on the audio driver's thread.
class CQvSpeechOnsetFinder {
public:
    explicit CQvSpeechOnsetFinder(int sampleRate);

    // segment: the microphone from the stimulus onset (or before it) to the next trial's onset;
    // stimulusOnset: the index of the stimulus onset in segment. The onset returned is an index
    // into segment, after the stimulus onset.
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
