#pragma once

#include <string>
#include <vector>

// The round trips and their summary over all pulses of a run.
struct TQvRoundTrips {
    std::vector<long> trips; // samples from a pulse's first sample to its return, in order
    long median = 0;         // the lower median when the count is even
    long minimum = 0;
    long maximum = 0;
    int Count() const { return static_cast<int>(trips.size()); }
    // Fills median, minimum and maximum from the trips.
    void Summarise();
    // "median 64 samples (1.451 ms), minimum 64 (1.451 ms), maximum 64 (1.451 ms), count 18";
    // empty when there is no trip.
    std::string Describe(int rate) const;
};

// Finds each pulse sent on the outputs as it comes back on an input. A pulse's return is looked
// for from its first sample up to the next pulse: the strongest excursion there must reach a
// tenth of full scale (a cable through converters loses some level; noise and hum stay far
// below), and the return is its leading edge, the first sample at half that excursion. Either
// polarity counts, since interfaces may invert.
class CQvPulseFinder {
public:
    static constexpr double kMinimumLevel = 0.1; // of full scale

    // input: input 1, sample after sample; pulseStarts: the input sample at which each pulse
    // was sent, ascending.
    static TQvRoundTrips Find(const std::vector<int>& input, const std::vector<long>& pulseStarts);
    // The return of one pulse sent at input[0], looked for in input[0..count): samples from the
    // pulse to its leading edge, or -1 when nothing came back. Allocates nothing, so the
    // measurement's loop may call it while the driver waits.
    static long FindReturn(const int* input, long count);
};
