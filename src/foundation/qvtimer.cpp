/*
 * Wraps one entry of CQvTimerService: Start asks the service for a timer id and Stop kills it, and
 * the destructor calls Stop. Only m_TimerId drives the logic, and zero means no timer is set.
 */
#include "foundation/qvtimer.h"

#include "foundation/qvtimerservice.h"
#include "foundation/qvtrace.h"

CQvTimer::~CQvTimer() {
    Stop();
}

bool CQvTimer::Start(unsigned delayMs, unsigned resolutionMs, void* user, Callback callback,
                     unsigned eventKind) {
    Stop();
    QV_ASSERT(callback != nullptr);
    QV_ASSERT(delayMs >= resolutionMs);
    if (!callback)
        return false;
    m_Callback = callback;
    m_User = user;
    m_Delay = delayMs;
    m_Resolution = resolutionMs;
    // A periodic timer of 0 ms would spin the timer thread; 1 ms is the finest period it gets.
    const unsigned period = eventKind == kTimePeriodic ? (delayMs > 0 ? delayMs : 1) : 0;
    // A zero id from the service means failure. A one-shot timer is registered with period 0.
    m_TimerId = CQvTimerService::Instance().Set(delayMs, period, callback, user);
    QV_ASSERT(m_TimerId != 0);
    return m_TimerId != 0;
}

bool CQvTimer::Stop() {
    // A timer that was never started or is already stopped returns false, so a second Stop does
    // nothing.
    if (m_TimerId == 0)
        return false;
    CQvTimerService::Instance().Kill(m_TimerId);
    m_TimerId = 0;
    return true;
}
