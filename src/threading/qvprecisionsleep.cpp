#include "threading/qvprecisionsleep.h"

#include "foundation/qvtrace.h"

void CQvPrecisionSleep::PrecisionSleep(int milliseconds) {
    QV_ASSERT(milliseconds >= 0);
    if (milliseconds <= 0)
        return;
    m_Timer.Start(static_cast<unsigned>(milliseconds), 0, this, &CQvPrecisionSleep::OnTimer,
                  kTimeOneShot);
    m_Event.Wait();
}

int CQvPrecisionSleep::OnTimer(void* user) {
    static_cast<CQvPrecisionSleep*>(user)->m_Event.Set();
    return 1;
}
