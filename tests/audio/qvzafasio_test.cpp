#include "dsp/qvsignalgenerator.h"
#include "zafasiotestrig.h"

#include "audiodata/qvrounding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {
// The guide-tone generator's samples as the tone stage scales them.
std::vector<int> ToneSamples(double frequency, int from, int count, double factor) {
    std::vector<int> out;
    for (int n = from; n < from + count; ++n)
        out.push_back(
            QvRoundToInt(std::sin(2.0 * M_PI * frequency * n / 44100.0) * 32767.0 * factor));
    return out;
}
} // namespace

TEST(CQvZafAsio, GainActsOnlyAboveOnePointOneAndClamps) {
    struct Case {
        double gain;
        int in;
        int out;
    } cases[] = {
        {1.1, 1000000, 1000000},                         // exactly 1.1: untouched
        {1.0, 1000000, 1000000},                         // 0 dB
        {std::pow(10.0, -6.0 / 20.0), 1000000, 1000000}, // negative dB: no attenuation
        {std::pow(10.0, 1.0 / 20.0), 1000000, 1122018},  // 1 dB
        {2.0, 1500000000, INT_MAX},                      // a positive sample never turns negative
        {2.0, -1500000000, INT_MIN},
        {1.5, 3, 5}, // 4.5: halves away from zero
    };
    for (const Case& c : cases) {
        ZafAsioRig rig;
        rig.gain = c.gain;
        rig.Process(c.in, c.in);
        EXPECT_EQ(rig.a[0], c.out) << c.gain;
        EXPECT_EQ(rig.b[63], c.out) << c.gain;
    }
}

TEST(CQvZafAsio, OnsetThresholdOnTheSmoothedPositivePeak) {
    struct Case {
        int peak;
        bool fires;
    } cases[] = {
        {327680000, false},   // 5000 in 16-bit units: not above 50 * 100
        {327745536, true},    // 5001
        {-2000000000, false}, // a negative-going buffer never triggers
    };
    for (const Case& c : cases) {
        ZafAsioRig rig;
        rig.thresholds[0] = 50;
        rig.MakeRecording(2, 20, 1);
        rig.recordingIndex = 2;
        rig.zaf->ArmSoundTrigger();
        rig.a.Fill(c.peak < 0 ? c.peak : 0);
        rig.a[17] = c.peak;
        rig.b.Fill(0);
        rig.zaf->ProcessBuffers(&rig.a, &rig.b);
        EXPECT_EQ(!rig.zaf->m_bSoundTriggerArmed.load(), c.fires) << c.peak;
        EXPECT_EQ(rig.zaf->GetExchangeState() != 0, c.fires) << c.peak;
        if (c.fires) { // recording 2 replaces A in the trigger's own buffer
            EXPECT_EQ(rig.a[0], 1);
        }
    }
}

TEST(CQvZafAsio, TriggerSwitchesBackToThresholdOne) {
    ZafAsioRig rig;
    rig.zaf->m_pTriggerThreshold.store(&rig.thresholds[3]); // threshold 4 = 2
    rig.zaf->ArmSoundTrigger();
    rig.Process(300 * 65536); // level 300 > 200
    EXPECT_EQ(rig.zaf->m_pTriggerThreshold.load(), &rig.thresholds[0]);
    EXPECT_FALSE(rig.zaf->m_bSoundTriggerArmed.load());
}

TEST(CQvZafAsio, ManualTriggerWaitsForTheWindow) {
    ZafAsioRig rig;
    rig.MakeRecording(1, 30, 100);
    rig.recordingIndex = 1;
    rig.zaf->ManualTrigger();
    rig.Process(5);
    rig.Process(5);
    EXPECT_EQ(rig.A(), std::vector<int>(64, 5)); // window closed: still pending
    EXPECT_TRUE(rig.zaf->IsManualTriggerPending());
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.Process(5);
    EXPECT_EQ(rig.a[0], 100); // fires in the window's first buffer
    EXPECT_FALSE(rig.zaf->IsManualTriggerPending());
}

