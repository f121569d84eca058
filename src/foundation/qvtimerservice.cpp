/*
 * Runs every timer of the process on the one thread started by the singleton's constructor. Set
 * stores a timer in the id-keyed map under m_Lock and wakes that thread. Run finds the earliest
 * due timer, sleeps until its deadline and calls its callback with the lock released. Kill erases
 * the timer under the same lock and, off the timer thread, waits on m_CallbackDone until that id's
 * callback is no longer running.
 */
#include "foundation/qvtimerservice.h"

#include <pthread.h>
#include <sys/prctl.h>

CQvTimerService& CQvTimerService::Instance() {
    static CQvTimerService service;
    return service;
}

CQvTimerService::CQvTimerService() {
    m_Thread = std::thread([this] { Run(); });
}

CQvTimerService::~CQvTimerService() {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Quit = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

unsigned CQvTimerService::Set(unsigned delayMs, unsigned periodMs, Callback callback, void* user) {
    TTimer timer;
    timer.due = Clock::now() + std::chrono::milliseconds(delayMs);
    timer.period = std::chrono::milliseconds(periodMs);
    timer.callback = callback;
    timer.user = user;
    unsigned id = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        id = m_NextId++;
        // After the counter wraps past the largest unsigned it skips 0, which m_Running uses to
        // mean no callback.
        if (m_NextId == 0)
            m_NextId = 1;
        m_Timers[id] = timer;
    }
    m_Wake.notify_all();
    return id;
}

void CQvTimerService::Kill(unsigned id) {
    std::unique_lock<std::mutex> guard(m_Lock);
    m_Timers.erase(id);
    // A callback that kills its own timer runs on the timer thread, where waiting for m_Running to
    // change would never end.
    if (!IsTimerThread())
        m_CallbackDone.wait(guard, [&] { return m_Running != id; });
}

void CQvTimerService::Run() {
    pthread_setname_np(pthread_self(), "QvTimer");
    // Wake-ups as close to the deadline as the kernel allows (the default slack is 50 us).
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::unique_lock<std::mutex> guard(m_Lock);
    while (!m_Quit) {
        if (m_Timers.empty()) {
            m_Wake.wait(guard);
            continue;
        }
        auto next = m_Timers.begin();
        for (auto it = m_Timers.begin(); it != m_Timers.end(); ++it)
            if (it->second.due < next->second.due)
                next = it;
        const Clock::time_point due = next->second.due;
        if (Clock::now() < due) {
            // Set's notify ends this wait early, so a newly added earlier timer is found by the
            // next scan.
            m_Wake.wait_until(guard, due);
            continue;
        }
        const unsigned id = next->first;
        const TTimer timer = next->second;
        if (timer.period.count() > 0)
            next->second.due += timer.period;
        else
            m_Timers.erase(next);
        m_Running = id;
        guard.unlock();
        timer.callback(timer.user);
        guard.lock();
        m_Running = 0;
        m_CallbackDone.notify_all();
    }
}
