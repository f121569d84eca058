#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

// A run folder as the program leaves it after a session: a session log Run_20260102_093000.csv,
// its .ini and a stereo wave log whose microphone channel (opposite polarity) holds four
// espeak-ng words of tests/dsp/fixtures in noise at known samples of the clock. The suites that
// read runs back (zaf-onsets, the onset check) make theirs here. The build gives the fixtures'
// folder as ZAF_ONSET_FIXTURES.
struct TOnsetRunFolder {
    static constexpr int kRate = 44100;
    static constexpr long long kLogFirstSample = 3000; // the clock at the wave log's first frame
    static constexpr std::size_t kWordOnset = 220;     // each fixture word's first sample

    enum class ELayout {
        // The columns of an early version plus one a later version adds at the end; a fifth
        // trial without an onset (a stop).
        Early,
        // The columns the program writes now, with the speech onsets filled in (the true
        // onsets); a fifth trial whose onset lies after the wave log (no audio behind it).
        Current,
    };

    explicit TOnsetRunFolder(ELayout layout = ELayout::Early);

    QTemporaryDir dir;
    QString csv, ini, wave;
    std::vector<long long> onsets = {9000, 70000, 125000, 190000};
    std::vector<long long> truths; // on the sample clock
    // Current layout: the fifth trial's onset, past the wave log's end.
    static constexpr long long kUnheardOnset = 250000;
};

void WriteTextFile(const QString& path, const std::string& text);
std::string ReadTextFile(const QString& path);
// The lines of a text, without their line ends.
std::vector<std::string> TextLines(const std::string& text);
// The lines of a CSV text split into fields (quotes removed; no line breaks inside fields).
std::vector<std::vector<std::string>> CsvLines(const std::string& text);
