#pragma once

#include <optional>
#include <string>

// One presented trial of a run as the session log writes it: the row's columns, and what the
// audio stream saw in the trial's span (from its onset to the next trial's onset), on the sample
// clock. An empty optional is something that did not happen.
struct TQvSessionTrial {
    int trial = 0; // row number from 1
    std::string stimulus;
    std::string word;
    std::string recording;
    int recordingIndex = -1;
    std::string flags;
    std::optional<int> prelayMs;

    std::optional<long long> onsetSample;
    std::optional<long long> voiceOnsetSample;
    std::string trigger; // "voice", "manual" or empty
    std::optional<long long> triggerSample;
    std::optional<int> exchangeIndex;
    std::optional<long long> exchangeEndSample;
    std::optional<long long> windowOpenSample;
    std::optional<long long> windowCloseSample;
    std::optional<long long> recordStartSample;
    std::optional<int> recordBlocks;
    std::optional<long long> pilotVoiceSample;
    // The time the stream stood still while the trial was open (its onset may be late by it,
    // and what it saw is incomplete), in ms; empty when it never did.
    std::optional<double> streamGapMs;
    // The speech onset found in the microphone from the onset to the next onset, to the sample,
    // whatever the live key's threshold and the signal's polarity; its level over the noise in
    // dB. speechSearched: the microphone of the whole span was there to search (a span with a
    // hole in it, or without an onset, is not searched).
    bool speechSearched = false;
    std::optional<long long> speechOnsetSample;
    std::optional<double> speechLevelDb;

    // (speech onset - onset) in ms at rate; empty without either.
    std::optional<double> SpeechLatencyMs(int rate) const;

    // (voice onset - onset) in ms at rate; empty without either.
    std::optional<double> LatencyMs(int rate) const;
};
