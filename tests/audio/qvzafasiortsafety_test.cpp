#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "hosttesthelpers.h"
#include "support/rtguard.h"
#include "support/tempfolder.h"
#include "zafasiotestrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// Over a run through every state (capture, exchange, fade, playback, tones, beep, wave log on),
// with the session events (onsets, the passive voice key, the manual window) and a pilot's
// simulated subject speaking, the driver's callback thread neither allocates nor locks. Sanitizer
// builds, which count allocations their own way, still make the run (and look for races and leaks
// in it).
TEST(CQvZafAsioRealTime, NoAllocationOrLockOnTheCallbackThread) {
    TempFolder temp;
    // A microphone: silence, then speech-like bursts that cross the threshold.
    std::vector<int> mic(44100);
    for (std::size_t i = 0; i < mic.size(); ++i)
        mic[i] = (i / 4410) % 2 == 1
                     ? static_cast<int>(std::sin(static_cast<double>(i) * 0.05) * 1.5e9)
                     : 0;
    temp.WriteFile("mic.wav", MakeWaveBytes(1, 16, 44100, {mic}));

    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.inputFile = temp.File("mic.wav");
    config.rates = {44100};
    CQvDriverList::EnablePortAudio(false);
    CQvDriverList::SetSimulatedDriverConfig(config);

    ZafAsioRig rig;
    rig.zaf->SetDriverText(CQvSimulatedDriver::kName);
    rig.MakeRecording(0, 40, 1000);
    rig.MakeRecording(1, 45, 5000);
    rig.zaf->EnableMicrophoneTap(true); // the live view's copy of channel A
    rig.zaf->EnableSpeechTap(true);     // the session log's copy, for speech onsets
    std::vector<CQvPilotSubject::TResponse> responses(3);
    for (CQvPilotSubject::TResponse& response : responses) {
        response.samples.assign(4000, 1 << 29);
        response.latency = 1000;
    }
    CQvPilotSubject subject(std::move(responses));
    rig.zaf->SetPilotSubject(&subject);
    rig.zaf->Init();
    auto* driver = dynamic_cast<CQvSimulatedDriver*>(rig.zaf->GetDriver());
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(rig.zaf->OpenWaveFile(temp.File("TestLog.wav")));
    rig.zaf->MyStartAsioLoop();

    long allocations = -1, locks = -1;
    int statesSeen = 0;
    std::thread callback([&] {
        RtGuard::Reset();
        RtGuard::MarkThisThread(true);
        for (int buffer = 0; buffer < 600; ++buffer) {
            switch (buffer) {
            case 5:
                rig.zaf->m_CurrentIndex = 2;
                rig.zaf->m_bRecording = true;
                break;
            case 40:
                rig.zaf->m_bRecording = false;
                break;
            case 50:
                rig.recordingIndex = 0;
                rig.zaf->ArmSoundTrigger();
                break;
            case 150:
                rig.zaf->m_CurrentIndex = 1;
                rig.zaf->m_bPlaybackTrigger = true;
                break;
            case 200:
                rig.zaf->m_bTone200Request = true;
                break;
            case 100:
            case 250:
            case 480:
                rig.zaf->Beep(1, buffer / 200); // the onsets of trials 0, 1 and 2
                break;
            case 420:
                rig.zaf->m_bTone800Request = true;
                rig.zaf->Beep(3);
                break;
            case 430:
                rig.zaf->m_bManualTriggerEnabled = true;
                rig.zaf->ManualTrigger();
                break;
            case 440:
                rig.zaf->m_bManualTriggerEnabled = false;
                break;
            default:
                break;
            }
            driver->Step();
            statesSeen |= 1 << rig.zaf->GetExchangeState();
        }
        allocations = RtGuard::Allocations();
        locks = RtGuard::Locks();
        RtGuard::MarkThisThread(false);
    });
    callback.join();
    rig.zaf->MyStopAsioLoop();
    EXPECT_TRUE(rig.zaf->CloseWaveFile());
    CQvDriverList::ResetSimulatedDriverConfig();

    EXPECT_EQ(statesSeen, 0b111101); // idle, exchanged, fade-out, both playback states
    EXPECT_EQ(rig.zaf->GetRecording(2).m_BlockCount, 36);
    EXPECT_EQ(rig.zaf->GetWaveLog().GetFramesWritten(), 600 * 64);
    rig.zaf->SetPilotSubject(nullptr);
    // The session's events were all made on the callback thread, under the guard.
    int seen[32] = {};
    TQvExchangeEvent events[256];
    for (std::size_t n; (n = rig.zaf->PopEvents(events, 256)) > 0;)
        for (std::size_t i = 0; i < n; ++i)
            ++seen[events[i].kind];
    EXPECT_EQ(seen[TQvExchangeEvent::OnsetBeep], 3);
    EXPECT_EQ(seen[TQvExchangeEvent::PilotVoice], 3);
    EXPECT_GE(seen[TQvExchangeEvent::VoiceOnset], 3);
    EXPECT_EQ(seen[TQvExchangeEvent::WindowOpen], 1);
    EXPECT_EQ(seen[TQvExchangeEvent::WindowClose], 1);
    EXPECT_EQ(seen[TQvExchangeEvent::WaveLogStart], 1);
    if (RtGuard::Available()) {
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(locks, 0);
    }
}
