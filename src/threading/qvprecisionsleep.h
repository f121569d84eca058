#pragma once

#include "foundation/qvtimer.h"
#include "threading/qvevent.h"

// Blocks the calling thread for a number of milliseconds with the timer thread's precision
// instead of the scheduler's. One object serves one sleeping thread at a time.
class CQvPrecisionSleep {
public:
    CQvPrecisionSleep() : m_Event(CQvEvent::AutoReset) {}
    void PrecisionSleep(int milliseconds);
    // Setting this event ends a sleep early (an owner that stops its thread does).
    CQvEvent& GetWakeEvent() { return m_Event; }

private:
    static int OnTimer(void* user);

    CQvTimer m_Timer;
    CQvEvent m_Event;
};
