/*
 * Builds a run folder for onset tests inside its QTemporaryDir: a stereo wave log, a CSV session
 * log and an .ini that places the wave on the log's sample clock. The constructor reads each
 * fixture word and mixes it into seeded noise at a computed true onset, inverted and at half
 * amplitude. It then writes the wave and afterwards the log rows, whose columns depend on the
 * layout. The free helpers read the written files back.
 */
#include "support/onsetrunfolder.h"

#include "audiodata/qvwavefileiobaseext.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Returns an empty vector when the fixture cannot be opened, so that word is simply left out of
// the mix.
std::vector<std::int16_t> ReadWord(const std::string& name) {
    CQvWaveFileIOBaseExt file;
    if (!file.OpenForReading(std::string(ZAF_ONSET_FIXTURES) + "/onset_" + name + ".wav"))
        return {};
    std::vector<std::int16_t> word(static_cast<std::size_t>(file.GetFrameCount()));
    file.ReadData(word.data(), static_cast<std::int64_t>(word.size() * 2));
    return word;
}

} // namespace

void WriteTextFile(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

std::string ReadTextFile(const QString& path) {
    std::ifstream file(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A double quote only toggles whether commas split fields, and the quote itself is dropped. So
// "Apfel, rot" becomes the single field Apfel, rot, and an empty line gives one empty field.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else
                field += c;
        }
        fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

TOnsetRunFolder::TOnsetRunFolder(ELayout layout) {
    csv = dir.filePath("Run_20260102_093000.csv");
    ini = dir.filePath("Run_20260102_093000.ini");
    wave = dir.filePath("TestLog_20260102_092959.wav");
    const char* words[] = {"house", "pen", "apfel", "zoo"};
    const double latencies[] = {0.47, 0.63, 0.55, 0.71};
    // 240000 frames cover the clock from 3000 up to 243000, so kUnheardOnset lies past the wave's
    // end.
    const std::size_t frames = 240000;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::int16_t> stereo(frames * 2);
    std::vector<double> a(frames);
    for (double& v : a)
        v = noise(random);
    for (int t = 0; t < 4; ++t) {
        // The true onset is the trial's onset plus its latency in samples; trial 2 gives 70000 +
        // 0.63 × 44100 = 97783.
        truths.push_back(onsets[t] + static_cast<long long>(latencies[t] * kRate));
        const std::vector<std::int16_t> word = ReadWord(words[t]);
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Frame 0 is clock kLogFirstSample and the word starts kWordOnset samples into its
            // file. So word sample 220 of trial 2 lands on frame 97783 − 3000 = 94783.
            const long long frame = truths[t] - kLogFirstSample - kWordOnset + i;
            // Channel A as a microphone of the opposite polarity would give it.
            a[static_cast<std::size_t>(frame)] -= 0.5 * word[i];
        }
    }
    for (std::size_t i = 0; i < frames; ++i) {
        stereo[2 * i] = static_cast<std::int16_t>(std::lround(a[i]));
        stereo[2 * i + 1] = static_cast<std::int16_t>(i % 100); // channel B: not speech
    }
    CQvWaveFileIOBaseExt file;
    file.OpenForWriting(wave.toStdString(), 2, 16, kRate);
    file.WriteData(stereo.data(), static_cast<std::int64_t>(stereo.size() * 2));
    file.CloseWriting();
    std::string log = "trial,stimulus,word,recording,recording_index,flags,prelay_ms,"
                      "onset_sample,voice_onset_sample,latency_ms,trigger,trigger_sample,"
                      "exchange_index,exchange_end_sample,window_open_sample,"
                      "window_close_sample,record_start_sample,record_blocks,"
                      "pilot_voice_sample,";
    log += layout == ELayout::Early
               ? "later_column\n"
               : "stream_gap,speech_onset_sample,speech_latency_ms,speech_onset_db\n";
    const char* shown[] = {"house", "pen", "\"Apfel, rot\"", "zoo"};
    for (int t = 0; t < 4; ++t) {
        // 20000 samples at 44100 Hz are the 453.51 ms written as latency_ms.
        const std::string voice = std::to_string(onsets[t] + 20000);
        log += std::to_string(t + 1) + ",s," + shown[t] + ",-,-1,,," + std::to_string(onsets[t]) +
               "," + voice + ",453.51,voice,";
        if (layout == ELayout::Early) {
            // Eight commas leave the following columns empty and put x in later_column, the
            // twentieth field.
            log += ",,,,,,,,x\n";
            continue;
        }
        // The first trial exchanged on the voice key.
        log += t == 0 ? voice + ",1," + std::to_string(onsets[t] + 30000) : ",,";
        char latency[32];
        std::snprintf(latency, sizeof latency, "%.2f",
                      static_cast<double>(truths[t] - onsets[t]) * 1000.0 / kRate);
        // These fields are speech_onset_sample, then its latency to two decimals (trial 2: 27783
        // samples, 630.00 ms), then a fixed speech_onset_db.
        log += ",,,,,,," + std::to_string(truths[t]) + "," + latency + ",24.5\n";
    }
    log += layout == ELayout::Early
               ? "5,s,stopped,-,-1,,,,,,,,,,,,,,,x\n"
               : "5,s,late,-,-1,,," + std::to_string(kUnheardOnset) + ",,,,,,,,,,,,,,,\n";
    WriteTextFile(csv, log);
    // The WaveLogs entry is the clock at the wave's first frame.
    WriteTextFile(ini, "[Run]\nprogram=ZAF\n\n[Audio]\nsample_rate=44100\n\n[WaveLogs]\n"
                       "TestLog_20260102_092959.wav=" +
                           std::to_string(kLogFirstSample) + "\n");
}
