#pragma once

#include "monitoring/qvpulsefinder.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

// The round trip of the latency measurement while it runs, for the experimenter to read beside
// the oscilloscope. The measurement's loop hands it every buffer of input 1 and whether a pulse
// went out with it; when the next pulse goes out, the input since the last one is searched for
// that pulse's return as zaf-latency searches it. The loop's side allocates nothing and takes no
// lock; the figures are read from atomics on the GUI thread.
class CQvRoundTripMeter {
public:
    // Trips the summary covers: the last few seconds at six pulses a second.
    static constexpr int kKept = 18;
    // Input kept after a pulse: a sixth of a second at 192 kHz with the largest buffers.
    static constexpr long kCapacity = 65536;

    CQvRoundTripMeter();

    // The loop's side. A change of rate or buffer size starts over, so no summary mixes rates.
    void Feed(const int* input, int frames, bool pulse, int rate);
    // Forgets every trip (the loop's side, or before the loop runs).
    void Reset(int rate);

    // The GUI's side: the last trips (up to kKept) summarised, and the rate they were made at.
    TQvRoundTrips GetRoundTrips() const;
    int GetRate() const { return m_Rate.load(std::memory_order_acquire); }
    // Pulses sent since the last start over, and how many of them came back.
    long long GetPulses() const { return m_Pulses.load(std::memory_order_acquire); }
    long long GetReturns() const { return m_Returns.load(std::memory_order_acquire); }
    // True when the input was not quiet while the last finished pulse went out: what came back
    // then cannot be told from the pulses before it, sent round again by a loop of high gain
    // (the experiment's pass-through of input to output closes such a loop), so it is no trip.
    bool WasLastLoud() const { return m_LastLoud.load(std::memory_order_acquire); }
    // What the experimenter reads: "Round trip: median 64 samples (1.451 ms), ..." as
    // zaf-latency prints it, or why there is no figure yet.
    std::string Describe() const;

private:
    void Finish();

    // The loop's own state.
    std::vector<int> m_Segment; // input from the last pulse on, reserved in the constructor
    long m_Filled = 0;
    bool m_Collecting = false;
    int m_LoopRate = 0;
    int m_LoopFrames = 0;

    // Read by the GUI.
    std::array<std::atomic<long>, kKept> m_Trips{};
    std::atomic<long long> m_Returns{0};
    std::atomic<long long> m_Pulses{0};
    std::atomic<int> m_Rate{0};
    std::atomic<bool> m_LastLoud{false};
};
