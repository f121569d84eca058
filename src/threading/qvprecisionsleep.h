#pragma once

#include "foundation/qvtimer.h"
#include "threading/qvevent.h"

#include <atomic>
#include <chrono>

// Blocks the calling thread for a number of milliseconds with the timer thread's precision
// instead of the scheduler's: the timer wakes it shortly before the end and it watches the clock
// for the rest. One object serves one sleeping thread at a time.
class CQvPrecisionSleep {
public:
    CQvPrecisionSleep() : m_Event(CQvEvent::AutoReset) {}
    void PrecisionSleep(int milliseconds);
    // The same up to a moment of the steady clock; a moment already past returns at once.
    void PrecisionSleepUntil(std::chrono::steady_clock::time_point deadline);
    // Setting this event ends a sleep early (an owner that stops its thread does).
    CQvEvent& GetWakeEvent() { return m_Event; }

private:
    static int OnTimer(void* user);

    CQvTimer m_Timer;
    CQvEvent m_Event;
    std::atomic<bool> m_TimerFired{false};
};
