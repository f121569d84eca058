// The speech-onset benchmark: the live voice key and the speech-onset finder on a labelled corpus
// (bench/onset/makecorpus.sh), by initial phoneme class, in pink and brown noise at 30 and 20 dB
// below the word's RMS, with abrupt and 60 ms rising onsets, in both polarities. The true onset
// of every word is known by construction. Prints one table per condition and every target the
// finder misses. Usage: bench_onset CORPUS_FOLDER [--dump FILE.tsv] [--only TEXT] [--condition
// TEXT]
// (--only: the words whose file name contains TEXT, e.g. "_vd_fricative_"; --condition: the
// conditions whose name contains TEXT, e.g. "pink 20" or "gradual")
#include "dsp/qvspeechonsetfinder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// kBlock is the live key's block of 64 samples, 1.45 ms at 44100 Hz, so its onset is only found to
// the nearest block start.
constexpr int kRate = 44100;
constexpr int kBlock = 64;
// The live key: a block whose positive peak, as the driver's 32-bit sample divided by 65536, is
// over the threshold setting times 100 (SoundTrigThreshold1, default 5).
constexpr int kDefaultThreshold = 5;
// Every word is scaled to this RMS, and the noise level of a condition is set relative to it.
constexpr double kWordRms = 0.1;               // -20 dBFS
// 4416 samples, about 100.1 ms; both detectors start searching here, and all latencies are counted
// from here.
constexpr std::size_t kStimulus = 69 * kBlock; // about 100 ms of noise before the stimulus onset
// 60 ms, 2646 samples at 44100 Hz: the length of the linear rise in the gradual conditions.
constexpr double kFade = 0.060;

// One row of corpus.tsv with the word's samples; truth is the onset's sample index inside samples.
struct TWord {
    std::string file, language, kind, word, voice;
    int rate = 0;
    std::size_t id =
        0; // the number in the file name: the same latency and noise whatever is left out
    std::size_t truth = 0;
    std::vector<float> samples;
};

struct TCondition {
    std::string noise;
    int snr;
    bool gradual;
};

struct TResult {
    std::optional<double> errorMs;
};

// Reads the file as raw native floats; a trailing partial float is dropped, and a missing file
// gives an empty vector, which the size checks of the callers reject.
std::vector<float> ReadRaw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> data;
    if (!file)
        return data;
    file.seekg(0, std::ios::end);
    const auto bytes = static_cast<std::size_t>(file.tellg());
    file.seekg(0);
    data.resize(bytes / sizeof(float));
    file.read(reinterpret_cast<char*>(data.data()),
              static_cast<std::streamsize>(data.size() * sizeof(float)));
    return data;
}

// Scales each sample by 2^31 and clamps it to 32-bit range, then returns the start of the first
// whole block whose largest sample over 65536 exceeds 500, i.e. above 32768000, about 0.0153 of
// full scale. Only positive peaks count, so inverting the signal can move the result. A final
// partial block is never examined.
std::optional<std::size_t> LiveKey(const std::vector<double>& x, std::size_t from) {
    for (std::size_t start = from; start + kBlock <= x.size(); start += kBlock) {
        long long peak = -2147483647;
        for (std::size_t i = start; i < start + kBlock; ++i) {
            const double v =
                std::clamp(std::round(x[i] * 2147483648.0), -2147483648.0, 2147483647.0);
            peak = std::max(peak, static_cast<long long>(v));
        }
        if (static_cast<double>(peak) / 65536.0 > kDefaultThreshold * 100.0)
            return start;
    }
    return std::nullopt;
}

// within5 to early become percentages of n in Summarise; none counts targets with no detection.
struct TStats {
    int n = 0, none = 0;
    double median = 0, medianAbs = 0, within5 = 0, within10 = 0, within20 = 0, early = 0, p90 = 0;
};

TStats Summarise(const std::vector<std::optional<double>>& errors) {
    TStats s;
    s.n = static_cast<int>(errors.size());
    std::vector<double> e, a;
    for (const auto& v : errors) {
        if (!v) {
            ++s.none;
            // A missed detection enters the absolute errors as 1e9, so it sorts last and raises
            // the |error| quantiles, and Ms prints it as "-".
            a.push_back(1e9);
            continue;
        }
        e.push_back(*v);
        a.push_back(std::fabs(*v));
        s.within5 += std::fabs(*v) <= 5.0;
        s.within10 += std::fabs(*v) <= 10.0;
        s.within20 += std::fabs(*v) <= 20.0;
        s.early += *v < -20.0;
    }
    // Nearest rank by rounding: with 10 values, q = 0.9 takes index round(8.1 + 0.5) = 8, and q =
    // 0.5 takes index 5, the upper of the two middle values.
    const auto quantile = [](std::vector<double> v, double q) -> double {
        if (v.empty())
            return NAN;
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
    };
    s.median = quantile(e, 0.5);
    s.medianAbs = quantile(a, 0.5);
    s.p90 = quantile(a, 0.9);
    // Divided by n including the misses, so each missed target lowers every within percentage.
    if (s.n > 0)
        for (double* p : {&s.within5, &s.within10, &s.within20, &s.early})
            *p *= 100.0 / s.n;
    return s;
}

