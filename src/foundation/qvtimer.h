#pragma once

// One timer of the process's timer thread: calls a function after a delay, once or periodically.
// The callback runs on the timer thread, never on the thread that called Start.

constexpr unsigned kTimeOneShot = 0;
constexpr unsigned kTimePeriodic = 1;

class CQvTimer {
public:
    using Callback = int (*)(void* user);

    CQvTimer() = default;
    virtual ~CQvTimer();
    CQvTimer(const CQvTimer&) = delete;
    CQvTimer& operator=(const CQvTimer&) = delete;

    // Replaces a timer that is still set. The delay must not be below the resolution.
    bool Start(unsigned delayMs, unsigned resolutionMs, void* user, Callback callback,
               unsigned eventKind);
    // False when no timer is set.
    bool Stop();
    unsigned GetTimerId() const { return m_TimerId; }

private:
    Callback m_Callback = nullptr;
    void* m_User = nullptr;
    unsigned m_Delay = 0;
    unsigned m_Resolution = 0;
    unsigned m_TimerId = 0;
};
