// The buffer switch must not allocate or lock: this suite counts heap allocations and mutex locks
// made on the thread that runs the buffer switches, over runs in both processing modes.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "audio/qvbasicasio.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>

namespace {
thread_local bool t_Counting = false;
std::atomic<int> g_Allocations{0};
std::atomic<int> g_Locks{0};
int* volatile g_Sink = nullptr; // keeps the compiler from dropping the control allocation
} // namespace

void* operator new(std::size_t size) {
    if (t_Counting)
        g_Allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using TLock = int (*)(pthread_mutex_t*);
    static TLock real = reinterpret_cast<TLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (t_Counting)
        g_Locks.fetch_add(1);
    return real(mutex);
}

namespace {
class CCountedHost : public CQvBasicAsio {
public:
    using CQvBasicAsio::CQvBasicAsio;
    CQvThreadManager& Threads() { return m_ThreadManager; }
    CRendezvous& ToLoop() { return m_RendezvousToLoop; }
    CRendezvous& FromLoop() { return m_RendezvousFromLoop; }
};

void Touch(void*, CQvBuffer<int>* a, CQvBuffer<int>* b) {
    for (int i = 0; i < a->GetSize(); ++i)
        (*b)[i] = (*a)[i] / 2;
}

unsigned Loop(void* param) {
    auto* host = static_cast<CCountedHost*>(param);
    CQvBuffer<int> a(64), b(64);
    while (host->Threads().ContinueExt(false)) {
        if (host->ToLoop().Receive(&a, &b, 20) == 1)
            host->FromLoop().Send(&a, &b);
    }
    return 1;
}

// Runs buffer switches on this thread with the counters on; returns false if one did not run.
bool CountedSwitches(CQvSimulatedDriver* driver, int count) {
    bool all = true;
    t_Counting = true;
    for (int i = 0; i < count; ++i)
        all = driver->Step() && all;
    t_Counting = false;
    return all;
}
} // namespace

TEST(CQvBasicAsioRealTime, TheCountersSeeAllocationsAndLocks) {
    std::mutex mutex;
    const int allocations = g_Allocations, locks = g_Locks;
    t_Counting = true;
    g_Sink = new int(1);
    mutex.lock();
    t_Counting = false;
    mutex.unlock();
    delete g_Sink;
    EXPECT_EQ(g_Allocations - allocations, 1);
    EXPECT_EQ(g_Locks - locks, 1);
}

TEST(CQvBasicAsioRealTime, BufferSwitchesNeitherAllocateNorLock) {
    TempFolder folder;
    folder.WriteFile("in.wav", MakeWaveBytes(1, 16, 44100, {Ramp(1000, 1, 1), Ramp(1000, 9, 2)}));
    CQvDriverList::EnablePortAudio(false);
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.inputFile = folder.File("in.wav");
    config.captureSeconds = 1;
    CQvDriverList::SetSimulatedDriverConfig(config);

    for (int mode : {0, 1}) {
        CCountedHost host(nullptr, 44100, mode, mode == 1);
        host.SetDriverText(CQvSimulatedDriver::kName);
        host.SetProcessCallback(&Touch, nullptr);
        host.Start();
        host.MyStartAsioLoop();
        if (mode == 1)
            host.Threads().StartThread(&Loop, &host, "Loop");
        auto* driver = dynamic_cast<CQvSimulatedDriver*>(host.GetDriver());
        ASSERT_NE(driver, nullptr);
        g_Allocations = 0;
        g_Locks = 0;
        ASSERT_TRUE(CountedSwitches(driver, 500)) << "mode " << mode;
        EXPECT_EQ(g_Allocations.load(), 0) << "mode " << mode;
        EXPECT_EQ(g_Locks.load(), 0) << "mode " << mode;
        EXPECT_EQ(driver->GetCapturedFrames(), 500 * 64);
    }
    CQvDriverList::ResetSimulatedDriverConfig();
}
