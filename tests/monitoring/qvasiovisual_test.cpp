#include "monitoring/qvasiovisual.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvexchangesettings.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "foundation/qvregistry.h"
#include "monitoring/recordingscopes.h"
#include "support/tempfolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Runs the GUI thread's events until the condition holds (at most 10 s).
bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr int kRecordFrom = 300;   // buffer at which the record control goes down
constexpr int kBurstOffset = 1000; // samples into the capture where the word starts

class AsioVisualTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Previous = SetQvComponentFactory(m_Scopes);
        CQvDriverList::EnablePortAudio(false);
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
        // The microphone: sample i is i % 20000 (16-bit units) until the word, then a loud tone.
        std::vector<std::int16_t> mic(44100);
        for (int i = 0; i < 44100; ++i)
            mic[static_cast<std::size_t>(i)] =
                i < kRecordFrom * 64 + kBurstOffset
                    ? static_cast<std::int16_t>(i % 20000 / 100)
                    : static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 500.0 * i / 44100));
        CQvWaveFileIOBaseExt file;
        ASSERT_TRUE(file.OpenForWriting(m_Folder.File("mic.wav"), 1, 16, 44100));
        ASSERT_TRUE(file.WriteData(mic.data(), static_cast<std::int64_t>(mic.size() * 2)));
        ASSERT_TRUE(file.CloseWriting());
        TQvSimulatedDriverConfig config;
        config.mode = TQvSimulatedDriverConfig::Stepped;
        config.inputFile = m_Folder.File("mic.wav");
        config.loopInput = false;
        config.captureSeconds = 2;
        CQvDriverList::SetSimulatedDriverConfig(config);
    }
    void TearDown() override {
        m_Visual.reset();
        SetQvComponentFactory(m_Previous);
        CQvDriverList::ResetSimulatedDriverConfig();
        WriteRegistryString("Audio", "DriverName", "JACK");
    }

    // Made as the presentation module makes it; returns once the windows exist.
    CQvAsioVisual& Make(int windowSize = 1) {
        m_WindowSize = windowSize;
        m_Visual = std::make_unique<CQvAsioVisual>(nullptr, 44100);
        m_Settings.LinkTo(*m_Visual);
        m_Visual->m_pWindowSizeSetting = &m_WindowSize;
        m_Visual->CreateBuffers(3);
        EXPECT_TRUE(WaitFor([&] { return m_Visual->GetRebuildCount() >= 1; }));
        return *m_Visual;
    }
    CQvSimulatedDriver* Driver() {
        return dynamic_cast<CQvSimulatedDriver*>(m_Visual->GetDriver());
    }
    void Step(int buffers) {
        for (int i = 0; i < buffers; ++i)
            ASSERT_TRUE(Driver()->Step());
    }
    // Holds the record control on recording 1 from kRecordFrom for `held` buffers; the capture
    // then holds held + 1 blocks.
    void Capture(int held) {
        m_Visual->m_CurrentIndex = 1;
        Step(kRecordFrom - static_cast<int>(m_Visual->GetBufferCount()));
        m_Visual->m_bRecording = true;
        Step(held);
        m_Visual->m_bRecording = false;
        Step(1);
        ASSERT_TRUE(WaitFor([&] { return m_Scopes->Get("Oscilloscope3").updates >= 1; }));
    }

    TempFolder m_Folder;
    std::shared_ptr<CRecordingScopes> m_Scopes = std::make_shared<CRecordingScopes>();
    std::shared_ptr<CQvComponentFactory> m_Previous;
    TQvExchangeSettings m_Settings;
    std::atomic<int> m_WindowSize{1};
    std::unique_ptr<CQvAsioVisual> m_Visual;
};

} // namespace

