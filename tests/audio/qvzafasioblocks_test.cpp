// The exchange at driver buffer sizes other than 64: capture, exchange, fade, playback, tones,
// beeps and trimming count in 64-sample blocks, so a server running at 128, 256 or 1024 frames
// gives the same samples as one at 64.

#include "audio/qvexchangesettings.h"
#include "audio/qvrecordingtrimmer.h"
#include "audio/qvzafasio.h"
#include "foundation/qvlog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kTotal = 32768;     // samples of one run
constexpr int kOnset = 3000;      // the subject's burst, not on a block boundary
constexpr int kRecordOn = 8192;   // control changes fall on 1024-sample boundaries, where
constexpr int kRecordOff = 12288; // every size has a buffer boundary too
constexpr int kPlayback = 16384;
constexpr int kTones = 24576;

int Microphone(int i) {
    if (i >= kOnset && i < kOnset + 2000)
        return 1 << 30; // far above threshold 5
    if (i >= kRecordOn + 1500 && i < kRecordOn + 3500)
        return ((i % 50) - 25) * (1 << 23);   // a word in the capture, for the trim to find
    return ((i * 7919) % 2001 - 1000) * 1000; // quiet noise, well below it
}

struct TRun {
    std::vector<int> a, b;
    std::vector<int> captured;
    int capturedBlocks = 0;
    int lastCaptureIndex = -1;
    std::vector<int> trimmed;
    int trimmedBlocks = 0;
    std::vector<TQvExchangeEvent> events;
};

// One run of the same session with buffers of `size` samples.
TRun RunAt(int size) {
    TQvExchangeSettings settings;
    auto zaf = std::make_unique<CQvZafAsio>(nullptr, 44100);
    settings.experimenterChannel = true;
    settings.recordingIndex = 1;
    settings.LinkTo(*zaf);
    zaf->CreateBuffers(3);
    // Recording 1: 35 blocks, an odd count, so the fade starts inside a larger buffer.
    CQvBuffer<int>& prepared = zaf->GetRecording(1);
    for (int i = 0; i < 35 * 64; ++i)
        prepared[i] = 1000000 + 1000 * i;
    prepared.m_BlockCount = 35;
    zaf->OnBufferSizeChanged(size);

    CQvBuffer<int> a(size), b(size);
    TRun run;
    zaf->ArmSoundTrigger();
    for (int start = 0; start < kTotal; start += size) {
        if (start == kRecordOn) {
            zaf->m_CurrentIndex = 2;
            zaf->m_bRecording = true;
        }
        if (start == kRecordOff)
            zaf->m_bRecording = false;
        if (start == kPlayback) {
            zaf->m_CurrentIndex = 1;
            zaf->m_bPlaybackTrigger = true;
        }
        if (start == kTones) {
            zaf->PlayTone(5, 440.0);
            zaf->Beep(3);
        }
        for (int i = 0; i < size; ++i)
            a[i] = Microphone(start + i);
        b.CopyFrom(a); // as the host does with keep-second-input off
        zaf->ProcessBuffers(&a, &b);
        run.a.insert(run.a.end(), a.GetData(), a.GetData() + size);
        run.b.insert(run.b.end(), b.GetData(), b.GetData() + size);
    }
    const CQvBuffer<int>& recording = zaf->GetRecording(2);
    run.capturedBlocks = recording.m_BlockCount;
    run.captured.assign(recording.GetData(),
                        recording.GetData() + 64 * (recording.m_BlockCount + 1));
    run.lastCaptureIndex = zaf->GetLastCaptureIndex();

    const int maxSamples = zaf->GetMaxSamples();
    CQvBuffer<int> destination(maxSamples), work(maxSamples);
    destination.CopyFrom(zaf->GetRecording(2)); // the displays trim a copy in place
    int threshold = 0;
    run.trimmedBlocks = zaf->TrimRecording(CQvRecordingTrimmer::kDisplayFactor, destination,
                                           zaf->GetRecording(2), work, threshold, 0, 0);
    run.trimmed.assign(destination.GetData(), destination.GetData() + 64 * 80);
    TQvExchangeEvent events[64];
    for (std::size_t n; (n = zaf->PopEvents(events, 64)) > 0;)
        run.events.insert(run.events.end(), events, events + n);
    return run;
}

} // namespace

