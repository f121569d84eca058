// The session log against the real exchange, processed block by block as a driver in stepped
// mode would: every time in it is the sample clock, to the sample.

#include "presentation/qvsessionlog.h"

#include "audio/qvexchangesettings.h"
#include "audio/qvwavelogwriter.h"
#include "audio/qvzafasio.h"
#include "experiment/qvzaftestdefinition.h"
#include "presentation/qvsessioncsv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 64;
constexpr int kLoud = 20000 << 16; // far above threshold 5 (500 in 16-bit units)
constexpr int kQuiet = 100 << 16;  // well below it

// One line of RFC 4180 text (no line ends inside fields in these files).
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(Split(line));
    return rows;
}

std::string Field(const std::vector<std::vector<std::string>>& rows, int trial,
                  const std::string& name) {
    const std::vector<std::string>& header = rows.at(0);
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return rows.at(static_cast<std::size_t>(trial)).at(i);
    ADD_FAILURE() << "no column " << name;
    return {};
}

// The audio object with the rate its host would report after a reload, for a rig without a
// driver.
struct RateZaf : CQvZafAsio {
    using CQvZafAsio::CQvZafAsio;
    void SetRunningRate(int rate) { CQvBasicAsio::m_SampleRate.store(rate); }
};

// Four word rows: the first has a recording (an exchange trial), the last a prelay window.
struct SessionRig : TQvExchangeSettings {
    TempFolder folder;
    std::unique_ptr<CQvZafAsio> zaf;
    std::unique_ptr<CQvZafTestDefinition> trials;
    std::unique_ptr<CQvSessionLog> log;
    CQvBuffer<int> a{kBlock};
    CQvBuffer<int> b{kBlock};
    long long start = 0;

    SessionRig() {
        folder.WriteFile("StimulusDefinitions.xml",
                         "<StimulusList>\n"
                         "  <Stimulus Name=\"W\"><Color>0 0 0</Color></Stimulus>\n"
                         "</StimulusList>\n");
        folder.WriteFile("Experiment.txt", "a\tW\tONE\t-\n"
                                           "-\tW\tTWO\t-\n"
                                           "-\tW\t3,4\tRB\n"
                                           "b\tW\tFOUR\tP30\n");
        zaf = std::make_unique<RateZaf>(nullptr, 44100);
        experimenterChannel = true;
        LinkTo(*zaf);
        zaf->CreateBuffers(3);
        CQvBuffer<int>& r = zaf->GetRecording(1);
        for (int i = 0; i < 20 * kBlock; ++i)
            r[i] = 1000;
        r.m_BlockCount = 20;
        zaf->OnBufferSizeChanged(kBlock);
        trials = std::make_unique<CQvZafTestDefinition>(folder.Path() + "/", nullptr, nullptr);
        trials->GetRow(0).m_RecordingId = 1;
        trials->GetRow(3).m_RecordingId = 2;
        log = std::make_unique<CQvSessionLog>(*zaf, *trials);
        log->SetResultFolder(folder.Path() + "/");
        start = zaf->GetSampleClock();
    }

    // Blocks up to (not including) the one that starts at sample `until` (relative to start).
    void RunUntil(long long until, const std::function<int(long long)>& mic) {
        while (zaf->GetSampleClock() - start < until) {
            const long long first = zaf->GetSampleClock() - start;
            for (int i = 0; i < kBlock; ++i)
                a[i] = mic(first + i);
            b.Fill(0);
            zaf->ProcessBuffers(&a, &b);
        }
    }
};

struct TOnsetCase {
    const char* name;
    long long voiceAt;   // first loud sample, relative to the onset block's first sample
    long long loudUntil; // relative too
    long long expected;  // voice onset relative to the onset, -1: none
};

class SessionLogTimingTest : public ::testing::TestWithParam<TOnsetCase> {};

