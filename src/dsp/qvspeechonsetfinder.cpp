#include "dsp/qvspeechonsetfinder.h"

#include "dsp/qvfft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr std::array<double, CQvSpeechOnsetFinder::kBands> kBandLow = {200.0, 500.0, 1000.0, 3000.0,
                                                                       6000.0};
constexpr std::array<double, CQvSpeechOnsetFinder::kBands> kBandHigh = {500.0, 1000.0, 3000.0,
                                                                        6000.0, 10000.0};
constexpr double kFloorPower = 1e-8; // -80 dBFS
constexpr double kNoiseFrom = 0.010;
constexpr double kNoiseTo = 0.200;
constexpr double kAnchorAverage = 0.008;
constexpr double kAnchorOverNoiseDb = 10.0;
constexpr double kAnchorHold = 0.020;
constexpr double kAnchorHoldShare = 0.8;
constexpr double kWalkMarginDb = 1.0;
constexpr double kWalkAverage = 0.006;
constexpr double kWalkGap = 0.0015;
constexpr double kBurstGap = 0.040;
constexpr double kBurstHold = 0.002;
constexpr double kBurstMarginDb = 3.0;
constexpr double kEnvelope = 0.0007;
constexpr double kSpeechAhead = 0.050;
constexpr double kBelowSpeech = 1e-5; // 50 dB
constexpr double kNoiseFactor = 2.0;
constexpr double kStay = 0.003;
constexpr double kStayShare = 0.8;
constexpr double kBridge = 0.0015;
constexpr double kSoundBridge = 0.004;
constexpr double kStrongShare = 1.6; // 2 x the noise's 99.9th percentile
constexpr double kNearEnvelope = 0.005;
constexpr double kNearFactor = 1.25;
constexpr double kQualitySpan = 0.020;
constexpr double kDelayShare = 0.7;
constexpr double kRiseSpan = 0.060;
constexpr std::size_t kRiseLevels = 12;
constexpr double kRiseStep = 0.5;
constexpr double kRisePause = 0.010;
constexpr double kRiseEnvelope = 0.010;
constexpr double kRiseLag = 0.5;

std::size_t Seconds(double s, int rate) {
    return static_cast<std::size_t>(std::lround(s * rate));
}

