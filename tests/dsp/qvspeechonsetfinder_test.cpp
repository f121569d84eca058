// The speech-onset finder on real words (espeak-ng, 44.1 kHz, each word's first sample at 220:
// tests/dsp/fixtures, cut from bench/onset's corpus) placed 350-1000 ms after a stimulus onset in
// pink or brown noise, in both polarities, abrupt and rising over 60 ms.

#include "dsp/qvfft.h"
#include "dsp/qvspeechonsetfinder.h"

#include "audiodata/qvwavefileiobaseext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kWordOnset = 220;
constexpr std::size_t kStimulus = 2048;

std::vector<double> ReadWord(const std::string& name) {
    CQvWaveFileIOBaseExt file;
    const std::string path = std::string(ZAF_ONSET_FIXTURES) + "/onset_" + name + ".wav";
    if (!file.OpenForReading(path) || file.GetBitsPerSample() != 16 || file.GetChannels() != 1 ||
        file.GetSamplesPerSecond() != kRate)
        return {};
    std::vector<std::int16_t> raw(static_cast<std::size_t>(file.GetFrameCount()));
    file.ReadData(raw.data(), static_cast<std::int64_t>(raw.size() * 2));
    std::vector<double> word(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        word[i] = raw[i] / 32768.0;
    return word;
}

enum class ENoise { Pink, Brown };

// Unit-RMS noise of a fixed seed: pink by Paul Kellet's economy filter, brown by a leaky sum.
std::vector<double> Noise(ENoise colour, std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> x(n);
    double b0 = 0, b1 = 0, b2 = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = white(random);
        if (colour == ENoise::Pink) {
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            x[i] = b0 + b1 + b2 + w * 0.1848;
        } else {
            sum = 0.998 * sum + w;
            x[i] = sum;
        }
    }
    double power = 0;
    for (const double v : x)
        power += v * v;
    const double scale = 1.0 / std::sqrt(power / static_cast<double>(n));
    for (double& v : x)
        v *= scale;
    return x;
}

struct TTrial {
    std::vector<double> segment;
    std::size_t truth = 0;
};

// The word at RMS 0.1 (-20 dBFS), its first sample 350 ms + 41 ms x seed after the stimulus
// onset, in noise snr dB below the word's RMS.
TTrial MakeTrial(const std::vector<double>& word, ENoise colour, double snr, bool rising,
                 unsigned seed) {
    double power = 0;
    for (std::size_t i = kWordOnset; i < word.size(); ++i)
        power += word[i] * word[i];
    const double gain = 0.1 / std::sqrt(power / static_cast<double>(word.size() - kWordOnset));
    TTrial t;
    t.truth = kStimulus + static_cast<std::size_t>((0.350 + 0.041 * seed) * kRate);
    const std::size_t offset = t.truth - kWordOnset;
    t.segment = Noise(colour, offset + word.size() + kRate / 5, seed);
    for (double& v : t.segment)
        v *= 0.1 * std::pow(10.0, -snr / 20.0);
    const auto fade = static_cast<std::size_t>(0.060 * kRate);
    for (std::size_t i = 0; i < word.size(); ++i) {
        double v = word[i] * gain;
        if (rising && i >= kWordOnset && i - kWordOnset < fade)
            v *= static_cast<double>(i - kWordOnset) / static_cast<double>(fade);
        t.segment[offset + i] += v;
    }
    return t;
}

double ErrorMs(const TQvSpeechOnset& onset, std::size_t truth) {
    return (static_cast<double>(onset.sample) - static_cast<double>(truth)) * 1000.0 / kRate;
}

std::vector<double> Inverted(std::vector<double> x) {
    for (double& v : x)
        v = -v;
    return x;
}

