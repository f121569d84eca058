#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

// A lock-free single-producer/single-consumer ring of trivially copyable items, allocated once.
// The sound driver's callback pushes, one other thread pops; neither ever waits, allocates or
// locks. A push that does not fit is refused whole and counted, so a full ring never goes
// unnoticed.
template <typename T>
class CQvSpscRing {
    static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");

public:
    // Room for at least capacity items.
    explicit CQvSpscRing(std::size_t capacity)
        : m_Capacity(capacity + 1), m_Items(std::make_unique<T[]>(capacity + 1)) {}

    // Producer side: all of the items or none of them.
    bool Push(const T* items, std::size_t count) {
        const std::size_t head = m_Head.load(std::memory_order_relaxed);
        const std::size_t tail = m_Tail.load(std::memory_order_acquire);
        const std::size_t used = head >= tail ? head - tail : head + m_Capacity - tail;
        if (count > m_Capacity - 1 - used) {
            m_Overruns.fetch_add(1, std::memory_order_relaxed);
            m_Dropped.fetch_add(count, std::memory_order_relaxed);
            return false;
        }
        const std::size_t first = std::min(count, m_Capacity - head);
        std::memcpy(&m_Items[head], items, first * sizeof(T));
        std::memcpy(&m_Items[0], items + first, (count - first) * sizeof(T));
        m_Head.store((head + count) % m_Capacity, std::memory_order_release);
        return true;
    }

    // Consumer side: up to max items; returns how many were taken.
    std::size_t Pop(T* out, std::size_t max) {
        const std::size_t tail = m_Tail.load(std::memory_order_relaxed);
        const std::size_t head = m_Head.load(std::memory_order_acquire);
        const std::size_t available = head >= tail ? head - tail : head + m_Capacity - tail;
        const std::size_t count = std::min(available, max);
        const std::size_t first = std::min(count, m_Capacity - tail);
        std::memcpy(out, &m_Items[tail], first * sizeof(T));
        std::memcpy(out + first, &m_Items[0], (count - first) * sizeof(T));
        m_Tail.store((tail + count) % m_Capacity, std::memory_order_release);
        return count;
    }

    std::size_t Available() const {
        const std::size_t tail = m_Tail.load(std::memory_order_acquire);
        const std::size_t head = m_Head.load(std::memory_order_acquire);
        return head >= tail ? head - tail : head + m_Capacity - tail;
    }
    std::size_t Capacity() const { return m_Capacity - 1; }
    // Pushes refused because the ring was full, and the items they carried.
    std::size_t Overruns() const { return m_Overruns.load(std::memory_order_relaxed); }
    std::size_t Dropped() const { return m_Dropped.load(std::memory_order_relaxed); }
    // Only while neither side runs.
    void Reset() {
        m_Head.store(0);
        m_Tail.store(0);
        m_Overruns.store(0);
        m_Dropped.store(0);
    }

private:
    const std::size_t m_Capacity;
    std::unique_ptr<T[]> m_Items;
    alignas(64) std::atomic<std::size_t> m_Head{0};
    alignas(64) std::atomic<std::size_t> m_Tail{0};
    std::atomic<std::size_t> m_Overruns{0};
    std::atomic<std::size_t> m_Dropped{0};
};
