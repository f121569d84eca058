/*
 * Turns one recorded input into round trips. Find gives each pulse the window from its start to
 * the next pulse's start, and the last pulse runs to the input's end. Each window goes to
 * FindReturn, and the trips found are then summarised.
 */
#include "monitoring/qvpulsefinder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
double Magnitude(int sample) {
    return std::abs(static_cast<double>(sample)); // the most negative sample has no int opposite
}

double Ms(long samples, int rate) {
    return rate > 0 ? samples * 1000.0 / rate : 0.0;
}
} // namespace

void TQvRoundTrips::Summarise() {
    if (trips.empty()) {
        median = minimum = maximum = 0;
        return;
    }
    std::vector<long> sorted = trips;
    std::sort(sorted.begin(), sorted.end());
    // Index (n - 1) / 2: five trips give the third smallest, four give the second.
    median = sorted[(sorted.size() - 1) / 2];
    minimum = sorted.front();
    maximum = sorted.back();
}

std::string TQvRoundTrips::Describe(int rate) const {
    if (trips.empty())
        return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "median %ld samples (%.3f ms), minimum %ld (%.3f ms), maximum %ld (%.3f ms), "
                  "count %d",
                  median, Ms(median, rate), minimum, Ms(minimum, rate), maximum, Ms(maximum, rate),
                  Count());
    return text;
}

long CQvPulseFinder::FindReturn(const int* input, long count) {
    double peak = 0.0;
    for (long i = 0; i < count; ++i)
        peak = std::max(peak, Magnitude(input[i]));
    // 2147483648 is the magnitude of the most negative int, so the bar is a tenth of full scale;
    // an empty window has peak 0 and gives -1.
    if (peak < kMinimumLevel * 2147483648.0)
        return -1;
    for (long i = 0; i < count; ++i) {
        // With samples 0, 1e8, 6e8, 1e9 the peak is 1e9, and the first sample at half of it is
        // index 2.
        if (Magnitude(input[i]) >= peak / 2.0)
            return i;
    }
    return -1;
}

TQvRoundTrips CQvPulseFinder::Find(const std::vector<int>& input,
                                   const std::vector<long>& pulseStarts) {
    TQvRoundTrips result;
    const long size = static_cast<long>(input.size());
    for (std::size_t k = 0; k < pulseStarts.size(); ++k) {
        const long from = pulseStarts[k];
        const long to = k + 1 < pulseStarts.size() ? std::min(pulseStarts[k + 1], size) : size;
        // Skips a negative start and any window left empty, as when two starts coincide or a start
        // lies past the input.
        if (from < 0 || from >= to)
            continue;
        const long trip = FindReturn(input.data() + from, to - from);
        if (trip >= 0)
            result.trips.push_back(trip);
    }
    result.Summarise();
    return result;
}
