#pragma once

#include <atomic>

// The exchange window's open flag, as the trial thread sets it, with a count of its openings. The
// driver's thread looks at the flag once per block; a window shorter than a block (a prelay equal
// to the display time holds it open for 1 ms) would be missed by the flag alone, so the driver
// also compares the count: a new opening is a window, however short.
class CQvWindowLatch {
public:
    void store(bool open, std::memory_order order = std::memory_order_seq_cst) {
        // The count first: a reader that sees the flag open also sees its opening.
        if (open && !m_Open.load(std::memory_order_acquire))
            m_Openings.fetch_add(1, std::memory_order_acq_rel);
        m_Open.store(open, order);
    }
    bool load(std::memory_order order = std::memory_order_seq_cst) const {
        return m_Open.load(order);
    }
    CQvWindowLatch& operator=(bool open) {
        store(open);
        return *this;
    }
    operator bool() const { return load(); }
    // Openings so far (the window opened last has this number).
    unsigned Openings() const { return m_Openings.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_Open{false};
    std::atomic<unsigned> m_Openings{0};
};
