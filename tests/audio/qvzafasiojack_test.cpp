#include "audio/hosttesthelpers.h"
#include "audio/jackdummyserver.h"
#include "audio/jackonsetclient.h"
#include "zafasiotestrig.h"

#include <gtest/gtest.h>

#include <cstdio>

// End to end on a real JACK server: one client plays silence and then a burst into the program's
// microphone input, another listens to what the subject would hear. The exchange must put the
// recording on the output from the first sample of the buffer that holds the onset, so it comes
// exactly `offset` samples earlier than the burst itself would come back.
TEST(CQvZafAsioJack, RecordingReachesTheOutputFromTheOnsetBuffer) {
    std::string error;
    ASSERT_TRUE(SharedJackServer().Start(error)) << error;

    ZafAsioRig rig;
    // A recording of a level the burst never has, so its first sample is recognisable.
    constexpr int kRecordingValue = -536870912; // -0.25 of full scale
    CQvBuffer<int>& recording = rig.zaf->GetRecording(0);
    for (int i = 0; i < 64 * 200; ++i)
        recording[i] = kRecordingValue;
    recording.m_BlockCount = 200;
    rig.recordingIndex = 0;
    rig.zaf->Init();
    ASSERT_EQ(rig.zaf->GetDriverName(), "JACK Audio Connection Kit: system");
    int rate = 0, size = 0;
    rig.zaf->GetSampleRateAndBufferSize(&rate, &size);
    ASSERT_EQ(size, 64);
    rig.zaf->MyStartAsioLoop();

    CJackOnsetClient client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(client.ConnectTo("ZAF", error)) << error;
    constexpr int kOffset = 20;

    // A measurement during which the server missed a period (a loaded machine) says nothing
    // about the program: it is made again, a few times at most.
    long long roundTrip = -1;
    long long exchange = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const long long xruns = client.Xruns();
        // The pure round trip: the burst itself comes back on the output. On the first attempt
        // a first burst only lets the server settle the order of the clients it has just
        // connected; the second is measured.
        for (int burst = attempt == 0 ? 0 : 1; burst < 2; ++burst) {
            ASSERT_TRUE(WaitUntil([&] { return client.BurstFrame() < 0 || client.BurstOver(4); }));
            client.Arm(0.5f, 4096, 8, kOffset, 0.5f);
            ASSERT_TRUE(WaitUntil([&] { return client.FirstWatchedFrame() >= 0; }));
            roundTrip = client.FirstWatchedFrame() - client.BurstFrame();
        }
        // The exchange: armed only once the first burst has passed the program entirely (the
        // trigger would fire on its tail otherwise), the same burst brings the recording
        // instead.
        ASSERT_TRUE(WaitUntil([&] { return client.BurstOver(4); }));
        ASSERT_TRUE(WaitUntil([&] { return rig.zaf->GetExchangeState() == 0; }));
        rig.zaf->ArmSoundTrigger();
        client.Arm(0.5f, 4096, 8, kOffset, -0.25f);
        ASSERT_TRUE(WaitUntil([&] { return client.FirstWatchedFrame() >= 0; }));
        exchange = client.FirstWatchedFrame() - client.BurstFrame();
        ASSERT_TRUE(WaitUntil([&] { return client.BurstOver(4); }));
        ASSERT_TRUE(WaitUntil([&] { return rig.zaf->GetExchangeState() == 0; }));
        if (client.Xruns() == xruns)
            break;
        std::printf("the server missed a period during the measurement; measuring again\n");
    }
    rig.zaf->MyStopAsioLoop();

    std::printf("JACK dummy server, 64 frames: pure round trip %lld samples, burst onset to first "
                "recording sample %lld samples (onset %d samples into its buffer)\n",
                roundTrip, exchange, kOffset);
    RecordProperty("round_trip_samples", static_cast<int>(roundTrip));
    RecordProperty("onset_to_recording_samples", static_cast<int>(exchange));
    // The round trip is whole periods (the server's own buffering), and the recording starts at
    // the first sample of the period that holds the onset.
    EXPECT_GE(roundTrip, 0);
    EXPECT_EQ(roundTrip % size, 0);
    EXPECT_EQ(exchange, roundTrip - kOffset);
}