// A window shorter than a block (a prelay equal to the display time holds it open for 1 ms) is
// still a window, and a press never outlives the window it was meant for: not into the next
// window of the same trial, and not past the next trial's onset.
TEST(CQvZafAsio, EveryWindowIsSeenAndAPressDiesWithItsWindow) {
    const auto events = [](ZafAsioRig& rig) {
        std::vector<TQvExchangeEvent::EKind> kinds;
        TQvExchangeEvent e[64];
        for (std::size_t n; (n = rig.zaf->PopEvents(e, 64)) > 0;)
            for (std::size_t i = 0; i < n; ++i)
                if (e[i].kind != TQvExchangeEvent::RequestIgnored)
                    kinds.push_back(e[i].kind);
        return kinds;
    };
    using K = TQvExchangeEvent;
    ZafAsioRig rig;
    rig.MakeRecording(1, 30, 100);
    rig.recordingIndex = 1;
    rig.zaf->SkipPendingEvents();

    // Opened and closed between two blocks: both edges are reported in the next block.
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.zaf->m_bManualTriggerEnabled = false;
    rig.Process(5);
    EXPECT_EQ(events(rig), (std::vector<K::EKind>{K::WindowOpen, K::WindowClose}));

    // A press in that short window fires in it.
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.zaf->ManualTrigger();
    rig.zaf->m_bManualTriggerEnabled = false;
    rig.Process(5);
    EXPECT_EQ(rig.a[0], 100);
    EXPECT_EQ(events(rig),
              (std::vector<K::EKind>{K::WindowOpen, K::Trigger, K::WindowClose, K::ExchangeStart}));
    for (int i = 0; i < 40; ++i) // the exchange plays to its end
        rig.Process(5);

    // A press in a window that closes before the driver acts on it does not wait for the next.
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.Process(5);
    rig.zaf->ManualTrigger();
    rig.zaf->m_bManualTriggerEnabled = false;
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.Process(5);
    EXPECT_FALSE(rig.zaf->IsManualTriggerPending());
    EXPECT_EQ(rig.a[0], 5);
    rig.zaf->m_bManualTriggerEnabled = false;
    rig.Process(5);

    // A press before any window waits for it, but not past the next trial's onset.
    rig.zaf->ManualTrigger();
    rig.Process(5);
    EXPECT_TRUE(rig.zaf->IsManualTriggerPending());
    rig.zaf->Beep(1, 0);
    rig.Process(5);
    EXPECT_FALSE(rig.zaf->IsManualTriggerPending());
    rig.zaf->m_bManualTriggerEnabled = true;
    rig.Process(5);
    EXPECT_EQ(rig.a[0], 5);
    EXPECT_EQ(rig.zaf->GetExchangeState(), 0);
}

TEST(CQvZafAsio, ExperimenterChannelOffHidesTheToneButNotTheBeep) {
    ZafAsioRig rig;
    rig.experimenterChannel = false;
    rig.zaf->PlayTone(50, 440.0);
    rig.Process(1234, 0);
    EXPECT_EQ(rig.B(), std::vector<int>(64, 1234)); // B := A after the tone stage
    EXPECT_FALSE(rig.toneFlag.load());              // the first buffer clears the flag
    rig.zaf->Beep(1);
    rig.Process(1234, 0);
    int beep = 0;
    CQvSignalGenerator reference(2, 44100, 16, 3520.0, 0.0, 1.0);
    reference.NextInt(beep);
    reference.NextInt(beep);
    EXPECT_EQ(rig.b[1], beep * 32768);
    EXPECT_EQ(rig.a[1], 1234);
}