TEST_P(SessionLogTimingTest, VoiceOnsetIsTheFirstLoudBlockAfterTheOnset) {
    const TOnsetCase c = GetParam();
    SessionRig rig;
    const long long onset = 100 * kBlock;
    const auto mic = [&](long long s) {
        return s >= onset + c.voiceAt && s < onset + c.loudUntil ? kLoud : kQuiet;
    };
    rig.log->BeginRun({{"DisplayTime", "200"}});
    rig.RunUntil(onset - 10 * kBlock, mic);
    rig.log->TrialStarted(1);
    rig.RunUntil(onset, mic);
    rig.zaf->Beep(1, 1);
    rig.RunUntil(onset + 400 * kBlock, mic);
    rig.log->TrialEnded(1);
    rig.log->EndRun(true);
    rig.log->Flush();

    const auto rows = ReadCsv(rig.log->GetCsvPath());
    ASSERT_EQ(rows.size(), 2u);
    const long long base = rig.start;
    EXPECT_EQ(Field(rows, 1, "onset_sample"), std::to_string(base + onset));
    EXPECT_EQ(Field(rows, 1, "voice_onset_sample"),
              c.expected < 0 ? "" : std::to_string(base + onset + c.expected));
    EXPECT_EQ(Field(rows, 1, "latency_ms").empty(), c.expected < 0);
    // Nothing was armed: the voice key only watches.
    EXPECT_EQ(Field(rows, 1, "trigger"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Onsets, SessionLogTimingTest,
    ::testing::Values(TOnsetCase{"OnABlockStart", 40 * kBlock, 60 * kBlock, 40 * kBlock},
                      TOnsetCase{"InsideABlock", 40 * kBlock + 17, 60 * kBlock, 40 * kBlock},
                      TOnsetCase{"OnABlocksLastSample", 40 * kBlock + 63, 60 * kBlock, 40 * kBlock},
                      TOnsetCase{"InTheOnsetBlock", 5, 60 * kBlock, 0},
                      // Loud since before the onset: there is no rise in this trial.
                      TOnsetCase{"AlreadyLoudAtTheOnset", -20 * kBlock, 60 * kBlock, -1},
                      TOnsetCase{"Silent", 1000 * kBlock, 1000 * kBlock, -1}),
    [](const ::testing::TestParamInfo<TOnsetCase>& info) { return info.param.name; });

TEST(SessionLogTest, TrialsHoldTheirExchangeWindowAndCaptureToTheSample) {
    SessionRig rig;
    rig.zaf->OpenWaveFile(rig.folder.File("TestLog.wav"));
    rig.log->WaveLogOpened(rig.folder.File("TestLog.wav"), rig.zaf->GetWaveLogId());
    const long long on[4] = {50 * kBlock, 450 * kBlock, 850 * kBlock, 1250 * kBlock};
    const long long voice[4] = {on[0] + 30 * kBlock + 9, -1, -1, on[3] + 2 * kBlock};
    const auto mic = [&](long long s) {
        for (long long v : voice)
            if (v >= 0 && s >= v && s < v + 10 * kBlock)
                return kLoud;
        return kQuiet;
    };
    rig.log->BeginRun({});
    for (int t = 0; t < 4; ++t) {
        rig.RunUntil(on[t] - kBlock, mic);
        rig.log->TrialStarted(t);
        rig.RunUntil(on[t], mic);
        rig.zaf->Beep(1, t);
        if (t == 0) { // the exchange trial
            rig.recordingIndex = 1;
            rig.zaf->ArmSoundTrigger();
        }
        if (t == 2) { // a capture into recording 2 in the third trial
            rig.RunUntil(on[t] + 5 * kBlock, mic);
            rig.zaf->m_CurrentIndex = 2;
            rig.zaf->m_bRecording = true;
            rig.RunUntil(on[t] + 39 * kBlock, mic);
            rig.zaf->m_bRecording = false;
        }
        if (t == 3) { // the prelay window, with a manual trigger inside it
            rig.RunUntil(on[t] + 10 * kBlock, mic);
            rig.recordingIndex = 2;
            rig.zaf->m_bManualTriggerEnabled = true;
            rig.RunUntil(on[t] + 12 * kBlock, mic);
            rig.zaf->ManualTrigger();
            rig.RunUntil(on[t] + 20 * kBlock, mic);
            rig.zaf->m_bManualTriggerEnabled = false;
        }
        rig.RunUntil(on[t] + 300 * kBlock, mic);
        rig.log->TrialEnded(t);
    }
    rig.RunUntil(on[3] + 400 * kBlock, mic);
    rig.log->EndRun(true);
    rig.log->Flush();
    rig.zaf->CloseWaveFile();

    const long long base = rig.start;
    const auto at = [&](long long s) { return std::to_string(base + s); };
    const auto rows = ReadCsv(rig.log->GetCsvPath());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].size(), 23u);
    // Trial 1: the voice fired the armed trigger in its own block, and the exchange played
    // recording 1's 20 blocks.
    const long long voiceBlock = on[0] + 30 * kBlock;
    EXPECT_EQ(Field(rows, 1, "voice_onset_sample"), at(voiceBlock));
    EXPECT_EQ(Field(rows, 1, "trigger"), "voice");
    EXPECT_EQ(Field(rows, 1, "trigger_sample"), at(voiceBlock));
    EXPECT_EQ(Field(rows, 1, "exchange_index"), "1");
    EXPECT_EQ(Field(rows, 1, "exchange_end_sample"), at(voiceBlock + 20 * kBlock));
    EXPECT_EQ(Field(rows, 1, "latency_ms"), "43.54"); // 30 blocks of 64 samples at 44100 Hz
    EXPECT_EQ(Field(rows, 1, "recording_index"), "1");
    // Trial 2: nothing happened, and nothing is made up.
    for (const char* name :
         {"voice_onset_sample", "latency_ms", "trigger", "trigger_sample", "exchange_index",
          "record_start_sample", "window_open_sample", "pilot_voice_sample", "prelay_ms"})
        EXPECT_EQ(Field(rows, 2, name), "") << name;
    EXPECT_EQ(Field(rows, 2, "recording_index"), "-1");
    // Trial 3: its word holds a comma and comes back whole; the capture started at the first
    // block after the record control came on, up to and with the block that saw it off.
    EXPECT_EQ(Field(rows, 3, "word"), "3,4");
    EXPECT_EQ(Field(rows, 3, "flags"), "RB"); // as the row gives them
    EXPECT_EQ(Field(rows, 3, "record_start_sample"), at(on[2] + 5 * kBlock));
    EXPECT_EQ(Field(rows, 3, "record_blocks"), "35");
    // Trial 4: the window and the manual trigger inside it.
    EXPECT_EQ(Field(rows, 4, "flags"), "P30");
    EXPECT_EQ(Field(rows, 4, "prelay_ms"), "30");
    EXPECT_EQ(Field(rows, 4, "window_open_sample"), at(on[3] + 10 * kBlock));
    EXPECT_EQ(Field(rows, 4, "window_close_sample"), at(on[3] + 20 * kBlock));
    EXPECT_EQ(Field(rows, 4, "trigger"), "manual");
    EXPECT_EQ(Field(rows, 4, "trigger_sample"), at(on[3] + 12 * kBlock));
    EXPECT_EQ(Field(rows, 4, "exchange_index"), "2");

    const std::string ini =
        rig.folder.ReadFile(rig.log->GetIniPath().substr(rig.folder.Path().size() + 1));
    EXPECT_NE(ini.find("completed=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("trials=4\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("sample_rate=44100\n"), std::string::npos) << ini;
    // The wave log's first frame was made in the first block after it opened.
    EXPECT_NE(ini.find("[WaveLogs]\nTestLog.wav=" + at(0) + "\n"), std::string::npos) << ini;
}

// The frames a wave log of the run could not keep (its ring ran full while the disk stalled)
// are the run's [Audio] lost_frames, also when the log closes after the run has ended; a run
// whose logs lost nothing says 0.
TEST(SessionLogTest, FramesAWaveLogLostAreTheRunsLostFrames) {
    SessionRig rig;
    const auto ini = [&] {
        return rig.folder.ReadFile(rig.log->GetIniPath().substr(rig.folder.Path().size() + 1));
    };
    rig.log->BeginRun({});
    rig.RunUntil(10 * kBlock, [](long long) { return kQuiet; });
    rig.log->EndRun(true);
    rig.log->Flush();
    EXPECT_NE(ini().find("[Audio]\n"), std::string::npos);
    EXPECT_NE(ini().find("lost_frames=0\n"), std::string::npos) << ini();

    // A log whose ring holds 64 frames, offered 200 at once while the run goes.
    const std::string path = rig.folder.File("TestLog_lost.wav");
    CQvWaveLogWriter wave(64);
    ASSERT_TRUE(wave.Open(path, 44100));
    rig.log->WaveLogOpened(path, 0);
    rig.log->BeginRun({});
    rig.RunUntil(20 * kBlock, [](long long) { return kQuiet; });
    std::vector<TQvStereoFrame> frames(200, TQvStereoFrame{1, 1});
    wave.PushFrames(frames.data(), 200);
    wave.PushFrames(frames.data(), 50);
    rig.log->EndRun(false);
    rig.log->Flush();
    EXPECT_FALSE(wave.Close());
    EXPECT_EQ(wave.GetLostFrames(), 200);
    rig.log->WaveLogClosed(path, wave.GetLostFrames());
    rig.log->Flush();
    const std::string text = ini();
    const auto audio = text.find("[Audio]\n");
    const auto lost = text.find("lost_frames=200\n");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_LT(audio, lost);
    EXPECT_LT(lost, text.find("[Settings]")) << "in [Audio]";
    EXPECT_NE(text.find("completed=0\n"), std::string::npos) << text;
}

TEST(SessionCsvTest, FieldsWithCommasQuotesOrLineEndsAreQuoted) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {{"plain", "plain"},
                 {"3,4", "\"3,4\""},
                 {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(CQvSessionCsv::Field(c.text), c.field) << c.text;
}

} // namespace

namespace {

std::string IniText(SessionRig& rig) {
    return rig.folder.ReadFile(rig.log->GetIniPath().substr(rig.folder.Path().size() + 1));
}

long long Blocks(double seconds, int rate = 44100) {
    return static_cast<long long>(seconds * rate / kBlock + 1) * kBlock;
}

} // namespace

// A trial's span runs to the next onset: an answer after the display period (a single step, a
// break), a capture and a playback in the wait all belong to it, and the last trial stays open
// for two seconds after the run's end.
TEST(SessionLogTest, EverythingUpToTheNextOnsetBelongsToTheTrial) {
    SessionRig rig;
    const long long on0 = 50 * kBlock;
    const long long on1 = 1500 * kBlock;
    const long long voice0 = on0 + 400 * kBlock; // after the trial's end, in its wait
    const long long voice1 = on1 + 400 * kBlock; // after the run's end
    const auto mic = [&](long long s) {
        return (s >= voice0 && s < voice0 + 10 * kBlock) ||
                       (s >= voice1 && s < voice1 + 10 * kBlock)
                   ? kLoud
                   : kQuiet;
    };
    rig.log->BeginRun({});
    rig.log->TrialStarted(0);
    rig.RunUntil(on0, mic);
    rig.zaf->Beep(1, 0);
    rig.RunUntil(on0 + 300 * kBlock, mic);
    rig.log->TrialEnded(0);
    rig.RunUntil(on0 + 450 * kBlock, mic);
    rig.zaf->m_CurrentIndex = 2;
    rig.zaf->m_bRecording = true;
    rig.RunUntil(on0 + 480 * kBlock, mic);
    rig.zaf->m_bRecording = false;
    rig.zaf->m_CurrentIndex = 1;
    rig.zaf->m_bPlaybackTrigger = true;
    rig.RunUntil(on1 - kBlock, mic);
    rig.log->TrialStarted(1);
    rig.RunUntil(on1, mic);
    rig.zaf->Beep(1, 1);
    rig.RunUntil(on1 + 300 * kBlock, mic);
    rig.log->TrialEnded(1);
    rig.log->EndRun(true);
    rig.RunUntil(on1 + 300 * kBlock + Blocks(CQvSessionLog::kTailSeconds), mic);
    rig.log->Flush();

    const long long base = rig.start;
    const auto at = [&](long long s) { return std::to_string(base + s); };
    const auto rows = ReadCsv(rig.log->GetCsvPath());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Field(rows, 1, "voice_onset_sample"), at(voice0));
    EXPECT_EQ(Field(rows, 1, "latency_ms"), "580.50"); // 400 blocks at 44100 Hz
    EXPECT_EQ(Field(rows, 1, "record_start_sample"), at(on0 + 450 * kBlock));
    EXPECT_EQ(Field(rows, 1, "record_blocks"), "31");
    EXPECT_EQ(Field(rows, 2, "voice_onset_sample"), at(voice1));
    EXPECT_EQ(Field(rows, 2, "stream_gap"), "");
    EXPECT_NE(IniText(rig).find("completed=1\n"), std::string::npos);
}