// NaN (no values) and the 1e9 miss marker both print as a dash.
std::string Ms(double v) {
    char t[32];
    if (std::isnan(v) || v > 1e8)
        return "   -";
    std::snprintf(t, sizeof t, "%+6.1f", v);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_onset CORPUS_FOLDER [--dump FILE.tsv] [--only TEXT] "
                             "[--condition TEXT]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string dumpPath, only, conditionFilter;
    // Options are read as flag-value pairs; a flag in last position, with no value after it, is
    // ignored.
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--dump")
            dumpPath = argv[i + 1];
        if (std::string(argv[i]) == "--only")
            only = argv[i + 1];
        if (std::string(argv[i]) == "--condition")
            conditionFilter = argv[i + 1];
    }

    std::ifstream list(folder + "/corpus.tsv");
    if (!list) {
        std::fprintf(stderr, "bench_onset: %s/corpus.tsv is missing; run makecorpus.sh first\n",
                     folder.c_str());
        return 1;
    }
    std::vector<TWord> words;
    for (std::string line; std::getline(list, line);) {
        std::istringstream in(line);
        TWord w;
        std::string rate, truth;
        std::getline(in, w.file, '\t');
        std::getline(in, w.language, '\t');
        std::getline(in, w.kind, '\t');
        std::getline(in, w.word, '\t');
        std::getline(in, w.voice, '\t');
        std::getline(in, rate, '\t');
        std::getline(in, truth, '\t');
        // stoi and stoul throw on a malformed column, which ends the program.
        w.rate = std::stoi(rate);
        w.truth = std::stoul(truth);
        // The digits after the first '/' give the id; stoul stops at the first non-digit, so a
        // file named "x/17_..." gives 17.
        w.id = std::stoul(w.file.substr(w.file.find('/') + 1));
        // Filtered words are skipped before their samples are read.
        if (!only.empty() && w.file.find(only) == std::string::npos)
            continue;
        w.samples = ReadRaw(folder + "/" + w.file);
        // A word must contain its own onset sample; otherwise the whole run stops.
        if (w.samples.size() <= w.truth) {
            std::fprintf(stderr, "bench_onset: %s is broken\n", w.file.c_str());
            return 1;
        }
        words.push_back(std::move(w));
    }
    std::map<std::string, std::vector<float>> noises;
    std::map<std::string, double> noiseRms;
    for (const char* colour : {"pink", "brown"}) {
        noises[colour] = ReadRaw(folder + "/" + colour + ".f32");
        double sum = 0;
        for (const float v : noises[colour])
            sum += static_cast<double>(v) * v;
        // At least ten seconds of noise are required, because every segment takes a stretch of
        // noise longer than itself.
        if (noises[colour].size() < static_cast<std::size_t>(10 * kRate)) {
            std::fprintf(stderr, "bench_onset: %s.f32 is missing or short\n", colour);
            return 1;
        }
        noiseRms[colour] = std::sqrt(sum / static_cast<double>(noises[colour].size()));
    }

    const std::vector<std::string> classes = {"vl_fricative", "vd_fricative", "vl_plosive",
                                              "vd_plosive",   "nasal",        "liquid_glide",
                                              "vowel"};
    // Eight conditions, abrupt before gradual, 30 before 20 dB, pink before brown; the index c
    // also seeds where the noise stretch starts.
    std::vector<TCondition> conditions;
    for (const bool gradual : {false, true})
        for (const int snr : {30, 20})
            for (const char* noise : {"pink", "brown"})
                conditions.push_back({noise, snr, gradual});

    std::ofstream dump;
    if (!dumpPath.empty())
        dump.open(dumpPath);
    if (dump)
        dump << "condition\tfile\tclass\tword\tkey_ms\tkey_inverted_ms\tonset_ms\tonset_"
                "inverted_ms\tlevel_db\n";

    const CQvSpeechOnsetFinder finder(kRate);
    std::vector<std::string> failures;
    int differing = 0, compared = 0;
    double findSeconds = 0.0, segmentSeconds = 0.0;
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const TCondition& cond = conditions[c];
        const std::string name = cond.noise + " " + std::to_string(cond.snr) + " dB " +
                                 (cond.gradual ? "gradual" : "abrupt");
        // An empty filter matches every name, since find of an empty string returns 0.
        if (name.find(conditionFilter) == std::string::npos)
            continue;
        std::map<std::string, std::vector<std::optional<double>>> key, keyInv, est;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const TWord& w = words[i];
            double energy = 0;
            // last is the final sample above 1e-4, so the RMS is taken over onset to last and
            // trailing silence does not lower it.
            std::size_t last = w.truth;
            for (std::size_t k = w.truth; k < w.samples.size(); ++k) {
                energy += static_cast<double>(w.samples[k]) * w.samples[k];
                if (std::fabs(w.samples[k]) > 1e-4f)
                    last = k;
            }
            const double wordScale =
                kWordRms / std::sqrt(energy / static_cast<double>(last - w.truth + 1));
            // 400 to 899 ms, fixed by id alone, so it stays the same in every condition and under
            // every filter: id 1 gives (7919 mod 500) = 419, 0.819 s, 36117 samples.
            const std::size_t latency = static_cast<std::size_t>(
                (0.4 + 0.001 * static_cast<double>((w.id * 7919) % 500)) * kRate);
            const std::size_t truth = kStimulus + latency;
            // The word is shifted so its onset lands on truth; 0.3 s (13230 samples) of noise
            // follows its end.
            const std::size_t offset = truth - w.truth;
            const std::size_t total = offset + w.samples.size() + kRate * 3 / 10;
            const std::vector<float>& noise = noises[cond.noise];
            // A start derived from the word id and the condition index, so each word and condition
            // usually takes a different stretch of the noise file.
            const std::size_t noiseStart =
                (w.id * 104729 + c * 15485863) % (noise.size() - total - 1);
            // Gives noise an RMS of kWordRms · 10^(-snr/20): 0.00316 at 30 dB and 0.01 at 20 dB.
            const double noiseScale =
                kWordRms * std::pow(10.0, -cond.snr / 20.0) / noiseRms[cond.noise];
            std::vector<double> x(total), inverted(total);
            for (std::size_t k = 0; k < total; ++k)
                x[k] = noise[noiseStart + k] * noiseScale;
            const auto fade = static_cast<std::size_t>(kFade * kRate);
            for (std::size_t k = 0; k < w.samples.size(); ++k) {
                double v = w.samples[k] * wordScale;
                // The gradual rise goes from 0 at the onset to full level 2646 samples later;
                // samples before the onset stay unscaled.
                if (cond.gradual && k >= w.truth && k - w.truth < fade)
                    v *= static_cast<double>(k - w.truth) / static_cast<double>(fade);
                x[offset + k] += v;
            }
            // The inverted copy tests whether a result depends on polarity; the report requires
            // the finder to give the same result on both copies.
            for (std::size_t k = 0; k < total; ++k)
                inverted[k] = -x[k];
            const auto error = [&](std::optional<std::size_t> at) -> std::optional<double> {
                if (!at)
                    return std::nullopt;
                // Positive means late: a detection 64 samples after truth gives +1.45 ms.
                return (static_cast<double>(*at) - static_cast<double>(truth)) * 1000.0 / kRate;
            };
            const auto k1 = error(LiveKey(x, kStimulus));
            const auto k2 = error(LiveKey(inverted, kStimulus));
            // Only the two Find calls are timed; segmentSeconds adds the length of both polarities
            // for the per-second figure.
            const auto started = std::chrono::steady_clock::now();
            const auto f1 = finder.Find(x, kStimulus);
            const auto f2 = finder.Find(inverted, kStimulus);
            findSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            segmentSeconds += 2.0 * static_cast<double>(total) / kRate;
            const auto e1 = error(f1 ? std::optional<std::size_t>(f1->sample) : std::nullopt);
            const auto e2 = error(f2 ? std::optional<std::size_t>(f2->sample) : std::nullopt);
            ++compared;
            // Compares the optional errors exactly, so both missing counts as equal and one
            // missing counts as differing.
            if (e1 != e2)
                ++differing;
            key[w.kind].push_back(k1);
            keyInv[w.kind].push_back(k2);
            // The finder's statistics pool both polarities, so their n is twice the word count;
            // the live key keeps each polarity apart.
            est[w.kind].push_back(e1);
            est[w.kind].push_back(e2);
            for (auto* all : {&key, &keyInv}) {
                (*all)["all"].push_back(all == &key ? k1 : k2);
            }
            est["all"].push_back(e1);
            est["all"].push_back(e2);
            if (dump) {
                const auto f = [](const std::optional<double>& v) {
                    return v ? std::to_string(*v) : std::string("none");
                };
                dump << name << '\t' << w.file << '\t' << w.kind << '\t' << w.word << '\t' << f(k1)
                     << '\t' << f(k2) << '\t' << f(e1) << '\t' << f(e2) << '\t'
                     << (f1 ? std::to_string(f1->levelDb) : std::string("none")) << '\n';
            }
        }

        std::printf("\n== %s (%zu words x 2 polarities)\n", name.c_str(), words.size());
        std::printf("%-13s| live key +      | live key -      | speech onset (both polarities)\n",
                    "class");
        std::printf("%-13s|  med  <10ms erly|  med  <10ms erly|  med  |med| <5ms <10ms <20ms "
                    "erly none  p90|e| targets\n",
                    "");
        // Only class medians feed the spread, not the "all" row; if every class is filtered out,
        // highest - lowest is negative and the spread passes.
        double lowest = 1e9, highest = -1e9;
        std::vector<std::string> rows = classes;
        rows.push_back("all");
        for (const std::string& kind : rows) {
            const TStats a = Summarise(key[kind]);
            const TStats b = Summarise(keyInv[kind]);
            const TStats s = Summarise(est[kind]);
            if (s.n == 0)
                continue; // a class left out by --only
            // Every target of this condition, each checked for the class on its own: the row
            // says PASS or names the targets it misses.
            std::string missed;
            if (kind != "all") {
                lowest = std::min(lowest, s.median);
                highest = std::max(highest, s.median);
                // Each failed target adds its tag to this row's MISS text and a full line to the
                // final list.
                const auto check = [&](bool ok, const char* tag, const char* what, double value) {
                    if (ok)
                        return;
                    missed += missed.empty() ? "MISS " : ",";
                    missed += tag;
                    char t[200];
                    std::snprintf(t, sizeof t, "%-22s %-13s %-26s %.1f", name.c_str(), kind.c_str(),
                                  what, value);
                    failures.push_back(t);
                };
                // Only the speech-onset statistics are judged; the live-key columns are printed
                // for comparison. Abrupt onsets at 30 dB have the tightest targets, gradual onsets
                // the loosest.
                if (cond.gradual) {
                    check(s.medianAbs <= 5.0, "|med|", "median |error| <= 5 ms", s.medianAbs);
                    check(s.within10 >= 80.0, "<10ms", ">= 80 % within 10 ms", s.within10);
                    check(s.within20 >= 95.0, "<20ms", ">= 95 % within 20 ms", s.within20);
                } else if (cond.snr == 30) {
                    check(s.medianAbs <= 1.0, "|med|", "median |error| <= 1 ms", s.medianAbs);
                    check(s.within5 >= 97.0, "<5ms", ">= 97 % within 5 ms", s.within5);
                    check(s.within20 >= 100.0, "<20ms", "100 % within 20 ms", s.within20);
                    check(s.early <= 0.0, "erly", "none > 20 ms early (%)", s.early);
                } else {
                    check(s.medianAbs <= 2.0, "|med|", "median |error| <= 2 ms", s.medianAbs);
                    check(s.within10 >= 95.0, "<10ms", ">= 95 % within 10 ms", s.within10);
                    check(s.early <= 1.0, "erly", "<= 1 % early", s.early);
                }
                if (missed.empty())
                    missed = "PASS";
            }
            std::printf(
                "%-13s|%s %5.1f %4.1f|%s %5.1f %4.1f|%s %s %5.1f %5.1f %5.1f %4.1f %4d %s  %s\n",
                kind.c_str(), Ms(a.median).c_str(), a.within10, a.early, Ms(b.median).c_str(),
                b.within10, b.early, Ms(s.median).c_str(), Ms(s.medianAbs).c_str(), s.within5,
                s.within10, s.within20, s.early, s.none, Ms(s.p90).c_str(), missed.c_str());
        }
        const double spread = highest - lowest;
        const bool spreadOk = spread <= (cond.gradual ? 5.0 : 2.0);
        std::printf("spread of the class medians: %.2f ms (target <= %d ms): %s\n", spread,
                    cond.gradual ? 5 : 2, spreadOk ? "PASS" : "MISS");
        if (!spreadOk)
            failures.push_back(name + ": spread of class medians " + std::to_string(spread));
    }
    // compared counts segments over all conditions run, each segment being one word in one
    // condition.
    std::printf("\nspeech onset identical on inverted polarity: %d of %d segments: %s\n",
                compared - differing, compared, differing ? "MISS" : "PASS");
    if (differing)
        failures.push_back("inverted polarity differs");
    // Each trial is one Find call, so the time is divided by twice the number of segments.
    if (compared > 0)
        std::printf("speech onset finder: %.1f ms per trial (%.2f s of recording), %.1f ms per "
                    "second of recording\n",
                    1000.0 * findSeconds / (2.0 * compared), segmentSeconds / (2.0 * compared),
                    1000.0 * findSeconds / segmentSeconds);
    std::printf("\n%zu targets missed%s\n", failures.size(), failures.empty() ? "" : ":");
    for (const std::string& f : failures)
        std::printf("  %s\n", f.c_str());
    // Returns 0 even when targets are missed; the outcome appears only in the printed report.
    return 0;
}
