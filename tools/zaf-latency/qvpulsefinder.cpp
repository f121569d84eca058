/*
 * Finds each pulse again in the recording of input 1. Each pulse's window runs from its start to
 * the next pulse's start, or to the end of the recording. Windows whose peak is below
 * kMinimumLevel of full scale count as not returned. Otherwise the round trip is the offset of the
 * first sample that reaches half the peak. Median, minimum and maximum are taken over the pulses
 * found.
 */
#include "qvpulsefinder.h"

#include <algorithm>
#include <cstdlib>

namespace {
double Magnitude(int sample) {
    // Converting to double before taking the magnitude makes -2147483648 become 2147483648.0
    // without overflow.
    return std::abs(static_cast<double>(sample)); // the most negative sample has no int opposite
}
} // namespace

TQvRoundTrips CQvPulseFinder::Find(const std::vector<int>& input,
                                   const std::vector<long>& pulseStarts) {
    TQvRoundTrips result;
    const long size = static_cast<long>(input.size());
    for (std::size_t k = 0; k < pulseStarts.size(); ++k) {
        const long from = pulseStarts[k];
        // For example, with starts 1000 and 9000 in a recording of 20000 samples, the windows are
        // [1000, 9000) and [9000, 20000).
        const long to = k + 1 < pulseStarts.size() ? std::min(pulseStarts[k + 1], size) : size;
        // An empty or negative window, such as a pulse recorded past the end of the input, is
        // skipped.
        if (from < 0 || from >= to)
            continue;
        double peak = 0.0;
        for (long i = from; i < to; ++i)
            peak = std::max(peak, Magnitude(input[static_cast<std::size_t>(i)]));
        // 2147483648 is full scale for 32-bit samples, so kMinimumLevel is a fraction of full
        // scale.
        if (peak < kMinimumLevel * 2147483648.0)
            continue;
        for (long i = from; i < to; ++i) {
            // Half the peak marks the edge. For example, with a peak of 1e9, the first sample
            // whose magnitude is at least 5e8 gives the trip as its offset from the window start.
            if (Magnitude(input[static_cast<std::size_t>(i)]) >= peak / 2.0) {
                result.trips.push_back(i - from);
                break;
            }
        }
    }
    if (!result.trips.empty()) {
        std::vector<long> sorted = result.trips;
        std::sort(sorted.begin(), sorted.end());
        // With an even count this takes the lower of the two middle values; for four trips it is
        // index 1.
        result.median = sorted[(sorted.size() - 1) / 2];
        result.minimum = sorted.front();
        result.maximum = sorted.back();
    }
    return result;
}
