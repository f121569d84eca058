#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

// The process's timer thread: it sleeps to absolute CLOCK_MONOTONIC deadlines (with the kernel's
// timer slack set to its minimum) and calls each timer's callback on itself when it is due.
class CQvTimerService {
public:
    using Callback = int (*)(void* user);

    static CQvTimerService& Instance();
    ~CQvTimerService();

    // Returns the new timer's id (never 0). periodMs 0 makes a one-shot timer.
    unsigned Set(unsigned delayMs, unsigned periodMs, Callback callback, void* user);
    // Removes the timer; when its callback is running on another thread, waits for it to return.
    // Killing an unknown or already fired one-shot timer is harmless.
    void Kill(unsigned id);
    bool IsTimerThread() const { return std::this_thread::get_id() == m_Thread.get_id(); }

private:
    using Clock = std::chrono::steady_clock;
    struct TTimer {
        Clock::time_point due;
        std::chrono::microseconds period{0};
        Callback callback = nullptr;
        void* user = nullptr;
    };

    CQvTimerService();
    void Run();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_CallbackDone;
    std::map<unsigned, TTimer> m_Timers;
    unsigned m_NextId = 1;
    unsigned m_Running = 0; // id whose callback runs now, 0 for none
    bool m_Quit = false;
    std::thread m_Thread;
};