// The q-quantile (0..1) of values; values is reordered.
double Quantile(std::vector<double>& values, double q) {
    if (values.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(std::clamp(
        q * static_cast<double>(values.size() - 1), 0.0, static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// One second-order section (direct form I), after the Audio EQ Cookbook.
struct TBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static TBiquad Make(bool highPass, double frequency, int rate) {
        const double w = 2.0 * std::numbers::pi * frequency / rate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * std::numbers::sqrt2 / 2.0);
        const double a0 = 1.0 + alpha;
        TBiquad f;
        const double k = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        f.b0 = k / a0;
        f.b1 = (highPass ? -2.0 * k : 2.0 * k) / a0;
        f.b2 = k / a0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
    // The response at w radians per sample.
    std::complex<double> Response(double w) const {
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
    double Feed(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The causal moving mean of power over length samples: it rises only once energy is there.
std::vector<double> Envelope(const std::vector<double>& power, std::size_t length) {
    std::vector<double> e(power.size());
    double running = 0.0;
    for (std::size_t i = 0; i < power.size(); ++i) {
        running += power[i];
        if (i >= length)
            running -= power[i - length];
        e[i] = std::max(running, 0.0) / static_cast<double>(length);
    }
    return e;
}

// The amplitudes at which the rise is read, in units of the noise's extreme.
double RiseLevel(std::size_t k) {
    return 1.0 + kRiseStep * static_cast<double>(k);
}

// The squared error and the slope of the best line t = a + b f(level) through the crossings.
template <typename TShape>
std::pair<double, double> Misfit(std::span<const double> crossing, TShape f) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const auto n = static_cast<double>(crossing.size());
    for (std::size_t k = 0; k < crossing.size(); ++k) {
        const double v = f(RiseLevel(k));
        sx += v;
        sy += crossing[k];
        sxx += v * v;
        sxy += v * crossing[k];
    }
    const double slope = (n * sxy - sx * sy) / std::max(n * sxx - sx * sx, 1e-12);
    const double intercept = (sy - slope * sx) / n;
    double error = 0;
    for (std::size_t k = 0; k < crossing.size(); ++k) {
        const double r = crossing[k] - intercept - slope * f(RiseLevel(k));
        error += r * r;
    }
    return {error, slope};
}

// Where a straight rise through the crossings of the levels began (the time its amplitude was
// zero), or nothing when they are too few, take no longer than the envelope, or fit an abrupt
// onset (time growing with the square of the level) better than a straight rise.
std::optional<double> RiseStart(std::span<const double> crossing, double envelopeLength) {
    if (crossing.size() < 3 || crossing.back() - crossing.front() <= envelopeLength)
        return std::nullopt;
    const auto [straightError, straightSlope] = Misfit(crossing, [](double v) { return v; });
    const auto [abruptError, abruptSlope] = Misfit(crossing, [](double v) { return v * v; });
    if (straightSlope <= 0.0 || straightError >= abruptError)
        return std::nullopt;
    std::vector<double> slopes;
    for (std::size_t a = 0; a < crossing.size(); ++a)
        for (std::size_t z = a + 1; z < crossing.size(); ++z)
            slopes.push_back((crossing[z] - crossing[a]) / (RiseLevel(z) - RiseLevel(a)));
    const double slope = Quantile(slopes, 0.5);
    std::vector<double> starts;
    for (std::size_t k = 0; k < crossing.size(); ++k)
        starts.push_back(crossing[k] - slope * RiseLevel(k));
    // The causal envelope follows a straight rise half its length late.
    return Quantile(starts, 0.5) - kRiseLag * envelopeLength;
}

} // namespace

CQvSpeechOnsetFinder::CQvSpeechOnsetFinder(int sampleRate) : m_Rate(std::max(sampleRate, 1)) {
    // About 5.8 ms, a power of two: 256 samples at 44.1 and 48 kHz, 512 at 88.2 and 96 kHz.
    const double ideal = std::log2(std::max(16.0, 0.0058 * m_Rate));
    m_Window = std::size_t{1} << static_cast<int>(std::lround(ideal));
    m_Hop = std::max<std::size_t>(1, m_Window / 16);
    m_Hann.resize(m_Window);
    for (std::size_t n = 0; n < m_Window; ++n) {
        const double s =
            std::sin(std::numbers::pi * static_cast<double>(n) / static_cast<double>(m_Window));
        m_Hann[n] = s * s;
    }
    const double nyquistBin = static_cast<double>(m_Window) / 2.0;
    for (int b = 0; b < kBands; ++b) {
        const double lo = kBandLow[b] * static_cast<double>(m_Window) / m_Rate;
        const double hi = kBandHigh[b] * static_cast<double>(m_Window) / m_Rate;
        m_BinLow[b] = static_cast<std::size_t>(std::clamp(std::ceil(lo), 1.0, nyquistBin));
        m_BinHigh[b] = static_cast<std::size_t>(std::clamp(std::floor(hi), 0.0, nyquistBin - 1));
    }
}

std::vector<CQvSpeechOnsetFinder::TBandLevels>
CQvSpeechOnsetFinder::Spectrum(std::span<const double> x, std::size_t first,
                               std::size_t frames) const {
    CQvFft fft(m_Window);
    std::vector<std::complex<double>> buffer(m_Window);
    double windowPower = 0.0;
    for (const double w : m_Hann)
        windowPower += w * w;
    // Parseval: the mean power of the windowed frame is sum |X|^2 / (N sum w^2); both halves of
    // the spectrum count.
    const double scale = 2.0 / (static_cast<double>(m_Window) * windowPower);
    std::vector<TBandLevels> levels(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t start = first + k * m_Hop;
        for (std::size_t n = 0; n < m_Window; ++n)
            buffer[n] = start + n < x.size() ? x[start + n] * m_Hann[n] : 0.0;
        fft.Forward(buffer);
        for (int b = 0; b < kBands; ++b) {
            double power = 0.0;
            for (std::size_t i = m_BinLow[b]; i <= m_BinHigh[b]; ++i)
                power += std::norm(buffer[i]);
            levels[k][b] = 10.0 * std::log10(std::max(power * scale, kFloorPower));
        }
    }
    return levels;
}

std::optional<TQvSpeechOnset> CQvSpeechOnsetFinder::Find(std::span<const double> x,
                                                         std::size_t stimulusOnset) const {
    const std::size_t noiseFrom = stimulusOnset + Seconds(kNoiseFrom, m_Rate);
    const std::size_t noiseTo = stimulusOnset + Seconds(kNoiseTo, m_Rate);
    if (noiseTo + m_Window >= x.size())
        return std::nullopt;

    // 1. Frames from the start of the noise window to the end of the segment.
    const std::size_t frames = (x.size() - noiseFrom - m_Window) / m_Hop + 1;
    const std::vector<TBandLevels> level = Spectrum(x, noiseFrom, frames);
    const auto frameStart = [&](std::size_t k) { return noiseFrom + k * m_Hop; };

    // 2. Each band's noise.
    const std::size_t noiseFrames = (noiseTo - noiseFrom - m_Window) / m_Hop + 1;
    TBandLevels median{}, high{};
    for (int b = 0; b < kBands; ++b) {
        std::vector<double> values(noiseFrames);
        for (std::size_t k = 0; k < noiseFrames; ++k)
            values[k] = level[k][b];
        median[b] = Quantile(values, 0.5);
        high[b] = Quantile(values, 0.99);
    }

    // 3. The anchor. Running sums make each 8 ms mean one subtraction.
    const std::size_t average = std::max<std::size_t>(1, Seconds(kAnchorAverage, m_Rate) / m_Hop);
    const std::size_t hold = std::max<std::size_t>(1, Seconds(kAnchorHold, m_Rate) / m_Hop);
    if (frames < average + hold)
        return std::nullopt;
    std::vector<TBandLevels> sum(frames + 1);
    for (std::size_t k = 0; k < frames; ++k)
        for (int b = 0; b < kBands; ++b)
            sum[k + 1][b] = sum[k][b] + level[k][b];
    const std::size_t smoothed = frames - average + 1;
    std::vector<char> loud(smoothed, 0);
    for (std::size_t k = 0; k < smoothed; ++k)
        for (int b = 0; b < kBands; ++b)
            if ((sum[k + average][b] - sum[k][b]) / static_cast<double>(average) >
                median[b] + kAnchorOverNoiseDb)
                loud[k] = 1;
    std::vector<std::size_t> loudCount(smoothed + 1, 0);
    for (std::size_t k = 0; k < smoothed; ++k)
        loudCount[k + 1] = loudCount[k] + static_cast<std::size_t>(loud[k]);
    std::optional<std::size_t> anchor;
    for (std::size_t k = 0; k + hold <= smoothed && !anchor; ++k)
        if (loud[k] && static_cast<double>(loudCount[k + hold] - loudCount[k]) >=
                           kAnchorHoldShare * static_cast<double>(hold))
            anchor = k;
    if (!anchor)
        return std::nullopt;

    // 4. The walk back, on levels averaged over 6 ms (centred) against the 99th percentile of
    // the same averages in the noise: an onset only a few dB over the noise still stands out
    // of the averaged noise, where single frames of it would flicker.
    const std::size_t walkHalf =
        std::max<std::size_t>(1, Seconds(kWalkAverage, m_Rate) / m_Hop / 2);
    std::vector<TBandLevels> walk(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t a = k >= walkHalf ? k - walkHalf : 0;
        const std::size_t z = std::min(frames, k + walkHalf + 1);
        for (int b = 0; b < kBands; ++b)
            walk[k][b] = (sum[z][b] - sum[a][b]) / static_cast<double>(z - a);
    }
    TBandLevels walkHigh{};
    for (int b = 0; b < kBands; ++b) {
        std::vector<double> values(noiseFrames);
        for (std::size_t k = 0; k < noiseFrames; ++k)
            values[k] = walk[k][b];
        walkHigh[b] = Quantile(values, 0.99);
    }
    const auto on = [&](std::size_t k) {
        for (int b = 0; b < kBands; ++b)
            if (walk[k][b] > walkHigh[b] + kWalkMarginDb)
                return true;
        return false;
    };
    std::size_t onset = *anchor;
    while (onset < *anchor + average && onset + 1 < frames && !on(onset))
        ++onset;
    const std::size_t sureFrame = onset;
    const std::size_t gap = std::max<std::size_t>(1, Seconds(kWalkGap, m_Rate) / m_Hop);
    const auto walkBack = [&] {
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t step = 1; step <= gap + 1 && step <= onset; ++step)
                if (on(onset - step)) {
                    onset -= step;
                    moved = true;
                    break;
                }
        }
    };
    walkBack();
    // 4b. A burst across a silence: a plosive's release or a short fricative, then a closure or
    // a stretch too weak to hear before the voicing (unaspirated stops; a soft start makes the
    // stretch longer). Within 40 ms before where the walk stopped, 2 ms where some band stands
    // 3 dB over the loudest the noise reached in the same averages is no noise, and the walk
    // goes on from there.
    TBandLevels walkTop{};
    for (int b = 0; b < kBands; ++b) {
        walkTop[b] = walk[0][b];
        for (std::size_t k = 1; k < noiseFrames; ++k)
            walkTop[b] = std::max(walkTop[b], walk[k][b]);
    }
    const auto clear = [&](std::size_t k) {
        for (int b = 0; b < kBands; ++b)
            if (walk[k][b] > walkTop[b] + kBurstMarginDb)
                return true;
        return false;
    };
    const std::size_t burstGap = Seconds(kBurstGap, m_Rate) / m_Hop;
    const std::size_t burstHold = std::max<std::size_t>(1, Seconds(kBurstHold, m_Rate) / m_Hop);
    for (bool joined = true; joined;) {
        joined = false;
        std::size_t run = 0;
        for (std::size_t k = onset; k-- > noiseFrames && onset - k <= burstGap;) {
            run = clear(k) ? run + 1 : 0;
            if (run >= burstHold) {
                onset = k;
                walkBack();
                joined = true;
                break;
            }
        }
    }
    // The averaging reaches half its span earlier than the frame itself.
    onset = onset >= walkHalf ? onset - walkHalf : 0;

    // 5. The refinement, on causal band-passed energy envelopes from the noise window on.
    const std::size_t roughStart = frameStart(onset);
    const std::size_t ahead = Seconds(kSpeechAhead, m_Rate);
    // At least past the noise window: an answer inside it (faster than 200 ms) must not cut
    // the envelopes the noise is read from.
    const std::size_t speechEnd = std::min(
        x.size(), std::max({roughStart, frameStart(sureFrame), noiseTo}) + 2 * m_Window + ahead);
    // The rise (6.) is followed further in.
    const std::size_t end = std::min(x.size(), speechEnd + Seconds(kRiseSpan, m_Rate));
    const std::size_t filterFrom = stimulusOnset;
    const std::size_t length = end - filterFrom;
    const std::size_t envelopeLength = std::max<std::size_t>(1, Seconds(kEnvelope, m_Rate));
    const std::size_t stay = std::max<std::size_t>(1, Seconds(kStay, m_Rate));
    std::array<std::vector<double>, kBands> envelope, nearEnvelope, riseEnvelope;
    const std::size_t riseLength = std::max<std::size_t>(1, Seconds(kRiseEnvelope, m_Rate));
    std::array<double, kBands> threshold{}, lowThreshold{}, noiseMean{}, nearMean{};
    std::array<bool, kBands> used{};
    std::array<std::size_t, kBands> delay{};
    const double top = 0.45 * m_Rate;
    bool anyUsed = false;
    for (int b = 0; b < kBands; ++b) {
        if (kBandLow[b] >= top)
            continue;
        std::array<TBiquad, 4> chain = {TBiquad::Make(true, kBandLow[b], m_Rate),
                                        TBiquad::Make(true, kBandLow[b], m_Rate),
                                        TBiquad::Make(false, std::min(kBandHigh[b], top), m_Rate),
                                        TBiquad::Make(false, std::min(kBandHigh[b], top), m_Rate)};
        // 70 % of the chain's group delay at the band's centre, in whole samples: each band's
        // envelope is read that much later, so a low band (whose filters are slow) is not late
        // against a high one. Not all of it: in a quiet recording energy shows well before the
        // delay has passed, and the full delay made vowels and nasals early; 60 % left liquids
        // (whose first periods are weak and low) 1 ms late in pink noise.
        const double centre =
            2.0 * std::numbers::pi * std::sqrt(kBandLow[b] * std::min(kBandHigh[b], top)) / m_Rate;
        const auto phase = [&](double w) {
            std::complex<double> h = 1.0;
            for (const TBiquad& f : chain)
                h *= f.Response(w);
            return std::arg(h);
        };
        const double step = 1e-4;
        double turn = phase(centre + step) - phase(centre - step);
        turn = std::remainder(turn, 2.0 * std::numbers::pi);
        delay[b] = static_cast<std::size_t>(
            std::lround(std::max(0.0, kDelayShare * -turn / (2.0 * step))));
        std::vector<double> power(length);
        for (std::size_t i = 0; i < length; ++i) {
            double y = x[filterFrom + i];
            for (TBiquad& f : chain)
                y = f.Feed(y);
            power[i] = y * y;
        }
        const std::size_t nearLength = std::max<std::size_t>(1, Seconds(kNearEnvelope, m_Rate));
        envelope[b] = Envelope(power, envelopeLength);
        nearEnvelope[b] = Envelope(power, nearLength);
        riseEnvelope[b] = Envelope(power, riseLength);
        const std::vector<double>& e = envelope[b];
        std::vector<double> noise(e.begin() + static_cast<std::ptrdiff_t>(noiseFrom - filterFrom),
                                  e.begin() + static_cast<std::ptrdiff_t>(noiseTo - filterFrom));
        double mean = 0.0;
        for (const double v : noise)
            mean += v;
        noiseMean[b] = std::max(mean / static_cast<double>(noise.size()), 1e-300);
        const double noiseHigh = Quantile(noise, 0.999);
        double speech = 0.0;
        const std::size_t speechFrom = roughStart - filterFrom;
        const std::size_t speechTo = speechEnd - filterFrom;
        for (std::size_t i = speechFrom; i < speechTo; ++i)
            speech += e[i];
        speech /= static_cast<double>(std::max<std::size_t>(1, speechTo - speechFrom));
        threshold[b] = std::max(kNoiseFactor * noiseHigh, kBelowSpeech * speech);
        std::vector<double> nearNoise(
            nearEnvelope[b].begin() + static_cast<std::ptrdiff_t>(noiseFrom - filterFrom),
            nearEnvelope[b].begin() + static_cast<std::ptrdiff_t>(noiseTo - filterFrom));
        double nearSum = 0.0;
        for (const double v : nearNoise)
            nearSum += v;
        nearMean[b] = std::max(nearSum / static_cast<double>(nearNoise.size()), 1e-300);
        lowThreshold[b] = std::max(kNearFactor * Quantile(nearNoise, 0.999), kBelowSpeech * speech);
        used[b] = speech > kNoiseFactor * noiseHigh;
        anyUsed = anyUsed || used[b];
    }
    if (!anyUsed)
        used.fill(true);
    std::vector<char> over(length, 0), near(length, 0), strong(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        for (int b = 0; b < kBands; ++b) {
            if (!used[b] || envelope[b].empty())
                continue;
            const std::size_t at = std::min(length - 1, i + delay[b]);
            over[i] = over[i] || envelope[b][at] > threshold[b];
            near[i] = near[i] || nearEnvelope[b][at] > lowThreshold[b];
            strong[i] = strong[i] || nearEnvelope[b][at] > kStrongShare * lowThreshold[b];
        }
    // Whether the stretch of near samples up to here reaches the strong level somewhere.
    for (std::size_t i = 0; i < length; ++i)
        strong[i] = near[i] && (strong[i] || (i > 0 && strong[i - 1]));
    std::vector<std::size_t> overCount(length + 1, 0);
    for (std::size_t i = 0; i < length; ++i)
        overCount[i + 1] = overCount[i] + static_cast<std::size_t>(over[i]);
    const std::size_t searchFrom = roughStart - filterFrom;
    // Up to where the anchor's frame surely holds speech: the refinement, stricter than the
    // walk, decides where in between the onset lies.
    const std::size_t searchTo =
        std::min(length, std::max(searchFrom + m_Window + m_Window / 2,
                                  frameStart(sureFrame) + m_Window + average * m_Hop - filterFrom));
    std::size_t sample = roughStart + m_Window / 2;
    for (std::size_t i = searchFrom; i < searchTo; ++i) {
        const std::size_t to = std::min(length, i + stay);
        if (over[i] && static_cast<double>(overCount[to] - overCount[i]) >=
                           kStayShare * static_cast<double>(to - i)) {
            // From the first sure sample back over what is still near it: the weak first
            // moments of the onset, but no noise that is not joined to it.
            // Where the walk over the frames already heard sound, longer gaps are bridged to
            // a stretch that is clearly over the noise somewhere: a weak voiced sound (/v/, /z/)
            // flickers at the noise's level with each period. A stretch that only just passes
            // is a noise peak, which the frames' windows may reach from the word.
            const std::size_t bridge = std::max<std::size_t>(1, Seconds(kBridge, m_Rate));
            const std::size_t soundBridge = std::max(bridge, Seconds(kSoundBridge, m_Rate));
            const std::size_t lowest = noiseTo - filterFrom;
            std::size_t j = i;
            for (bool moved = true; moved;) {
                moved = false;
                for (std::size_t step = 1;
                     j >= lowest + step && step <= (j - step >= searchFrom ? soundBridge : bridge);
                     ++step)
                    if (near[j - step] && (step <= bridge || strong[j - step])) {
                        j -= step;
                        moved = true;
                        break;
                    }
            }
            // The 5 ms envelope is causal: where it first holds enough energy, the onset began
            // up to one envelope's length before. For an onset of steady power P over the noise
            // N, the mean over the window reaches the threshold T after L (T - N) / P; P is read
            // one window later, when the window holds the onset only. Of the bands over the
            // threshold there, the one that asks least: a growing onset makes P too large, so
            // this never goes back further than the onset's own first power allows.
            const std::size_t nearLength = std::max<std::size_t>(1, Seconds(kNearEnvelope, m_Rate));
            double back = static_cast<double>(nearLength);
            bool steady = false;
            for (int b = 0; b < kBands; ++b) {
                if (!used[b] || nearEnvelope[b].empty())
                    continue;
                const std::size_t at = std::min(length - 1, j + delay[b]);
                if (nearEnvelope[b][at] <= lowThreshold[b])
                    continue;
                const double power =
                    nearEnvelope[b][std::min(length - 1, at + nearLength)] - nearMean[b];
                const double needed = lowThreshold[b] - nearMean[b];
                if (power <= 0.0 || needed <= 0.0)
                    continue;
                back =
                    std::min(back, static_cast<double>(nearLength) * std::min(1.0, needed / power));
                steady = true;
            }
            if (steady)
                j -= std::min(j - lowest, static_cast<std::size_t>(std::lround(back)));
            sample = filterFrom + j;
            break;
        }
    }

    // 6. The rise. An onset that swells (a soft start, a word faded in) is found where it has
    // come out of the noise, later than where it began. The excess power over the noise, on
    // 10 ms envelopes (a low voice's periods are up to 10 ms apart; a shorter envelope rises in
    // steps with them), summed over the bands in units of each band's noise (a swell raises
    // every band alike, so it is one curve), is read where it crosses amplitudes of 1, 1.5, ...
    // 6.5 times the noise's extreme (its 99.9th percentile). A straight rise of the amplitude
    // crosses them evenly spaced in time; an abrupt onset seen through the causal envelope crosses
    // them at times that grow with the square of the level (its power ramps up over one envelope's
    // length) and all within that length. Only the crossings up to the first long pause count
    // (after it comes the next sound, a vowel after a weak consonant). When they fit a straight
    // rise better than an abrupt onset, and take longer than the envelope, the line through them
    // (Theil-Sen: the median of the slopes, robust to one odd crossing) is followed back to zero
    // amplitude: where the rise began.
    {
        const auto excess = [&](std::size_t i) {
            double sum = 0.0;
            for (int b = 0; b < kBands; ++b) {
                if (!used[b] || nearEnvelope[b].empty())
                    continue;
                const std::size_t at = std::min(length - 1, i + delay[b]);
                sum += std::max(0.0, riseEnvelope[b][at] / nearMean[b] - 1.0);
            }
            return sum;
        };
        std::vector<double> noiseExcess;
        noiseExcess.reserve(noiseTo - noiseFrom);
        for (std::size_t i = noiseFrom - filterFrom; i < noiseTo - filterFrom; ++i)
            noiseExcess.push_back(excess(i));
        const double unit = std::max(Quantile(noiseExcess, 0.999), 1e-12);
        const std::size_t from = sample - filterFrom;
        const std::size_t to = std::min(length, from + Seconds(kRiseSpan, m_Rate));
        const double pause = static_cast<double>(Seconds(kRisePause, m_Rate));
        std::array<double, kRiseLevels> crossing{};
        std::size_t crossed = 0;
        for (std::size_t i = from; i < to && crossed < kRiseLevels; ++i) {
            const double e = excess(i);
            if (crossed > 0 && static_cast<double>(i) - crossing[crossed - 1] > pause)
                break;
            while (crossed < kRiseLevels && e >= unit * RiseLevel(crossed) * RiseLevel(crossed))
                crossing[crossed++] = static_cast<double>(i);
        }
        if (const auto begin =
                RiseStart(std::span(crossing).first(crossed), static_cast<double>(riseLength))) {
            const double lowest = static_cast<double>(noiseTo - filterFrom);
            if (*begin < static_cast<double>(from))
                sample =
                    filterFrom + static_cast<std::size_t>(std::max(lowest, std::round(*begin)));
        }
    }

    // Digital silence before the word (a generated or edited recording): nothing comes before
    // the first sample above the floor, however the envelopes' lag was read back.
    const double floorAmplitude = std::sqrt(kFloorPower);
    const auto audible = [&](double v) { return std::fabs(v) > floorAmplitude; };
    if (std::none_of(x.begin() + static_cast<std::ptrdiff_t>(noiseFrom),
                     x.begin() + static_cast<std::ptrdiff_t>(noiseTo), audible)) {
        const auto first =
            std::find_if(x.begin() + static_cast<std::ptrdiff_t>(noiseTo), x.end(), audible);
        const auto firstSample = static_cast<std::size_t>(first - x.begin());
        if (first != x.end() && sample < firstSample)
            sample = firstSample;
    }

    // The quality: the first 20 ms of speech over the noise, in the band where that is most.
    TQvSpeechOnset result;
    result.sample = sample;
    result.levelDb = -300.0;
    const std::size_t q0 = sample - filterFrom;
    const std::size_t q1 = std::min(length, q0 + Seconds(kQualitySpan, m_Rate));
    for (int b = 0; b < kBands; ++b) {
        if (envelope[b].empty() || q1 <= q0)
            continue;
        double mean = 0.0;
        for (std::size_t i = q0; i < q1; ++i)
            mean += envelope[b][i];
        mean /= static_cast<double>(q1 - q0);
        // Against the -80 dBFS floor at the least: digital silence before a word is no noise
        // to divide by.
        result.levelDb =
            std::max(result.levelDb, 10.0 * std::log10(std::max(mean, 1e-300) /
                                                       std::max(noiseMean[b], kFloorPower)));
    }
    return result;
}