TEST(CQvZafAsioBlocks, EveryMultipleOf64BehavesToTheSampleAsAt64) {
    const TRun reference = RunAt(64);
    // The reference run did what the comparison relies on.
    ASSERT_EQ(reference.a[kOnset - kOnset % 64], 1000000) << "exchange from the onset's block";
    ASSERT_EQ(reference.capturedBlocks, (kRecordOff - kRecordOn) / 64 + 1);
    ASSERT_EQ(reference.lastCaptureIndex, 2);
    ASSERT_GT(reference.trimmedBlocks, 0);
    ASSERT_NE(reference.b[kTones], reference.a[kTones]) << "the beep is on output 2";
    for (int size : {128, 256, 1024}) {
        SCOPED_TRACE(size);
        const TRun run = RunAt(size);
        EXPECT_EQ(run.a, reference.a);
        EXPECT_EQ(run.b, reference.b);
        EXPECT_EQ(run.capturedBlocks, reference.capturedBlocks);
        EXPECT_EQ(run.captured, reference.captured);
        EXPECT_EQ(run.lastCaptureIndex, reference.lastCaptureIndex);
        EXPECT_EQ(run.trimmedBlocks, reference.trimmedBlocks);
        EXPECT_EQ(run.trimmed, reference.trimmed);
        ASSERT_EQ(run.events.size(), reference.events.size());
        for (std::size_t i = 0; i < run.events.size(); ++i) {
            EXPECT_EQ(run.events[i].kind, reference.events[i].kind) << i;
            EXPECT_EQ(run.events[i].buffer, reference.events[i].buffer) << i;
        }
    }
}

TEST(CQvZafAsioBlocks, ASizeThatIsNoMultipleOf64RefusesCaptureAndExchange) {
    ClearLogLines();
    TQvExchangeSettings settings;
    auto zaf = std::make_unique<CQvZafAsio>(nullptr, 44100);
    settings.recordingIndex = 0;
    settings.LinkTo(*zaf);
    zaf->CreateBuffers(2);
    zaf->GetRecording(0).m_BlockCount = 10;
    zaf->OnBufferSizeChanged(100);
    EXPECT_FALSE(zaf->BlocksUsable());
    int lines = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        lines += line.text.find("not a multiple of 64") != std::string::npos &&
                 line.colour == EQvTextColour::Red;
    EXPECT_EQ(lines, 1);

    CQvBuffer<int> a(100), b(100);
    a.Fill(1 << 30);
    b.Fill(0);
    zaf->ArmSoundTrigger();
    zaf->m_CurrentIndex = 1;
    zaf->m_bRecording = true;
    for (int i = 0; i < 4; ++i)
        zaf->ProcessBuffers(&a, &b);
    zaf->m_bRecording = false;
    zaf->ProcessBuffers(&a, &b);
    EXPECT_EQ(zaf->GetExchangeState(), 0);
    EXPECT_EQ(zaf->GetCaptureState(), 0);
    EXPECT_EQ(zaf->GetRecording(1).m_BlockCount, 0);
    EXPECT_FALSE(zaf->m_bExchangeTrigger.load())
        << "the trigger is used up, not left to fire later";
    TQvExchangeEvent events[16];
    const std::size_t n = zaf->PopEvents(events, 16);
    int ignored = 0;
    for (std::size_t i = 0; i < n; ++i)
        ignored += events[i].kind == TQvExchangeEvent::RequestIgnored;
    EXPECT_EQ(ignored, 2) << "the trigger and the held record control, once each";

    // Back at a whole number of blocks, both work again.
    zaf->OnBufferSizeChanged(128);
    EXPECT_TRUE(zaf->BlocksUsable());
}