TEST_F(AsioVisualTest, FourScopesAreBuiltThenTheStreamStarts) {
    for (int windowSize : {1, 2, 3}) {
        SCOPED_TRACE(windowSize);
        CQvAsioVisual& visual = Make(windowSize);
        EXPECT_TRUE(Driver()->IsRunning());
        struct TExpected {
            const char* name;
            const char* title;
            CRect rect;
            double span;
            const char* flags;
            bool hidden;
        } expected[] = {
            {"Microphone Signal",
             "Microphone Signal",
             {50, 50, 650, 250},
             20.0,
             ";Popup;ForceSize;",
             false},
            {"Oscilloscope1",
             "Normalized Recording",
             {100, 100, 100 + 600 * windowSize, 100 + 200 * windowSize},
             1000.0,
             ";Popup;ForceSize;ForceFreeRun;",
             false},
            {"Oscilloscope2",
             "Start-Stop Computing Magic...",
             {150, 150, 750, 350},
             1000.0,
             ";Popup;ForceSize;ForceFreeRun;",
             true},
            {"Oscilloscope3",
             "Trimmed Recording",
             {200, 200, 800, 400},
             1000.0,
             ";Popup;ForceSize;ForceFreeRun;",
             true},
        };
        for (const TExpected& e : expected) {
            const TScopeRecord scope = m_Scopes->Get(e.name);
            EXPECT_EQ(scope.params.title, e.title);
            EXPECT_EQ(scope.params.rect, e.rect) << e.name;
            EXPECT_EQ(scope.params.xTo, e.span);
            EXPECT_DOUBLE_EQ(scope.params.xPerSample, 1000.0 / 44100);
            EXPECT_EQ(scope.params.windowFlags, e.flags);
            EXPECT_EQ(scope.params.xUnit, "ms");
            EXPECT_EQ(scope.params.yUnit, "Ampl");
            EXPECT_EQ(scope.mouseMode, "Selection");
            EXPECT_EQ(scope.hidden, e.hidden) << e.name;
        }
        EXPECT_FALSE(m_Scopes->Get("Oscilloscope1").topIndication);
        visual.ShowScopes();
        EXPECT_FALSE(m_Scopes->Get("Oscilloscope3").hidden);
        m_Visual.reset();
    }
}

// A capture of 34 blocks whose word starts 1000 samples in: after the recording-done event the
// recording starts with the word, and the views show the capture, its end and the cut.
TEST_F(AsioVisualTest, ACaptureIsTrimmedToItsWordAndShown) {
    CQvAsioVisual& visual = Make();
    Capture(33);
    const TScopeRecord normalized = m_Scopes->Get("Oscilloscope1");
    EXPECT_EQ(normalized.updates, 1);
    EXPECT_EQ(normalized.lastBlockCount, 34);
    ASSERT_EQ(normalized.vertical.count(1), 1u);
    EXPECT_NEAR(normalized.vertical.at(1).first, 49.342, 0.001); // 34 x 64 x 1000 / 44100
    EXPECT_EQ(normalized.vertical.at(1).second, 0xFF0000u);
    EXPECT_EQ(normalized.horizontal.at(0).second, 0xFFFF00u);
    EXPECT_GT(visual.GetLastThreshold(), 0);
    EXPECT_NEAR(normalized.horizontal.at(0).first, visual.GetLastThreshold() / 32768 / 32768.0,
                1e-12);

    const CQvBuffer<int>& recording = visual.GetRecording(1);
    EXPECT_GE(recording.m_StartMark, kBurstOffset);
    EXPECT_LT(recording.m_StartMark, kBurstOffset + 64);
    EXPECT_EQ(recording.m_BlockCount,
              static_cast<int>(std::lround((34 * 64 - recording.m_StartMark) / 64.0)));
    // The cut starts where the capture's word starts.
    EXPECT_EQ(recording[0], (*visual.m_pLastRecording)[recording.m_StartMark]);
    // The untrimmed capture kept for a cut by hand is the whole capture, its last block included.
    EXPECT_EQ(visual.m_pLastRecording->m_BlockCount, 34);

    const TScopeRecord trimmed = m_Scopes->Get("Oscilloscope3");
    EXPECT_EQ(trimmed.lastBlockCount, recording.m_BlockCount);
    EXPECT_EQ(trimmed.lastSamples[0], static_cast<short>(recording[0] / 65536));
    EXPECT_NEAR(trimmed.vertical.at(0).first, recording.m_BlockCount * 64 * 1000.0 / 44100, 1e-9);
}

// A selection dragged backwards on the normalised view cuts with its ends swapped; events of the
// other views are not selections of the recording.
TEST_F(AsioVisualTest, ASelectionMadeBackwardsCutsWithTheEndsSwapped) {
    CQvAsioVisual& visual = Make();
    Capture(33);
    TQvOscilloscopeEvent other{nullptr, "Oscilloscope2", 5.0, 10.0};
    visual.OnScopeEvent(kScopeEventSelection, &other);
    EXPECT_GE(visual.GetRecording(1).m_StartMark, kBurstOffset) << "still the automatic cut";

    TQvOscilloscopeEvent selection{nullptr, "Oscilloscope1", 40.4, 9.6};
    visual.OnScopeEvent(kScopeEventSelection, &selection);
    const CQvBuffer<int>& recording = visual.GetRecording(1);
    EXPECT_EQ(recording.m_StartMark, 1764); // 40 ms
    EXPECT_EQ(recording.m_EndMark, 441);    // 10 ms
    EXPECT_EQ(recording[0], (*visual.m_pLastRecording)[441]);
    EXPECT_EQ(recording.m_BlockCount, 21); // (1764 - 441) / 64, to the nearest
    const TScopeRecord normalized = m_Scopes->Get("Oscilloscope1");
    EXPECT_DOUBLE_EQ(normalized.vertical.at(0).first, 40.0);
    EXPECT_DOUBLE_EQ(normalized.vertical.at(1).first, 10.0);
    EXPECT_EQ(normalized.vertical.at(0).second, 0x00FF00u);
    const TScopeRecord envelope = m_Scopes->Get("Oscilloscope2");
    EXPECT_EQ(envelope.horizontal.at(1).second, 0xFFFF00u);
    EXPECT_EQ(envelope.horizontal.at(2).second, 0xFF00FFu);
    EXPECT_EQ(m_Scopes->Get("Oscilloscope3").lastBlockCount, 21);

    // Hidden, the normalised view takes no selection.
    m_Scopes->SetHidden("Oscilloscope1", true);
    TQvOscilloscopeEvent again{nullptr, "Oscilloscope1", 1.0, 2.0};
    visual.OnScopeEvent(kScopeEventSelection, &again);
    EXPECT_EQ(visual.GetRecording(1).m_StartMark, 1764);
}

