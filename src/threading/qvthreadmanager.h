#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQvEvent;

// A worker thread procedure: one untyped parameter, the exit code as result.
using QvThreadProc = unsigned (*)(void* param);

struct TThreadData {
    std::string name;
    std::thread::id threadId;
    bool stop = false; // set by no operation of the manager; a true flag stops the thread too
};

// Named cooperative worker threads of one module. A worker asks ContinueExt(false) once per pass
// of its loop and leaves the loop when it answers false; nothing is ever killed from outside.
// The owner calls StopMyThreads before anything the threads use goes away.
class CQvThreadManager {
public:
    CQvThreadManager();
    // Stops nothing. Threads that already left are joined; any still registered are left to run
    // (and traced), since joining them could hang the caller forever.
    ~CQvThreadManager();
    CQvThreadManager(const CQvThreadManager&) = delete;
    CQvThreadManager& operator=(const CQvThreadManager&) = delete;

    void StartThread(QvThreadProc proc, void* param, const std::string& name, int priority = 0);
    // True: go on. False: leave the loop now (the caller's record is gone).
    bool ContinueExt(bool stopNow);
    // Stops the first thread started under this name and waits until it has left its loop.
    void StopThread(const std::string& name);
    // Stops every thread and waits until all have left their loops.
    void StopMyThreads();
    // A worker that returns of its own accord deregisters itself first.
    void ThisThreadWillVerySoonExit();

    // Events signalled (and forgotten) when threads are stopped: they release rendezvous waits.
    void AddWakeEvent(CQvEvent* event);
    std::size_t GetWakeEventCount() const;
    int GetThreadCount() const { return m_ThreadCount.load(std::memory_order_acquire); }
    std::vector<std::string> GetThreadNames() const;

private:
    struct THandle {
        std::thread::id id;
        std::thread thread;
    };

    void AssertCountLocked() const;
    void RemoveRecordLocked(std::size_t index);
    void SignalWakeEventsLocked();
    // Joins the handles of threads that no longer have a record.
    void JoinFinished();

    mutable std::mutex m_Lock;
    std::atomic<int> m_ThreadCount{0};
    bool m_StopAll = false;
    std::unique_ptr<CQvEvent> m_SingleStopEvent;
    int m_PendingStopIndex = -1;
    std::vector<TThreadData> m_Threads;
    std::vector<CQvEvent*> m_WakeEvents;
    std::vector<THandle> m_Handles;
};