TEST(Fft, MatchesTheDefinitionOfTheTransform) {
    const CQvFft fft(16);
    std::vector<std::complex<double>> x(16);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = {std::sin(0.7 * static_cast<double>(n)) + 0.1 * static_cast<double>(n), 0.0};
    std::vector<std::complex<double>> expected(16);
    for (std::size_t k = 0; k < 16; ++k)
        for (std::size_t n = 0; n < 16; ++n)
            expected[k] +=
                x[n] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * n) / 16.0);
    fft.Forward(x);
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(x[k].real(), expected[k].real(), 1e-9) << k;
        EXPECT_NEAR(x[k].imag(), expected[k].imag(), 1e-9) << k;
    }
}

TEST(SpeechOnsetFinder, FindsEachWordsFirstSampleInNoiseInBothPolarities) {
    struct Case {
        const char* word;
        ENoise noise;
        double snr;
        bool rising;
        double within; // ms
    } cases[] = {
        {"house", ENoise::Pink, 30, false, 5},
        {"house", ENoise::Brown, 30, false, 5},
        {"pen", ENoise::Pink, 30, false, 5},
        {"pen", ENoise::Brown, 30, false, 5},
        {"apfel", ENoise::Pink, 30, false, 5},
        {"apfel", ENoise::Brown, 30, false, 5},
        {"zoo", ENoise::Pink, 30, false, 5},
        {"zoo", ENoise::Brown, 30, false, 5},
        // An /h/ swells over some 40 ms by itself: followed back as a soft start, it may be
        // read up to 15 ms early at 20 dB (the benchmark's /h/ words; their class still holds
        // 95 % within 10 ms).
        {"house", ENoise::Pink, 20, false, 15},
        {"pen", ENoise::Brown, 20, false, 10},
        {"apfel", ENoise::Pink, 20, false, 10},
        {"zoo", ENoise::Brown, 20, false, 10},
        {"apfel", ENoise::Pink, 30, true, 20},
        {"house", ENoise::Brown, 30, true, 20},
        {"pen", ENoise::Pink, 30, true, 20},
        // Dutch "pen": a burst, 16 ms of silence, then the vowel. A weak /v/ (a low voice),
        // flickering at the level of pink noise with each period.
        {"pen_nl", ENoise::Pink, 20, false, 10},
        {"pen_nl", ENoise::Brown, 30, true, 20},
        {"vine", ENoise::Pink, 20, false, 10},
        {"vine", ENoise::Pink, 30, false, 5},
    };
    const CQvSpeechOnsetFinder finder(kRate);
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.noise == ENoise::Pink ? " pink " : " brown ") +
                     std::to_string(static_cast<int>(c.snr)) + " dB" + (c.rising ? " rising" : ""));
        const std::vector<double> word = ReadWord(c.word);
        ASSERT_GT(word.size(), kWordOnset + 4000u);
        const TTrial t = MakeTrial(word, c.noise, c.snr, c.rising, seed++);
        const auto onset = finder.Find(t.segment, kStimulus);
        ASSERT_TRUE(onset.has_value());
        const double error = ErrorMs(*onset, t.truth);
        EXPECT_LE(std::fabs(error), c.within) << error << " ms";
        // The quality: over the noise, clearly so at 30 dB; at 20 dB a weak first sound (an
        // /h/) stands only just above it, which is what tells the checker to listen.
        EXPECT_GT(onset->levelDb, c.snr >= 30 ? 3.0 : 1.0);
        const auto inverted = finder.Find(Inverted(t.segment), kStimulus);
        ASSERT_TRUE(inverted.has_value());
        EXPECT_EQ(inverted->sample, onset->sample);
        EXPECT_EQ(inverted->levelDb, onset->levelDb);
    }
}

