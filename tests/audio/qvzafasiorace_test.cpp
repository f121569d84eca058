// The exchange's hand-overs between the driver's thread and the others: the recording-done
// event, tone and beep requests, and the event ring.

#include "zafasiotestrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// A thread woken by the recording-done event finds the recording whole, its last block (the one
// of the buffer that saw the release) included.
TEST(CQvZafAsioRace, RecordingDoneWakesAReaderOnlyWhenTheRecordingIsWhole) {
    ZafAsioRig rig;
    constexpr int kRounds = 50;
    std::atomic<int> readRounds{0};
    std::atomic<int> shortReads{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // Polled, so the reader looks the moment the event is set.
            if (!rig.zaf->m_hRecordingDoneEvent.Wait(0))
                continue;
            const CQvBuffer<int>& recording = rig.zaf->GetRecording(1);
            if (recording.m_BlockCount != 2 || recording[64] != 22 || recording[127] != 22)
                shortReads.fetch_add(1);
            readRounds.fetch_add(1);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        rig.zaf->m_CurrentIndex = 1;
        rig.zaf->m_bRecording = true;
        rig.Process(11);
        rig.zaf->m_bRecording = false;
        rig.Process(22);
        while (readRounds.load() <= round)
            std::this_thread::yield();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(readRounds.load(), kRounds);
    EXPECT_EQ(shortReads.load(), 0);
}

// Tone requests made while the driver's thread is making a block are never overwritten by that
// block's decrement: right after a request the counter never holds more than was asked. (Beep
// requests carry their own serial; EveryOnsetBeepRequestIsReported below shows they are kept.)
TEST(CQvZafAsioRace, BackToBackToneRequestsAreNeverLost) {
    ZafAsioRig rig;
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop.load())
            rig.Process(0);
    });
    int toneLost = 0;
    for (int i = 0; i < 5000; ++i) {
        // Alternating sizes: a decrement of the previous request's count shows as too many.
        const int n = i % 2 ? 500 : 1000;
        const long long before = rig.zaf->GetBufferCount();
        rig.zaf->PlayTone(n, 440.0);
        // Whatever block was being made when the request came has been finished by then.
        while (rig.zaf->GetBufferCount() < before + 2)
            std::this_thread::yield();
        toneLost += rig.zaf->m_ToneCounter.load() > n;
    }
    stop = true;
    driver.join();
    EXPECT_EQ(toneLost, 0);
}

// Every onset beep asked for is made and reported, also one asked for while the driver's thread
// is making the block of the one before: each request is told apart from the last.
TEST(CQvZafAsioRace, EveryOnsetBeepRequestIsReported) {
    ZafAsioRig rig;
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop.load())
            rig.Process(0);
    });
    constexpr int kRequests = 3000;
    std::vector<int> seen;
    TQvExchangeEvent events[256];
    for (int i = 0; i < kRequests; ++i) {
        rig.zaf->Beep(1, i);
        // A request that is never told apart from the last is never reported: waiting for it
        // ends at the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::find(seen.begin(), seen.end(), i) == seen.end() &&
               std::chrono::steady_clock::now() < deadline) {
            for (std::size_t n; (n = rig.zaf->PopEvents(events, 256)) > 0;)
                for (std::size_t k = 0; k < n; ++k)
                    if (events[k].kind == TQvExchangeEvent::OnsetBeep)
                        seen.push_back(events[k].index);
            std::this_thread::yield();
        }
    }
    stop = true;
    driver.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// More events than the ring holds: the lost ones are counted, and a reader that starts late can
// skip what is stale and read from now on.
TEST(CQvZafAsioRace, EventsLostToAFullRingAreCountedAndAReaderCanStartFromNow) {
    ZafAsioRig rig(2);
    rig.zaf->m_CurrentIndex = 9; // outside the store: every request is reported as ignored
    for (int i = 0; i < 5000; ++i) {
        rig.zaf->m_bPlaybackTrigger = true;
        rig.Process(0);
    }
    EXPECT_EQ(rig.zaf->GetDroppedEvents(), 5000 - 4096);
    EXPECT_EQ(rig.zaf->SkipPendingEvents(), 4096u);

    rig.zaf->m_bPlaybackTrigger = true;
    rig.Process(0);
    TQvExchangeEvent events[8];
    ASSERT_EQ(rig.zaf->PopEvents(events, 8), 1u);
    EXPECT_EQ(events[0].buffer, 5000);
    EXPECT_EQ(events[0].kind, TQvExchangeEvent::RequestIgnored);
}
