#pragma once

#include <string>
#include <vector>

class CZAFView;

// What the experimenter must see of a run at a glance, as lines of text: the state (with the
// trial, its word and recording), a pending stop, the sound trigger and its threshold, the last
// trigger with its latency, a capture, the wave log, the driver with rate, size and dropouts, and
// the participant. Read on the GUI thread from what the run's threads publish as atomics; no
// lock of the driver's thread is taken.
class CQvRunStatus {
public:
    // The first line is the state; the view shows it largest.
    static std::vector<std::string> Describe(const CZAFView& view);
};