// A word that swells over 60 ms in pink noise 20 dB below it comes out of the noise well after
// it began; the finder follows the straight rise back to its start. Twelve placements each of a
// voiced fricative and a vowel (an /h/ or a /p/ faded in stays under the noise until its vowel).
TEST(SpeechOnsetFinder, FollowsARisingOnsetBackToWhereItBegan) {
    const CQvSpeechOnsetFinder finder(kRate);
    for (const char* name : {"zoo", "apfel"}) {
        SCOPED_TRACE(name);
        const std::vector<double> word = ReadWord(name);
        ASSERT_GT(word.size(), kWordOnset + 4000u);
        std::vector<double> errors;
        for (unsigned seed = 30; seed < 42; ++seed) {
            const TTrial t = MakeTrial(word, ENoise::Pink, 20, true, seed);
            const auto onset = finder.Find(t.segment, kStimulus);
            ASSERT_TRUE(onset.has_value());
            errors.push_back(ErrorMs(*onset, t.truth));
        }
        std::sort(errors.begin(), errors.end());
        EXPECT_LE(std::fabs(errors[errors.size() / 2]), 5.0);
        // Followed back no further than the rise itself reaches.
        EXPECT_GE(errors.front(), -5.0);
    }
}

TEST(SpeechOnsetFinder, IndependentOfTheRecordingsLevel) {
    const CQvSpeechOnsetFinder finder(kRate);
    const TTrial t = MakeTrial(ReadWord("pen"), ENoise::Pink, 30, false, 7);
    ASSERT_FALSE(t.segment.empty());
    std::vector<double> quiet = t.segment;
    for (double& v : quiet)
        v *= 0.05; // 26 dB lower, still well above the floor
    const auto loud = finder.Find(t.segment, kStimulus);
    const auto soft = finder.Find(quiet, kStimulus);
    ASSERT_TRUE(loud && soft);
    EXPECT_EQ(loud->sample, soft->sample);
}

TEST(SpeechOnsetFinder, NoOnsetInNoiseAloneOrWithoutRoomForTheNoise) {
    const CQvSpeechOnsetFinder finder(kRate);
    for (const ENoise colour : {ENoise::Pink, ENoise::Brown}) {
        std::vector<double> noise = Noise(colour, kRate * 2, 11);
        for (double& v : noise)
            v *= 0.01;
        EXPECT_FALSE(finder.Find(noise, kStimulus).has_value());
    }
    // A segment that ends before 200 ms after the stimulus onset has no noise to compare with.
    const TTrial t = MakeTrial(ReadWord("pen"), ENoise::Pink, 30, false, 3);
    EXPECT_FALSE(
        finder.Find(std::span(t.segment).first(kStimulus + kRate / 10), kStimulus).has_value());
    EXPECT_FALSE(finder.Find({}, 0).has_value());
    // Digital silence before the word: the floor keeps it from being noise of zero level. The
    // resampling that made the fixture rings (at -65 dBFS) for 2 ms before the first sample, and
    // without noise that is what begins.
    std::vector<double> clean(t.segment.size(), 0.0);
    const std::vector<double> word = ReadWord("pen");
    for (std::size_t i = 0; i < word.size(); ++i)
        clean[t.truth - kWordOnset + i] = word[i];
    const auto onset = finder.Find(clean, kStimulus);
    ASSERT_TRUE(onset.has_value());
    EXPECT_LE(std::fabs(ErrorMs(*onset, t.truth)), 2.0);
    // Nothing is heard before the first sample above the floor (-80 dBFS).
    const auto audible =
        std::find_if(clean.begin(), clean.end(), [](double v) { return std::fabs(v) > 1e-4; });
    EXPECT_GE(onset->sample, static_cast<std::size_t>(audible - clean.begin()));
}

// An answer inside the noise window (faster than 200 ms) is no word the finder can stand out
// from its noise, but it must not read outside the segment: the envelopes still cover the noise.
TEST(SpeechOnsetFinder, AnAnswerInsideTheNoiseWindowStaysInsideTheSegment) {
    const CQvSpeechOnsetFinder finder(kRate);
    std::vector<double> x(kStimulus + kRate, 0.0);
    const std::vector<double> word = ReadWord("pen");
    const std::size_t at = kStimulus + kRate * 6 / 100; // 60 ms after the stimulus onset
    for (std::size_t i = 0; i < word.size() && at + i < x.size(); ++i)
        x[at + i] = word[i];
    const auto onset = finder.Find(x, kStimulus);
    if (onset) {
        EXPECT_LT(onset->sample, x.size());
    }
}

} // namespace
