/*
 * Builds the pilot subject's answer for each trial row: a delay in samples derived from the row's
 * latency in milliseconds, and the sound it says into the microphone. Build takes a row's sound
 * from its stimulus definition's sound path, read through ReadVoice and cached by path. A row with
 * no readable sound gets the voice file when one is given, else the synthetic sound of
 * BuiltInVoice. Reading the voice file comes first, so an unreadable one stops Build before any
 * row is made.
 */
#include "app/qvpilotvoices.h"

#include "audiodata/qvbuffer.h"
#include "audiodata/qvwavefileioext.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kFundamental = 150.0;
constexpr int kHarmonics = 10;
constexpr double kSeconds = 0.25;
constexpr double kRampSeconds = 0.005;
// 10^(-12/20) is about 0.251, so the peak is about 8231 of 32767.
const double kPeak = std::pow(10.0, -12.0 / 20.0) * 32767.0; // -12 dBFS in 16-bit units
} // namespace

std::vector<int> CQvPilotVoices::BuiltInVoice(int rate) {
    // At 48000 Hz this gives n = 12000 samples and ramp = 240; the max keeps ramp at least 1 at
    // very low rates, so the envelope never divides by zero.
    const int n = static_cast<int>(std::lround(kSeconds * rate));
    const int ramp = std::max(1, static_cast<int>(std::lround(kRampSeconds * rate)));
    std::vector<double> wave(static_cast<std::size_t>(n));
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        // A falling spectrum, as a voiced sound has.
        for (int k = 1; k <= kHarmonics; ++k)
            v += std::sin(2.0 * kPi * kFundamental * k * i / rate) / k;
        wave[static_cast<std::size_t>(i)] = v;
        // The largest magnitude of the sum, used below to scale the wave so its peak lands at
        // kPeak however the harmonics happen to add up.
        peak = std::max(peak, std::abs(v));
    }
    std::vector<int> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A linear rise and fall: 0 at the first and last sample, 0.5 at i = 120 with a ramp of
        // 240, and 1 across the middle.
        const double envelope =
            std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(n - 1 - i) / ramp});
        const double value = wave[static_cast<std::size_t>(i)] / peak * kPeak * envelope;
        // Multiplying by 65536 puts the 16-bit value in the upper half of a 32-bit microphone
        // sample.
        samples[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(value)) * 65536;
    }
    return samples;
}

bool CQvPilotVoices::ReadVoice(const std::string& path, std::vector<int>& samples) {
    std::error_code ec;
    // A missing path or a directory fails here, before the wave reader is tried.
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    CQvWaveFileIOExt reader;
    CQvBuffer<int> buffer;
    if (!reader.ReadWaveFile(path, 1, 1) || !reader.GetWavefileBufferCopyInt(buffer))
        return false;
    samples.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    // A file that reads but holds no samples also counts as a failure.
    return !samples.empty();
}

bool CQvPilotVoices::Build(const CQvZafTestDefinition& trials,
                           const std::vector<double>& latenciesMs, const std::string& voiceFile,
                           int rate, std::vector<CQvPilotSubject::TResponse>& responses,
                           std::string& error) {
    // When the voice file cannot be read, Build returns before responses is cleared, so the
    // caller's vector is left as it was.
    std::vector<int> fallback;
    if (!voiceFile.empty()) {
        if (!ReadVoice(voiceFile, fallback)) {
            error = "the voice file '" + voiceFile + "' cannot be read as a wave file";
            return false;
        }
    } else {
        fallback = BuiltInVoice(rate);
    }
    std::map<std::string, std::vector<int>> sounds;
    responses.clear();
    responses.resize(static_cast<std::size_t>(trials.GetRowCount()));
    for (int i = 0; i < trials.GetRowCount(); ++i) {
        CQvPilotSubject::TResponse& response = responses[static_cast<std::size_t>(i)];
        // Rows past the end of latenciesMs answer with no delay.
        const double ms = i < static_cast<int>(latenciesMs.size())
                              ? latenciesMs[static_cast<std::size_t>(i)]
                              : 0.0;
        // The latency in samples: 600 ms at 48000 Hz gives 28800.
        response.latency = std::llround(ms * rate / 1000.0);
        const CQvStimulusRow& row = trials.GetRow(i);
        const std::string sound = row.m_pStimulus ? trials.GetSoundPath(*row.m_pStimulus) : "";
        if (!sound.empty()) {
            // A stimulus's sound is read once, however many rows show the stimulus.
            auto [read, isNew] = sounds.try_emplace(sound);
            // A failed read leaves an empty entry in the cache, so the error is logged once per
            // path and every row with that sound takes the fallback below.
            if (isNew && !ReadVoice(sound, read->second)) {
                read->second.clear();
                IWR("Error: pilot: the sound '%s' cannot be read; the subject says the default "
                    "voice instead!\n",
                    sound.c_str());
            }
            response.samples = read->second;
        }
        if (response.samples.empty())
            response.samples = fallback;
    }
    return true;
}
