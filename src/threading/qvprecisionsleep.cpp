#include "threading/qvprecisionsleep.h"

#include "foundation/qvtrace.h"

#include <chrono>
#include <thread>

namespace {
// A thread woken from a long sleep on a loaded or virtual machine is often a few tenths of a
// millisecond late, and a stimulus onset inherits that. The timer therefore wakes the sleeper
// this much early and the rest is spent watching the clock.
constexpr int kFinalApproachMs = 2;
} // namespace

void CQvPrecisionSleep::PrecisionSleep(int milliseconds) {
    QV_ASSERT(milliseconds >= 0);
    if (milliseconds <= 0)
        return;
    PrecisionSleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

void CQvPrecisionSleep::PrecisionSleepUntil(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const auto timerMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() -
        kFinalApproachMs;
    if (timerMs > 0) {
        m_TimerFired.store(false, std::memory_order_relaxed);
        m_Timer.Start(static_cast<unsigned>(timerMs), 0, this, &CQvPrecisionSleep::OnTimer,
                      kTimeOneShot);
        m_Event.Wait();
        if (!m_TimerFired.load(std::memory_order_acquire)) {
            // The owner ended the sleep early.
            m_Timer.Stop();
            return;
        }
    }
    while (Clock::now() < deadline) {
        if (m_Event.Wait(0))
            return;
        std::this_thread::yield();
    }
}

int CQvPrecisionSleep::OnTimer(void* user) {
    auto* self = static_cast<CQvPrecisionSleep*>(user);
    self->m_TimerFired.store(true, std::memory_order_release);
    self->m_Event.Set();
    return 1;
}
