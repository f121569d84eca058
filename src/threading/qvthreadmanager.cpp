#include "threading/qvthreadmanager.h"

#include "foundation/qvtrace.h"
#include "threading/qvevent.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

CQvThreadManager::CQvThreadManager()
    : m_SingleStopEvent(std::make_unique<CQvEvent>(CQvEvent::AutoReset)) {}

CQvThreadManager::~CQvThreadManager() {
    JoinFinished();
    std::lock_guard<std::mutex> guard(m_Lock);
    for (THandle& handle : m_Handles) {
        if (handle.thread.joinable()) {
            TraceDebug("CQvThreadManager: a thread is still running at destruction\n");
            handle.thread.detach();
        }
    }
}

void CQvThreadManager::AssertCountLocked() const {
    QV_ASSERT(m_ThreadCount.load(std::memory_order_relaxed) == static_cast<int>(m_Threads.size()));
}

void CQvThreadManager::StartThread(QvThreadProc proc, void* param, const std::string& name,
                                   int priority) {
    (void)priority; // every thread of the program runs at normal priority
    std::lock_guard<std::mutex> guard(m_Lock);
    // The lock is held while the thread begins, so a thread that asks ContinueExt at once waits
    // until its record exists.
    std::thread thread([proc, param, name] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        proc(param);
    });
    const std::thread::id id = thread.get_id();
    m_Threads.push_back(TThreadData{name, id, false});
    m_Handles.push_back(THandle{id, std::move(thread)});
    m_ThreadCount.fetch_add(1, std::memory_order_acq_rel);
}

void CQvThreadManager::RemoveRecordLocked(std::size_t index) {
    m_Threads.erase(m_Threads.begin() + static_cast<std::ptrdiff_t>(index));
    m_ThreadCount.fetch_sub(1, std::memory_order_acq_rel);
    // A pending single stop must keep naming its own thread: a record removed before it moves it
    // down by one, and the thread itself leaving, by whatever way, ends the stop and releases the
    // waiting StopThread. Otherwise the index would name the next thread (which would then be
    // stopped in its place) or no thread at all (and StopThread would wait for ever).
    const int removed = static_cast<int>(index);
    if (m_PendingStopIndex == removed) {
        m_PendingStopIndex = -1;
        m_SingleStopEvent->Set();
    } else if (m_PendingStopIndex > removed) {
        --m_PendingStopIndex;
    }
}

bool CQvThreadManager::ContinueExt(bool stopNow) {
    std::lock_guard<std::mutex> guard(m_Lock);
    AssertCountLocked();
    const std::thread::id me = std::this_thread::get_id();
    if (m_PendingStopIndex != -1 && m_PendingStopIndex < static_cast<int>(m_Threads.size()) &&
        m_Threads[static_cast<std::size_t>(m_PendingStopIndex)].threadId == me) {
        const std::size_t index = static_cast<std::size_t>(m_PendingStopIndex);
        TraceDebug("TM::ContinueExt: Single Thread '%s to be stopped.'\n",
                   m_Threads[index].name.c_str());
        RemoveRecordLocked(index); // clears the index and releases StopThread
        return false;
    }
    bool stop = m_StopAll || stopNow;
    for (std::size_t i = 0; i < m_Threads.size(); ++i) {
        if (m_Threads[i].threadId == me && (m_Threads[i].stop || stop)) {
            TraceDebug("TM::ContinueExt: Thread '%s is stopped'\n", m_Threads[i].name.c_str());
            RemoveRecordLocked(i);
            stop = true;
            break;
        }
    }
    return !stop;
}

void CQvThreadManager::StopThread(const std::string& name) {
    std::thread::id stopped;
    bool pending = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        AssertCountLocked();
        for (std::size_t i = 0; i < m_Threads.size(); ++i) {
            if (m_Threads[i].name == name) {
                TraceDebug("======> CQvThreadManager::StopThread: '%s' \n", name.c_str());
                m_PendingStopIndex = static_cast<int>(i);
                stopped = m_Threads[i].threadId;
                pending = true;
                break;
            }
        }
    }
    if (!pending)
        return;
    m_SingleStopEvent->Wait();
    // The thread has left its loop; wait for it to return so nothing it uses is freed under it.
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (auto it = m_Handles.begin(); it != m_Handles.end(); ++it) {
            if (it->id == stopped) {
                finished = std::move(it->thread);
                m_Handles.erase(it);
                break;
            }
        }
    }
    if (finished.joinable()) {
        if (finished.get_id() == std::this_thread::get_id())
            finished.detach();
        else
            finished.join();
    }
}

void CQvThreadManager::SignalWakeEventsLocked() {
    for (CQvEvent* event : m_WakeEvents)
        event->Set();
    m_WakeEvents.clear();
}

void CQvThreadManager::StopMyThreads() {
    bool anyThread = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        anyThread = !m_Threads.empty();
        AssertCountLocked();
        if (!m_Threads.empty()) {
            std::string text = "\nTM::StopMyThreads: Stopping " + std::to_string(m_Threads.size()) +
                               " Thread(s): ";
            for (const TThreadData& data : m_Threads)
                text += "'" + data.name + "' ";
            text += "\n";
            TraceDebug("%s", text.c_str());
        }
        SignalWakeEventsLocked();
        m_StopAll = true;
    }
    while (m_ThreadCount.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Time for stopped threads to finish what follows their loop; with none there is
        // nothing to wait for (a program with several modules closes without it adding up).
        if (anyThread)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_StopAll = false;
    }
    JoinFinished();
}

void CQvThreadManager::ThisThreadWillVerySoonExit() {
    std::lock_guard<std::mutex> guard(m_Lock);
    AssertCountLocked();
    const std::thread::id me = std::this_thread::get_id();
    for (std::size_t i = 0; i < m_Threads.size(); ++i) {
        if (m_Threads[i].threadId == me) {
            TraceDebug("======> CQvThreadManager::ThisThreadWillVerySoonExit: Thread '%s is very "
                       "soon stopped'\n",
                       m_Threads[i].name.c_str());
            RemoveRecordLocked(i);
            SignalWakeEventsLocked();
            return;
        }
    }
}

void CQvThreadManager::JoinFinished() {
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (auto it = m_Handles.begin(); it != m_Handles.end();) {
            const bool registered =
                std::any_of(m_Threads.begin(), m_Threads.end(),
                            [&](const TThreadData& data) { return data.threadId == it->id; });
            if (!registered) {
                finished.push_back(std::move(it->thread));
                it = m_Handles.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : finished) {
        if (!thread.joinable())
            continue;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void CQvThreadManager::AddWakeEvent(CQvEvent* event) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_WakeEvents.push_back(event);
}

std::size_t CQvThreadManager::GetWakeEventCount() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_WakeEvents.size();
}

std::vector<std::string> CQvThreadManager::GetThreadNames() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> names;
    for (const TThreadData& data : m_Threads)
        names.push_back(data.name);
    return names;
}
