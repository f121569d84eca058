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

    // (voice onset - onset) in ms at rate; empty without either.
    std::optional<double> LatencyMs(int rate) const;
};
