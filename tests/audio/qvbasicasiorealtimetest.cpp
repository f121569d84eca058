// The buffer switch must not allocate or lock: this suite counts heap allocations and mutex locks
// made on the thread that runs the buffer switches, over runs in both processing modes.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/hosttesthelpers.h"
#include "audio/qvbasicasio.h"
#include "support/rtguard.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace {
// Exposes the protected thread manager and rendezvous members so the test can run the loop thread
// that mode 1 needs.
class CCountedHost : public CQvBasicAsio {
public:
    using CQvBasicAsio::CQvBasicAsio;
    CQvThreadManager& Threads() { return m_ThreadManager; }
    CRendezvous& ToLoop() { return m_RendezvousToLoop; }
    CRendezvous& FromLoop() { return m_RendezvousFromLoop; }
};

// Runs inside every buffer switch, so its own work is counted as well. It writes half of each A
// sample into B.
void Touch(void*, CQvBuffer<int>* a, CQvBuffer<int>* b) {
    for (int i = 0; i < a->GetSize(); ++i)
        (*b)[i] = (*a)[i] / 2;
}

// The mode-1 partner of the buffer switch: it hands every received pair straight back. The 20 ms
// timeout lets the loop recheck ContinueExt so the thread can be stopped.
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
    RtGuard::MarkThisThread(true);
    for (int i = 0; i < count; ++i)
        all = driver->Step() && all;
    RtGuard::MarkThisThread(false);
    return all;
}
} // namespace

TEST(CQvBasicAsioRealTime, BufferSwitchesNeitherAllocateNorLock) {
    if (!RtGuard::Available())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer in this build";
    TempFolder folder;
    folder.WriteFile("in.wav", MakeWaveBytes(1, 16, 44100, {Ramp(1000, 1, 1), Ramp(1000, 9, 2)}));
    CQvDriverList::EnablePortAudio(false);
    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.inputFile = folder.File("in.wav");
    config.captureSeconds = 1;
    CQvDriverList::SetSimulatedDriverConfig(config);

    // Mode 1 also keeps the second input.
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
        // The counters are reset after Start and the thread start, so allocations made during
        // setup are not counted.
        RtGuard::Reset();
        ASSERT_TRUE(CountedSwitches(driver, 500)) << "mode " << mode;
        EXPECT_EQ(RtGuard::Allocations(), 0) << "mode " << mode;
        EXPECT_EQ(RtGuard::Locks(), 0) << "mode " << mode;
        // 500 switches of 64 frames are 32000 frames, which fits in the 44100 frames of the
        // one-second capture.
        EXPECT_EQ(driver->GetCapturedFrames(), 500 * 64);
    }
    CQvDriverList::ResetSimulatedDriverConfig();
}