// Each wave log's first frame is its own: a log opened and closed while no frame came (the stream
// stood still) is listed as holding none, and the next log gets the first frame.
TEST(SessionLogTest, AWaveLogThatGotNoFrameIsListedAsSuch) {
    SessionRig rig;
    rig.log->BeginRun({});
    const std::string empty = rig.folder.File("TestLog_empty.wav");
    const std::string full = rig.folder.File("TestLog_full.wav");
    ASSERT_TRUE(rig.zaf->OpenWaveFile(empty));
    rig.log->WaveLogOpened(empty, rig.zaf->GetWaveLogId());
    rig.zaf->CloseWaveFile();
    rig.log->WaveLogClosed(empty);
    ASSERT_TRUE(rig.zaf->OpenWaveFile(full));
    rig.log->WaveLogOpened(full, rig.zaf->GetWaveLogId());
    rig.RunUntil(20 * kBlock, [](long long) { return kQuiet; });
    rig.zaf->CloseWaveFile();
    rig.log->WaveLogClosed(full);
    rig.log->EndRun(true);
    rig.RunUntil(20 * kBlock + Blocks(CQvSessionLog::kTailSeconds),
                 [](long long) { return kQuiet; });
    rig.log->Flush();
    const std::string ini = IniText(rig);
    EXPECT_NE(ini.find("TestLog_empty.wav=none\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("TestLog_full.wav=" + std::to_string(rig.start) + "\n"), std::string::npos)
        << ini;
}

// A stop and restart of the stream during a run (a reload at another rate, a latency
// measurement) is in the INI with its length and rate, marks the trials it touched, counts the
// run as not cleanly completed, and the trials after it are converted at the new rate.
TEST(SessionLogTest, AStreamGapIsRecordedAndTheNewRateIsUsed) {
    SessionRig rig;
    auto* rated = static_cast<RateZaf*>(rig.zaf.get());
    rated->SetRunningRate(44100);
    rig.zaf->MyStartAsioLoop(); // the stream as it ran before the run (no driver in this rig)

    long long voiceAt = -1;
    const auto mic = [&](long long s) {
        return voiceAt >= 0 && s >= voiceAt && s < voiceAt + 5 * kBlock ? kLoud : kQuiet;
    };
    rig.log->BeginRun({});
    rig.log->TrialStarted(0);
    rig.RunUntil(10 * kBlock, mic);
    rig.zaf->Beep(1, 0);
    rig.RunUntil(100 * kBlock, mic);
    rig.log->TrialEnded(0);
    // The stream stops; the next trial's beep is asked for while it stands still.
    rig.zaf->MyStopAsioLoop();
    rig.log->TrialStarted(1);
    rig.zaf->Beep(1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    rated->SetRunningRate(48000);
    rig.zaf->MyStartAsioLoop();
    const long long gapAt = rig.zaf->GetSampleClock() - rig.start;
    // A capture after the restart states the rate it was captured at.
    rig.RunUntil(gapAt + 20 * kBlock, mic);
    rig.zaf->m_CurrentIndex = 2;
    rig.zaf->m_bRecording = true;
    rig.RunUntil(gapAt + 30 * kBlock, mic);
    rig.zaf->m_bRecording = false;
    rig.RunUntil(gapAt + 200 * kBlock, mic);
    EXPECT_EQ(rig.zaf->GetRecording(2).GetSamplesPerSecond(), 48000);
    rig.log->TrialEnded(1);
    rig.log->TrialStarted(2);
    const long long on2 = gapAt + 201 * kBlock;
    rig.RunUntil(on2, mic);
    rig.zaf->Beep(1, 2);
    voiceAt = on2 + 48 * kBlock;
    rig.RunUntil(on2 + 200 * kBlock, mic);
    rig.log->TrialEnded(2);
    rig.log->EndRun(true);
    rig.RunUntil(on2 + 200 * kBlock + Blocks(CQvSessionLog::kTailSeconds, 48000), mic);
    rig.log->Flush();

    const auto rows = ReadCsv(rig.log->GetCsvPath());
    ASSERT_EQ(rows.size(), 4u);
    // Trial 1 was open when the stream stopped; trial 2's onset waited for the restart.
    for (int row : {1, 2}) {
        const std::string gap = Field(rows, row, "stream_gap");
        ASSERT_FALSE(gap.empty()) << row;
        EXPECT_GE(std::stod(gap), 100.0) << row;
    }
    EXPECT_EQ(Field(rows, 2, "onset_sample"), std::to_string(rig.start + gapAt));
    EXPECT_EQ(Field(rows, 3, "stream_gap"), "");
    EXPECT_EQ(Field(rows, 3, "latency_ms"), "64.00"); // 48 blocks at 48000 Hz
    const std::string ini = IniText(rig);
    EXPECT_NE(ini.find("completed=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("stream_gaps=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[StreamGaps]\ngap_1=" + std::to_string(rig.start + gapAt) + ","),
              std::string::npos)
        << ini;
    EXPECT_NE(ini.find(",48000\n"), std::string::npos) << ini;
}

// Events lost from a full ring (the log's thread stalled) are reported, and a lost exchange end
// holds no line back.
TEST(SessionLogTest, LostEventsAreReportedAndHoldNoLineBack) {
    SessionRig rig;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    rig.log->SetTrialListener([&](const TQvSessionTrial&) {
        if (first.exchange(false)) {
            entered.set_value();
            released.wait(); // the log's thread stalls here, as on a slow disk
        }
    });
    const auto quiet = [](long long) { return kQuiet; };
    rig.log->BeginRun({});
    rig.log->TrialStarted(0);
    rig.RunUntil(10 * kBlock, quiet);
    rig.zaf->Beep(1, 0);
    rig.RunUntil(50 * kBlock, quiet);
    rig.log->TrialEnded(0);
    rig.log->TrialStarted(1);
    rig.zaf->Beep(1, 1);
    rig.RunUntil(60 * kBlock, quiet);
    entered.get_future().wait();
    // Trial 2 exchanges recording 1, made 3000 blocks long; a flood of window edges fills the
    // ring before the exchange ends, so its end is lost.
    rig.zaf->GetRecording(1).m_BlockCount = 3000;
    rig.zaf->m_CurrentIndex = 1;
    rig.zaf->m_bExchangeTrigger = true;
    rig.RunUntil(61 * kBlock, quiet);
    for (int i = 0; i < 3100; ++i) {
        rig.zaf->m_bManualTriggerEnabled = true;
        rig.zaf->m_bManualTriggerEnabled = false;
        rig.RunUntil(62 * kBlock + i * kBlock, quiet);
    }
    EXPECT_GT(rig.zaf->GetDroppedEvents(), 0);
    release.set_value();
    rig.log->TrialEnded(1);
    rig.log->Flush(); // the log's thread has caught up: the ring has room again
    rig.log->TrialStarted(2);
    const long long on2 = rig.zaf->GetSampleClock() - rig.start + kBlock;
    rig.RunUntil(on2, quiet);
    rig.zaf->Beep(1, 2);
    rig.RunUntil(on2 + 50 * kBlock, quiet);
    rig.log->Flush();
    EXPECT_EQ(rig.log->GetTrials().size(), 2u) << "trial 2 waits for an end that was lost";
    rig.log->TrialEnded(2);
    rig.log->EndRun(true);
    rig.RunUntil(on2 + 50 * kBlock + Blocks(CQvSessionLog::kTailSeconds), quiet);
    rig.log->Flush();

    const auto rows = ReadCsv(rig.log->GetCsvPath());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Field(rows, 2, "exchange_index"), "1");
    EXPECT_EQ(Field(rows, 2, "exchange_end_sample"), "");
    EXPECT_EQ(Field(rows, 3, "onset_sample"), std::to_string(rig.start + on2));
    const std::string ini = IniText(rig);
    EXPECT_EQ(ini.find("lost_events=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("lost_events="), std::string::npos) << ini;
    EXPECT_NE(ini.find("completed=0\n"), std::string::npos) << ini;
}
