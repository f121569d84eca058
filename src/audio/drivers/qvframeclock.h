#pragma once

#include <atomic>
#include <cstdint>

// A sound server's frame clock as a driver's cycles see it: a cycle that starts later than the
// one before it ended means the server ran cycles without the program (it was late, or stalled).
// Those frames are lost, and each cycle they make up is a dropout, whether or not the server
// reports an xrun (PipeWire, and JACK through PipeWire, never do).
//
// Cycle runs on the driver's thread (no allocation, no lock); Restart and the counts may be
// called from any thread.
class CQvFrameClock {
public:
    // bits: the width of the server's clock (JACK's is 32 bits and wraps; PipeWire's is 64).
    explicit CQvFrameClock(int bits) : m_Mask(bits >= 64 ? ~0ULL : (1ULL << bits) - 1) {}

    // The stream (re)starts, or the clock's rate changed: the next cycle only sets the clock.
    void Restart() { m_Known.store(false, std::memory_order_relaxed); }
    // A cycle of `frames` frames whose first frame is `start` on the server's clock.
    void Cycle(std::uint64_t start, long frames) {
        if (frames <= 0)
            return;
        if (m_Known.load(std::memory_order_relaxed)) {
            // Taken in the clock's own width, so a clock that wraps gives a small gap, and a
            // clock that went back (a new stream under the same client) gives none.
            const std::uint64_t gap = (start - m_Next) & m_Mask;
            if (gap != 0 && gap < m_Mask / 2) {
                m_LostFrames.fetch_add(static_cast<long long>(gap), std::memory_order_relaxed);
                m_LostCycles.fetch_add(static_cast<long long>((gap + frames - 1) / frames),
                                       std::memory_order_relaxed);
            }
        }
        m_Next = (start + static_cast<std::uint64_t>(frames)) & m_Mask;
        m_Known.store(true, std::memory_order_relaxed);
    }

    long long GetLostFrames() const { return m_LostFrames.load(std::memory_order_acquire); }
    long long GetLostCycles() const { return m_LostCycles.load(std::memory_order_acquire); }

private:
    const std::uint64_t m_Mask;
    std::uint64_t m_Next = 0; // the driver's thread's
    std::atomic<bool> m_Known{false};
    std::atomic<long long> m_LostFrames{0};
    std::atomic<long long> m_LostCycles{0};
};