// A rate change from the menu reloads the driver; the windows are rebuilt on the GUI thread
// after it and only then does the stream run again. Cuts convert with the new rate.
TEST_F(AsioVisualTest, ARateChangeRebuildsTheScopesThenRestartsAndCutsAtTheNewRate) {
    CQvAsioVisual& visual = Make();
    Capture(33);
    EXPECT_EQ(m_Scopes->Created(), 4);
    visual.CQvBasicAsio::SetSampleRate(48000); // on the GUI thread, as the menu does
    EXPECT_FALSE(Driver()->IsRunning()) << "the stream waits for the windows";
    ASSERT_TRUE(WaitFor([&] { return visual.GetRebuildCount() == 2; }));
    EXPECT_TRUE(Driver()->IsRunning());
    EXPECT_EQ(m_Scopes->Created(), 8);
    EXPECT_DOUBLE_EQ(m_Scopes->Get("Oscilloscope1").params.xPerSample, 1000.0 / 48000);

    TQvOscilloscopeEvent selection{nullptr, "Oscilloscope1", 10.0, 20.0};
    visual.OnScopeEvent(kScopeEventSelection, &selection);
    EXPECT_EQ(visual.GetRecording(1).m_StartMark, 480);
    EXPECT_EQ(visual.GetRecording(1).m_EndMark, 960);
    EXPECT_EQ(visual.GetMaxSamples(), 441000) << "the store keeps its length";
}

// The live view takes channel A from the exchange's tap, never from the driver's buffers, and
// shows the last eight blocks once every eight.
TEST_F(AsioVisualTest, TheMicrophoneViewShowsEveryEighthBlockFromTheTap) {
    CQvAsioVisual& visual = Make();
    Step(16);
    ASSERT_TRUE(WaitFor([&] { return visual.GetMicUpdates() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(visual.GetMicUpdates(), 2);
    const TScopeRecord mic = m_Scopes->Get("Microphone Signal");
    ASSERT_EQ(mic.lastSamples.size(), 512u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(mic.lastSamples[static_cast<std::size_t>(i)], (512 + i) % 20000 / 100) << i;
    EXPECT_EQ(visual.GetMicrophoneTapDropped(), 0);
}

// The run control's thread captures and plays back, the GUI thread picks recordings and the
// driver's and display threads do their share, all at once: the index a request uses has one
// writer, the recording shown and the last capture are guarded, and the thread sanitizer finds
// nothing shared unguarded. (An operator does not pick the recording being captured or played.)
TEST_F(AsioVisualTest, CapturesPlaybacksAndPicksFromTheirOwnThreadsShareNothingUnguarded) {
    CQvAsioVisual& visual = Make();
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        while (!stop.load()) {
            Driver()->Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread control([&] {
        for (int round = 0; round < 5; ++round) {
            const long long shown = visual.GetCapturesShown();
            visual.m_CurrentIndex = 1;
            visual.m_bRecording = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            visual.m_bRecording = false;
            // The display trims the capture in place; the next one waits for that, as the
            // operator waits to see it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (visual.GetCapturesShown() == shown &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            visual.m_CurrentIndex = 2;
            visual.m_bPlaybackTrigger = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int i = 0; i < 300; ++i) {
        visual.SelectRecording(0); // not the one being captured or played
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    control.join();
    stop = true;
    driver.join();
    EXPECT_EQ(visual.GetLastCaptureIndex(), 1);
    EXPECT_EQ(visual.GetCapturesShown(), 5) << "every capture was shown";
    EXPECT_GT(visual.GetRecording(1).m_BlockCount, 0);
    const int shown = visual.GetShownIndex();
    EXPECT_TRUE(shown == 0 || shown == 1 || shown == 2) << shown;
}
