/*
 * Follows the round trip live. Feed, on the loop thread, copies input 1 into a preallocated
 * segment from each pulse's buffer on. The next pulse makes Finish search that segment, so a pulse
 * is measured only once the next one goes out. Finish writes each trip into a ring of kKept
 * atomics and only then the count, and GetRoundTrips and Describe read them on the GUI thread.
 */
#include "monitoring/qvroundtripmeter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Sized once here, so the copy in Feed never reallocates on the loop thread.
CQvRoundTripMeter::CQvRoundTripMeter() : m_Segment(static_cast<std::size_t>(kCapacity)) {}

void CQvRoundTripMeter::Reset(int rate) {
    m_Filled = 0;
    m_Collecting = false;
    m_Returns.store(0, std::memory_order_release);
    m_Pulses.store(0, std::memory_order_release);
    m_Rate.store(rate, std::memory_order_release);
    m_LastLoud.store(false, std::memory_order_release);
}

void CQvRoundTripMeter::Finish() {
    if (!m_Collecting)
        return;
    m_Collecting = false;
    // Nothing of this pulse can be back within the buffer that sends it.
    const long own = std::min<long>(m_Filled, m_LoopFrames);
    const bool loud = std::any_of(m_Segment.begin(), m_Segment.begin() + own, [](int sample) {
        return std::abs(static_cast<double>(sample)) >=
               CQvPulseFinder::kMinimumLevel * 2147483648.0;
    });
    // Stored for every finished pulse, so one quiet pulse clears the flag a loud one left.
    m_LastLoud.store(loud, std::memory_order_release);
    if (loud)
        return;
    const long trip = CQvPulseFinder::FindReturn(m_Segment.data(), m_Filled);
    if (trip < 0)
        return;
    const long long k = m_Returns.load(std::memory_order_relaxed);
    // The slot is written before the count is released, so a reader that sees k + 1 returns also
    // sees this trip; the 20th return (k 19) overwrites slot 1.
    m_Trips[static_cast<std::size_t>(k % kKept)].store(trip, std::memory_order_relaxed);
    m_Returns.store(k + 1, std::memory_order_release);
}

void CQvRoundTripMeter::Feed(const int* input, int frames, bool pulse, int rate) {
    if (frames <= 0)
        return;
    // Also true on the first call, when both are still 0.
    if (rate != m_LoopRate || frames != m_LoopFrames) {
        m_LoopRate = rate;
        m_LoopFrames = frames;
        Reset(rate);
    }
    if (pulse) {
        Finish();
        m_Collecting = true;
        m_Filled = 0;
        m_Pulses.fetch_add(1, std::memory_order_acq_rel);
    }
    if (!m_Collecting)
        return;
    // Input more than kCapacity samples after a pulse is dropped; with no room left the copy moves
    // nothing.
    const long room = kCapacity - m_Filled;
    const long taken = std::min<long>(room, frames);
    std::memcpy(m_Segment.data() + m_Filled, input, static_cast<std::size_t>(taken) * sizeof(int));
    m_Filled += taken;
}

TQvRoundTrips CQvRoundTripMeter::GetRoundTrips() const {
    TQvRoundTrips result;
    const long long returns = m_Returns.load(std::memory_order_acquire);
    // With 20 returns, k runs from 2 to 19: the newest kKept trips.
    const long long first = std::max<long long>(0, returns - kKept);
    for (long long k = first; k < returns; ++k)
        result.trips.push_back(
            m_Trips[static_cast<std::size_t>(k % kKept)].load(std::memory_order_relaxed));
    result.Summarise();
    return result;
}

std::string CQvRoundTripMeter::Describe() const {
    const long long pulses = GetPulses();
    const char* loud = "input 1 is not quiet when a pulse goes out (the pulses come round again "
                       "through a loop of high gain: turn the input down)";
    const TQvRoundTrips trips = GetRoundTrips();
    if (trips.Count() > 0)
        return "Round trip: " + trips.Describe(GetRate()) +
               (WasLastLoud() ? std::string("; the last pulse not measured: ") + loud : "");
    if (WasLastLoud())
        return std::string("Round trip: not measured: ") + loud;
    // The latest pulse is still being collected and unsearched, so two pulses are needed before
    // one is finished; hence pulses - 1 below.
    if (pulses < 2)
        return "Round trip: waiting for the first pulses";
    return "Round trip: none of " + std::to_string(pulses - 1) +
           " pulses came back on input 1: connect output 1 to input 1";
}
