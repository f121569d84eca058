#include "foundation/qvtrace.h"
#include "threading/qvevent.h"
#include "threading/qvthreadmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A worker as the program writes them: loop while the manager says go on, then say goodbye.
struct Worker {
    CQvThreadManager* manager = nullptr;
    std::atomic<int> passes{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> exitOnItsOwn{false};
};

unsigned WorkerProc(void* param) {
    auto* w = static_cast<Worker*>(param);
    while (w->manager->ContinueExt(false)) {
        w->passes.fetch_add(1);
        if (w->exitOnItsOwn.load()) {
            w->manager->ThisThreadWillVerySoonExit();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    w->finished = true;
    return 1;
}

void WaitForPasses(const Worker& w, int n) {
    while (w.passes.load() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(CQvThreadManager, StopAllWithNoThreadsStillReleasesWakeEvents) {
    CQvThreadManager manager;
    CQvEvent stop(CQvEvent::ManualReset);
    manager.AddWakeEvent(&stop);
    ClearTraceLines();
    manager.StopMyThreads();
    EXPECT_TRUE(stop.IsSet());
    EXPECT_EQ(manager.GetWakeEventCount(), 0u);
    EXPECT_FALSE(TraceContains("TM::StopMyThreads"));
}

TEST(CQvThreadManager, StopAllStopsEveryThreadWithTrace) {
    CQvThreadManager manager;
    Worker a, b;
    a.manager = b.manager = &manager;
    manager.StartThread(&WorkerProc, &a, "CZAFView::JoystickThread");
    manager.StartThread(&WorkerProc, &b, "CQvZafModule::AnimationThread");
    WaitForPasses(a, 2);
    WaitForPasses(b, 2);
    ClearTraceLines();
    manager.StopMyThreads();
    EXPECT_EQ(manager.GetThreadCount(), 0);
    EXPECT_TRUE(a.finished && b.finished); // joined: both have returned
    EXPECT_TRUE(TraceContains("\nTM::StopMyThreads: Stopping 2 Thread(s): "
                              "'CZAFView::JoystickThread' 'CQvZafModule::AnimationThread' \n"));
    EXPECT_TRUE(TraceContains("TM::ContinueExt: Thread 'CZAFView::JoystickThread is stopped'"));
    // Stop-all is over: a thread without a record is answered true again.
    EXPECT_TRUE(manager.ContinueExt(false));
}

TEST(CQvThreadManager, SingleStopTakesTheFirstOfTwoWithTheSameName) {
    CQvThreadManager manager;
    Worker first, second;
    first.manager = second.manager = &manager;
    manager.StartThread(&WorkerProc, &first, "Same");
    manager.StartThread(&WorkerProc, &second, "Same");
    WaitForPasses(first, 1);
    ClearTraceLines();
    manager.StopThread("Same");
    EXPECT_TRUE(first.finished);
    EXPECT_FALSE(second.finished);
    EXPECT_EQ(manager.GetThreadCount(), 1);
    EXPECT_TRUE(TraceContains("======> CQvThreadManager::StopThread: 'Same' \n"));
    EXPECT_TRUE(TraceContains("TM::ContinueExt: Single Thread 'Same to be stopped.'\n"));
    const int before = second.passes.load();
    WaitForPasses(second, before + 2); // the other goes on
    manager.StopMyThreads();
    EXPECT_TRUE(second.finished);
}

TEST(CQvThreadManager, StopByUnknownNameReturnsAtOnce) {
    CQvThreadManager manager;
    Worker w;
    w.manager = &manager;
    manager.StartThread(&WorkerProc, &w, "Running");
    manager.StopThread("NotRunning");
    manager.StopThread("running"); // names compare exactly
    EXPECT_EQ(manager.GetThreadCount(), 1);
    manager.StopMyThreads();
}

TEST(CQvThreadManager, ThreadWithoutRecordIsAnsweredByTheFlags) {
    CQvThreadManager manager;
    EXPECT_TRUE(manager.ContinueExt(false));
    EXPECT_FALSE(manager.ContinueExt(true));
}

TEST(CQvThreadManager, ThreadThatLeavesOnItsOwnDeregistersAndWakes) {
    CQvThreadManager manager;
    CQvEvent stop(CQvEvent::ManualReset);
    manager.AddWakeEvent(&stop);
    Worker w;
    w.manager = &manager;
    w.exitOnItsOwn = true;
    ClearTraceLines();
    manager.StartThread(&WorkerProc, &w, "Leaver");
    while (!w.finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(manager.GetThreadCount(), 0);
    EXPECT_TRUE(stop.IsSet());
    EXPECT_TRUE(
        TraceContains("CQvThreadManager::ThisThreadWillVerySoonExit: Thread 'Leaver is very "
                      "soon stopped'"));
    manager.StopMyThreads();
}

namespace {

// A thread that never asks ContinueExt: it waits until someone asks to stop it and then leaves on
// its own, so it is gone before the single stop can reach it.
struct Leaver {
    CQvThreadManager* manager = nullptr;
    std::atomic<bool> finished{false};
};

unsigned LeaverProc(void* param) {
    auto* l = static_cast<Leaver*>(param);
    while (!TraceContains("======> CQvThreadManager::StopThread: 'Leaver' \n"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    l->manager->ThisThreadWillVerySoonExit();
    l->finished = true;
    return 1;
}

} // namespace

// The thread a StopThread waits for leaves by itself: StopThread returns, and the single stop
// does not move on to the thread recorded after it (or, when it was the last, wait for ever).
TEST(CQvThreadManager, SingleStopOfAThreadThatLeavesOnItsOwnStopsNoOther) {
    for (const bool leaverFirst : {true, false}) {
        SCOPED_TRACE(leaverFirst ? "leaver started first" : "leaver started last");
        CQvThreadManager manager;
        Worker runner;
        runner.manager = &manager;
        Leaver leaver;
        leaver.manager = &manager;
        ClearTraceLines();
        if (leaverFirst)
            manager.StartThread(&LeaverProc, &leaver, "Leaver");
        manager.StartThread(&WorkerProc, &runner, "Runner");
        if (!leaverFirst)
            manager.StartThread(&LeaverProc, &leaver, "Leaver");
        WaitForPasses(runner, 1);

        manager.StopThread("Leaver");
        EXPECT_TRUE(leaver.finished); // joined
        ASSERT_EQ(manager.GetThreadNames(), std::vector<std::string>{"Runner"});
        const int before = runner.passes.load();
        WaitForPasses(runner, before + 3); // the other goes on
        EXPECT_FALSE(runner.finished);
        EXPECT_FALSE(TraceContains("Single Thread 'Runner"));

        // A later single stop still works and names the right thread.
        manager.StopThread("Runner");
        EXPECT_TRUE(runner.finished);
        EXPECT_EQ(manager.GetThreadCount(), 0);
        manager.StopMyThreads();
    }
}
