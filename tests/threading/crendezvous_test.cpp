#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "threading/crendezvous.h"
#include "threading/qvthreadmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {
CQvBuffer<int> Ramp(int n, int start) {
    CQvBuffer<int> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = start + i;
    b.m_BlockCount = 7;
    b.m_StartMark = 1;
    b.m_EndMark = n - 1;
    return b;
}
} // namespace

TEST(CRendezvous, HandsOverBothBuffersCutToTheDestination) {
    CQvThreadManager manager;
    CRendezvous rendezvous;
    rendezvous.Initialize(&manager);
    EXPECT_EQ(manager.GetWakeEventCount(), 2u);

    CQvBuffer<int> longer = Ramp(8, 100);  // cut to 4
    CQvBuffer<int> shorter = Ramp(2, 500); // fills 2 of 4
    CQvBuffer<int> first(4), second(4);
    first.Fill(-1);
    second.Fill(-1);
    std::atomic<int> sent{-2};
    std::thread sender([&] { sent = rendezvous.Send(&longer, &shorter); });
    EXPECT_EQ(rendezvous.Receive(&first, &second, 5000), 1);
    sender.join();
    EXPECT_EQ(sent.load(), 1);
    EXPECT_EQ(first[0], 100);
    EXPECT_EQ(first[3], 103);
    EXPECT_EQ(second[1], 501);
    EXPECT_EQ(second[2], -1);
    EXPECT_EQ(second.m_BlockCount, 7);
    EXPECT_EQ(first.m_EndMark, 7);
}

TEST(CRendezvous, SendWithoutDestinationsStillReleasesTheReceiver) {
    CQvThreadManager manager;
    CRendezvous rendezvous;
    rendezvous.Initialize(&manager);
    CQvBuffer<int> source = Ramp(4, 0);
    std::thread receiver([&] { EXPECT_EQ(rendezvous.Receive(nullptr, nullptr, 5000), 1); });
    EXPECT_EQ(rendezvous.Send(&source, &source), 1);
    receiver.join();
}

TEST(CRendezvous, ShortTimeoutWithoutSender) {
    CQvThreadManager manager;
    CRendezvous rendezvous;
    rendezvous.Initialize(&manager);
    CQvBuffer<int> first(4);
    ClearTraceLines();
    EXPECT_EQ(rendezvous.Receive(&first, nullptr, 5), 0);
    EXPECT_TRUE(TraceContains("Receive: Wait Timeout\n"));
}

TEST(CRendezvous, StoppingTheThreadsReleasesBothSidesForGood) {
    CQvThreadManager manager;
    CRendezvous toWorker, fromWorker;
    toWorker.Initialize(&manager);
    fromWorker.Initialize(&manager);
    CQvBuffer<int> buffer = Ramp(4, 0);
    std::atomic<int> sendResult{-2}, receiveResult{-2};
    // A sender with no receiver and a receiver with no sender both block until the stop.
    std::thread sender([&] { sendResult = toWorker.Send(&buffer, nullptr); });
    std::thread receiver([&] { receiveResult = fromWorker.Receive(&buffer, nullptr, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    manager.StopMyThreads();
    sender.join();
    receiver.join();
    EXPECT_EQ(sendResult.load(), 0);
    EXPECT_EQ(receiveResult.load(), 0);
    // Still released: later calls return at once.
    EXPECT_EQ(toWorker.Send(&buffer, nullptr), 0);
    EXPECT_EQ(fromWorker.Receive(&buffer, nullptr, -1), 0);
    // Initialize arms it again.
    toWorker.Initialize(&manager);
    EXPECT_EQ(toWorker.Receive(&buffer, nullptr, 1), 0);
    EXPECT_EQ(manager.GetWakeEventCount(), 2u);
}

TEST(CRendezvous, UseBeforeInitializeIsReported) {
    CRendezvous rendezvous;
    ClearLogLines();
    const std::size_t before = GetAssertionCount();
    EXPECT_EQ(rendezvous.Receive(nullptr, nullptr, 1), 0);
    EXPECT_GT(GetAssertionCount(), before);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Urk: CRendezvous not initialized!"));
}

// A receiver that gives up must take its offer back: every later Send pairs with exactly one
// later Receive and writes into that Receive's buffers only, and nothing is ever written into the
// buffers of a Receive that returned 0. Receives alternate between giving up at once (time-out 0,
// racing a sender that is on its way) and waiting; the first gives up before any sender exists.
TEST(CRendezvous, AReceiveThatGaveUpLeavesNoStaleHandOver) {
    constexpr std::size_t kReceives = 2000;
    constexpr int kSentinel = -7;
    CQvThreadManager manager;
    CRendezvous rendezvous;
    rendezvous.Initialize(&manager);

    // Every Receive gets buffers of its own, kept to the end, so that a late write shows.
    std::vector<CQvBuffer<int>> firsts, seconds;
    for (std::size_t i = 0; i < kReceives; ++i) {
        firsts.emplace_back(4);
        seconds.emplace_back(4);
        firsts.back().Fill(kSentinel);
        seconds.back().Fill(kSentinel);
    }
    std::vector<int> results(kReceives, -2);
    results[0] = rendezvous.Receive(&firsts[0], &seconds[0], 5);
    ASSERT_EQ(results[0], 0);

    std::atomic<int> delivered{0};
    std::thread sender([&] {
        for (int sequence = 1;; ++sequence) {
            CQvBuffer<int> first = Ramp(4, sequence * 10);
            CQvBuffer<int> second = Ramp(2, -sequence * 10);
            if (rendezvous.Send(&first, &second) != 1)
                return;
            delivered.fetch_add(1);
        }
    });
    for (std::size_t i = 1; i < kReceives; ++i) {
        results[i] = rendezvous.Receive(&firsts[i], &seconds[i], i % 2 ? 0 : 5000);
        // Give a sender on its way the time to arrive while no Receive is waiting.
        if (results[i] == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    manager.StopMyThreads(); // releases the sender's last Send
    sender.join();

    int received = 0;
    for (std::size_t i = 0; i < kReceives && !HasFailure(); ++i) {
        const CQvBuffer<int>& first = firsts[i];
        const CQvBuffer<int>& second = seconds[i];
        if (i % 2 == 0 && i > 0) {
            EXPECT_EQ(results[i], 1) << "receive " << i;
        }
        if (results[i] == 1) {
            ++received; // deliveries arrive in order, none lost, none twice
            EXPECT_EQ(first[0], received * 10) << "receive " << i;
            EXPECT_EQ(first[3], received * 10 + 3) << "receive " << i;
            EXPECT_EQ(second[1], -received * 10 + 1) << "receive " << i;
            EXPECT_EQ(second[2], kSentinel) << "receive " << i;
        } else {
            ASSERT_EQ(results[i], 0) << "receive " << i;
            EXPECT_EQ(first[0], kSentinel) << "receive " << i << " returned 0 but was written";
            EXPECT_EQ(second[0], kSentinel) << "receive " << i << " returned 0 but was written";
        }
    }
    EXPECT_EQ(delivered.load(), received);
}
