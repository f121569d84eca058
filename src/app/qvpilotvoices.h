#pragma once

#include "audio/qvpilotsubject.h"

#include <string>
#include <vector>

class CQvZafTestDefinition;

// The responses of a pilot run's simulated subject, one per trial row: the stimulus
// definition's own sound where it has one, else the given voice file, else a built-in voiced
// sound. Made before the run, never on the driver's thread.
class CQvPilotVoices {
public:
    // latenciesMs: one per row. Returns false (and why in error) when the voice file cannot be
    // read; a stimulus sound that cannot be read falls back to the voice with a red info line.
    static bool Build(const CQvZafTestDefinition& trials, const std::vector<double>& latenciesMs,
                      const std::string& voiceFile, int rate,
                      std::vector<CQvPilotSubject::TResponse>& responses, std::string& error);
    // 250 ms of a 150 Hz harmonic complex at -12 dBFS with a 5 ms rise (and fall), as microphone
    // samples.
    static std::vector<int> BuiltInVoice(int rate);
    // A wave file's first channel as microphone samples; false when it cannot be read.
    static bool ReadVoice(const std::string& path, std::vector<int>& samples);
};
