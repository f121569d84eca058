/*
 * Implements events on Linux futexes. Each event keeps its own signalled flag, and a waiter sleeps
 * on a wake word that every Set bumps. Waiters read the word before checking their events, so the
 * futex refuses to sleep if a Set came in between the check and the sleep. Auto-reset events are
 * consumed by a compare-exchange from 1 to 0, so only one waiter passes per Set. Time limits are
 * recomputed on every pass from one fixed deadline.
 */
#include "threading/qvevent.h"

#include "foundation/qvtrace.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline; -1 for none.
int Remaining(bool limited, Clock::time_point deadline) {
    if (!limited)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // Rounds up, so a waiter never wakes early: 1500 microseconds left becomes 2 ms. Nothing left
    // returns 0, which callers treat as timed out.
    return left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
}

} // namespace

void CQvWakeWord::Bump() {
    m_Seq.fetch_add(1, std::memory_order_acq_rel);
    // Wakes all sleepers, since several events share one word and each sleeper must check its own
    // events again.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_Seq), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

void CQvWakeWord::Wait(std::uint32_t expected, int timeoutMs) {
    timespec timeout{};
    timespec* limit = nullptr;
    // A negative limit passes no timespec, so the futex sleeps without a limit. For example, 2500
    // ms becomes 2 s plus 500000000 ns.
    if (timeoutMs >= 0) {
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        limit = &timeout;
    }
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_Seq), FUTEX_WAIT_PRIVATE, expected,
            limit, nullptr, 0);
}

CQvEvent::CQvEvent(EKind kind, CQvWakeWord* shared)
    : m_Kind(kind), m_Word(shared ? shared : &m_OwnWord) {}

void CQvEvent::Set() {
    m_State.store(1, std::memory_order_release);
    m_Word->Bump();
}

void CQvEvent::Reset() {
    m_State.store(0, std::memory_order_release);
}

bool CQvEvent::TryConsume() {
    // A manual-reset event is only read, so it lets every waiter through until Reset.
    if (m_Kind == ManualReset)
        return m_State.load(std::memory_order_acquire) != 0;
    std::uint32_t expected = 1;
    return m_State.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool CQvEvent::Wait(int timeoutMs) {
    const bool limited = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The word is read before the check. A Set that lands after the check changes the word, so
        // the futex wait below returns at once instead of missing it.
        const std::uint32_t seq = m_Word->Load();
        if (TryConsume())
            return true;
        const int left = Remaining(limited, deadline);
        if (left == 0)
            return false;
        m_Word->Wait(seq, left);
    }
}

int CQvEvent::WaitAny(CQvEvent& first, CQvEvent& second, int timeoutMs) {
    QV_ASSERT(first.m_Word == second.m_Word);
    const bool limited = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint32_t seq = first.m_Word->Load();
        // The first event is tried first, so it wins when both are set.
        if (first.TryConsume())
            return 0;
        if (second.TryConsume())
            return 1;
        int left = Remaining(limited, deadline);
        if (left == 0)
            return -1;
        // Events on different words cannot share one sleep; look again every millisecond.
        if (first.m_Word != second.m_Word)
            left = left < 0 ? 1 : std::min(left, 1);
        first.m_Word->Wait(seq, left);
    }
}