TEST(CQvZafAsio, ToneRequestDuringABurstRestartsIt) {
    ZafAsioRig rig;
    rig.zaf->PlayTone(50, 440.0);
    for (int i = 0; i < 10; ++i)
        rig.Process(0);
    EXPECT_EQ(rig.zaf->m_ToneCounter.load(), 40);
    rig.zaf->m_bTone800Request = true;
    rig.Process(0);
    // Restarted at 200, then two tone blocks in this buffer: the request's and the flag's.
    EXPECT_EQ(rig.zaf->m_ToneCounter.load(), 198);
    const std::vector<int> expected = ToneSamples(800.0, 11 * 64, 64, 10000.0);
    EXPECT_EQ(rig.B(), expected);
}

TEST(CQvZafAsio, LowPassFollowsItsLink) {
    ZafAsioRig rig;
    rig.lowPassWeight = 0.5;
    rig.a.Fill(0);
    rig.a[0] = 1000;
    rig.a[1] = 1000;
    rig.b.Fill(0);
    rig.zaf->ProcessBuffers(&rig.a, &rig.b);
    EXPECT_EQ(rig.a[0], 500);
    EXPECT_EQ(rig.a[1], 750);
    EXPECT_EQ(rig.a[2], 375);
}

TEST(CQvZafAsioExchange, HundredBlocksThenTheFadeThenLive) {
    ZafAsioRig rig;
    rig.MakeRecording(0, 100, 1000);
    rig.zaf->m_CurrentIndex = 0;
    rig.zaf->m_bExchangeTrigger = true;
    CQvCrossfade fade(64);
    fade.Start(1024);
    for (int buffer = 1; buffer <= 101; ++buffer) {
        rig.Process(-7);
        const int block = buffer - 1;
        std::vector<int> expected(64, -7);
        if (buffer <= 84) {
            for (int i = 0; i < 64; ++i)
                expected[static_cast<std::size_t>(i)] = 1000 + block * 64 + i;
        } else if (buffer <= 100) {
            std::vector<int> recording(64), live(64, -7);
            for (int i = 0; i < 64; ++i)
                recording[static_cast<std::size_t>(i)] = 1000 + block * 64 + i;
            fade.Mix(live.data(), recording.data(), expected.data());
        }
        ASSERT_EQ(rig.A(), expected) << "buffer " << buffer;
    }
    EXPECT_EQ(rig.zaf->GetExchangeState(), 0);
}

TEST(CQvZafAsioExchange, ShortRecordingFadesFromItsFirstBlock) {
    ZafAsioRig rig;
    rig.MakeRecording(0, 10, 0);
    for (int i = 0; i < 640; ++i)
        rig.zaf->GetRecording(0)[i] = 1000000;
    rig.zaf->m_bExchangeTrigger = true;
    rig.Process(0);
    EXPECT_EQ(rig.zaf->GetExchangeState(), 3);
    EXPECT_EQ(rig.a[0], 1000000); // θ = 0: all recording
    for (int buffer = 2; buffer <= 10; ++buffer)
        rig.Process(0);
    // The last sample is k = 639 of a 1024-sample fade: cos² of that is about 31 per cent.
    const double theta = (M_PI / 2.0) * 639.0 / 1023.0;
    EXPECT_EQ(rig.a[63], QvRoundToInt(std::cos(theta) * std::cos(theta) * 1e6));
    EXPECT_NEAR(rig.a[63] / 1e6, 0.31, 0.01);
    EXPECT_EQ(rig.zaf->GetExchangeState(), 0);
}

