#include "monitoring/qvroundtripmeter.h"

#include <algorithm>
#include <cstring>

CQvRoundTripMeter::CQvRoundTripMeter() : m_Segment(static_cast<std::size_t>(kCapacity)) {}

void CQvRoundTripMeter::Reset(int rate) {
    m_Filled = 0;
    m_Collecting = false;
    m_Returns.store(0, std::memory_order_release);
    m_Pulses.store(0, std::memory_order_release);
    m_Rate.store(rate, std::memory_order_release);
}

void CQvRoundTripMeter::Finish() {
    if (!m_Collecting)
        return;
    m_Collecting = false;
    const long trip = CQvPulseFinder::FindReturn(m_Segment.data(), m_Filled);
    if (trip < 0)
        return;
    const long long k = m_Returns.load(std::memory_order_relaxed);
    m_Trips[static_cast<std::size_t>(k % kKept)].store(trip, std::memory_order_relaxed);
    m_Returns.store(k + 1, std::memory_order_release);
}

void CQvRoundTripMeter::Feed(const int* input, int frames, bool pulse, int rate) {
    if (frames <= 0)
        return;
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
    const long room = kCapacity - m_Filled;
    const long taken = std::min<long>(room, frames);
    std::memcpy(m_Segment.data() + m_Filled, input, static_cast<std::size_t>(taken) * sizeof(int));
    m_Filled += taken;
}

TQvRoundTrips CQvRoundTripMeter::GetRoundTrips() const {
    TQvRoundTrips result;
    const long long returns = m_Returns.load(std::memory_order_acquire);
    const long long first = std::max<long long>(0, returns - kKept);
    for (long long k = first; k < returns; ++k)
        result.trips.push_back(
            m_Trips[static_cast<std::size_t>(k % kKept)].load(std::memory_order_relaxed));
    result.Summarise();
    return result;
}

std::string CQvRoundTripMeter::Describe() const {
    const long long pulses = GetPulses();
    const TQvRoundTrips trips = GetRoundTrips();
    if (trips.Count() > 0)
        return "Round trip: " + trips.Describe(GetRate());
    if (pulses < 2)
        return "Round trip: waiting for the first pulses";
    return "Round trip: none of " + std::to_string(pulses - 1) +
           " pulses came back on input 1: connect output 1 to input 1";
}