TEST(CQvZafAsioExchange, PlaybackMarkers) {
    struct Case {
        int blocks;
        int firstRecordingBlock; // 1-based; 0: none
        int lastRecordingBlock;
    } cases[] = {{30, 0, 0}, {45, 22, 25}};
    for (const Case& c : cases) {
        ZafAsioRig rig;
        rig.MakeRecording(3, c.blocks, 500);
        rig.zaf->m_CurrentIndex = 3;
        rig.zaf->m_bPlaybackTrigger = true;
        int toneSample = 0;
        for (int block = 1; block <= c.blocks; ++block) {
            rig.Process(9, 0);
            const bool recording = block >= c.firstRecordingBlock && block <= c.lastRecordingBlock;
            std::vector<int> expected(64);
            if (recording) {
                for (int i = 0; i < 64; ++i)
                    expected[static_cast<std::size_t>(i)] = 500 + (block - 1) * 64 + i;
            } else {
                expected = ToneSamples(440.0, toneSample, 64, 15000.0);
                toneSample += 64;
            }
            ASSERT_EQ(rig.B(), expected) << c.blocks << " blocks, block " << block;
            EXPECT_EQ(rig.A(), std::vector<int>(64, 9)); // playback never touches A
        }
        EXPECT_EQ(rig.zaf->GetExchangeState(), 0);
    }
}

TEST(CQvZafAsioCapture, RecordControlSeenByOneBuffer) {
    ZafAsioRig rig;
    rig.zaf->m_CurrentIndex = 1;
    rig.zaf->m_bRecording = true;
    rig.Process(11);
    rig.zaf->m_bRecording = false;
    rig.Process(22);
    const CQvBuffer<int>& recording = rig.zaf->GetRecording(1);
    EXPECT_EQ(recording.m_BlockCount, 2);
    EXPECT_EQ(recording[0], 11);
    EXPECT_EQ(recording[64], 22);
    EXPECT_EQ(recording[128], 0);
    // Handed over in place: the display finds it by the index, not in a copy.
    EXPECT_EQ(rig.zaf->GetLastCaptureIndex(), 1);
    EXPECT_TRUE(rig.zaf->m_hRecordingDoneEvent.Wait(0));
}

TEST(CQvZafAsioExchange, RequestsWaitForTheIdleMachine) {
    ZafAsioRig rig;
    rig.MakeRecording(0, 20, 100);
    rig.MakeRecording(1, 0, 0);
    rig.zaf->m_bExchangeTrigger = true;
    rig.zaf->m_bPlaybackTrigger = true; // the exchange goes first
    rig.Process(0);
    EXPECT_EQ(rig.zaf->GetExchangeState(), 2);
    rig.zaf->m_bExchangeTrigger = true; // a trigger while busy waits
    for (int i = 0; i < 19; ++i)
        rig.Process(0);
    EXPECT_EQ(rig.zaf->GetExchangeState(), 0);
    EXPECT_TRUE(rig.zaf->m_bExchangeTrigger.load());
    rig.Process(0); // the pending trigger starts the next exchange
    EXPECT_EQ(rig.a[0], 100);
    for (int i = 0; i < 19; ++i)
        rig.Process(0);
    rig.Process(0); // and then the playback
    EXPECT_EQ(rig.zaf->GetExchangeState(), 4);

    // A recording of no blocks consumes the request and nothing happens.
    ZafAsioRig empty;
    empty.zaf->m_CurrentIndex = 1;
    empty.zaf->m_bExchangeTrigger = true;
    empty.Process(5);
    EXPECT_FALSE(empty.zaf->m_bExchangeTrigger.load());
    EXPECT_EQ(empty.zaf->GetExchangeState(), 0);
    EXPECT_EQ(empty.A(), std::vector<int>(64, 5));
}

TEST(CQvZafAsioCapture, AnIndexOutsideTheStoreIsRefusedAndReportedOnce) {
    ZafAsioRig rig(2);
    rig.zaf->m_CurrentIndex = 7;
    rig.zaf->m_bRecording = true;
    for (int i = 0; i < 5; ++i)
        rig.Process(3);
    rig.zaf->m_bRecording = false;
    rig.Process(3);
    EXPECT_EQ(rig.zaf->GetCaptureState(), 0);
    TQvExchangeEvent events[16];
    const std::size_t n = rig.zaf->PopEvents(events, 16);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(events[0].kind, TQvExchangeEvent::RequestIgnored);
    EXPECT_EQ(events[0].index, 7);
    EXPECT_EQ(rig.zaf->GetRecording(0).m_BlockCount, 0);
}
