/*
 * Runs one offline exchange over a recorded microphone. It checks the input and the prepared
 * recordings, loads the script, and sets up the simulated driver in stepped mode. It then builds a
 * CQvZafAsio whose settings are linked through TQvExchangeSettings and copies the recordings into
 * its store. The main loop steps the driver one buffer at a time: before each Step it applies the
 * script requests due at that buffer, and after it drains the microphone tap into the sweep and
 * the exchange's events into report lines and counts. Once the run ends it writes both captured
 * output channels as 32-bit stereo, then the optional report, the summary and the sweep table that
 * main prints; every failure returns 2 with a message in error, while softer problems collect in
 * m_Warnings.
 */
#include "qvsimrunner.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/drivers/qvsimulatedwavefile.h"
#include "audio/qvexchangesettings.h"
#include "audio/qvzafasio.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/qvwavefileioext.h"
#include "qvsimscript.h"
#include "qvsimsweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// The exchange's block size: event positions, sweep arms and the buffer-size rule are all counted
// in these blocks.
constexpr int kBlockSize = CQvZafAsio::kBlockSize;

// Names used in the report and in the summary counts. The nullptr return marks kinds that Run
// leaves out of both.
const char* EventName(TQvExchangeEvent::EKind kind) {
    switch (kind) {
    case TQvExchangeEvent::Trigger:
        return "trigger";
    case TQvExchangeEvent::ExchangeStart:
        return "exchange-start";
    case TQvExchangeEvent::FadeStart:
        return "fade-start";
    case TQvExchangeEvent::ExchangeEnd:
        return "exchange-end";
    case TQvExchangeEvent::CaptureStart:
        return "capture-start";
    case TQvExchangeEvent::CaptureEnd:
        return "capture-end";
    case TQvExchangeEvent::PlaybackStart:
        return "playback-start";
    case TQvExchangeEvent::PlaybackEnd:
        return "playback-end";
    case TQvExchangeEvent::RequestIgnored:
        return "request-ignored";
    default:
        // What only the session log of a run reads (onsets, the passive voice key, windows,
        // wave log starts, simulated voices) is not part of this report.
        return nullptr;
    }
}

// Formats the details field in a 96-character buffer, which snprintf truncates rather than
// overflows. A trigger's value is its level, negative for a manual trigger; for example, a level
// of 812.5 at index 2 gives "level=812.50 index=2". Kinds without details return "", and
// ReportLine then writes no field.
std::string Details(const TQvExchangeEvent& e) {
    char text[96] = "";
    switch (e.kind) {
    case TQvExchangeEvent::Trigger:
        if (e.value < 0)
            std::snprintf(text, sizeof text, "manual index=%d", e.index);
        else
            std::snprintf(text, sizeof text, "level=%.2f index=%d", e.value, e.index);
        break;
    case TQvExchangeEvent::ExchangeStart:
    case TQvExchangeEvent::PlaybackStart:
        std::snprintf(text, sizeof text, "index=%d blocks=%d", e.index, static_cast<int>(e.value));
        break;
    case TQvExchangeEvent::CaptureStart:
    case TQvExchangeEvent::RequestIgnored:
        std::snprintf(text, sizeof text, "index=%d", e.index);
        break;
    case TQvExchangeEvent::CaptureEnd:
        std::snprintf(text, sizeof text, "blocks=%d", static_cast<int>(e.value));
        break;
    default:
        break;
    }
    return text;
}

// Stops the host before the simulated driver's settings go back to the defaults.
struct SimulatedDriverScope {
    // Installs the config before Run builds CQvZafAsio, so that the later Init sees these
    // settings.
    explicit SimulatedDriverScope(const TQvSimulatedDriverConfig& config) {
        CQvDriverList::EnablePortAudio(false);
        CQvDriverList::SetSimulatedDriverConfig(config);
    }
    // Runs when Run returns by any path after the scope is built. zaf is declared later in Run, so
    // it is destroyed first, as the comment above requires.
    ~SimulatedDriverScope() { CQvDriverList::ResetSimulatedDriverConfig(); }
};

// Milliseconds with two decimals: sample 4800 at 48000 Hz gives "ms=100.00". The summary cuts off
// the "ms=" prefix with substr(3).
std::string Ms(long long sample, int rate) {
    char text[48];
    std::snprintf(text, sizeof text, "ms=%.2f", static_cast<double>(sample) * 1000.0 / rate);
    return text;
}

// One report line: BUFFER SAMPLE EVENT [DETAILS] ms=MILLISECONDS.
std::string ReportLine(long long sample, int bufferSize, int rate, const char* event,
                       const std::string& details) {
    // The buffer comes from integer division: sample 4160 with 256-sample buffers at 48000 Hz
    // gives "16 4160 EVENT ... ms=86.67", since 4160 / 256 rounds down to 16.
    std::string line =
        std::to_string(sample / bufferSize) + " " + std::to_string(sample) + " " + event;
    if (!details.empty())
        line += " " + details;
    return line + " " + Ms(sample, rate);
}

std::string RequestDetails(const TQvSimEvent& e) {
    std::string details;
    switch (e.kind) {
    case TQvSimEvent::Select:
        details = "index=" + std::to_string(e.number) + " ";
        break;
    case TQvSimEvent::Tone: {
        char text[64];
        std::snprintf(text, sizeof text, "buffers=%d hz=%g ", e.number, e.frequency);
        details = text;
        break;
    }
    case TQvSimEvent::Beep:
        details = "buffers=" + std::to_string(e.number) + " ";
        break;
    case TQvSimEvent::Threshold:
        details = "number=" + std::to_string(e.number) + " ";
        break;
    case TQvSimEvent::LogStart:
        details = "file=" + e.file + " ";
        break;
    default:
        break;
    }
    return details + "line=" + std::to_string(e.line);
}

// The error_code overload keeps this from throwing. A directory, a broken path or a missing file
// all give false and are reported as "no such file".
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// 1 gives "1 arm"; 0 and 2 give "0 arms" and "2 arms".
std::string Plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

// Maps the low-pass index to a smoothing weight. An index outside 0 to 10 gives 0.0, the same as
// index 0, which the help calls no low-pass.
double LowPassWeight(int index) {
    static const double weights[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.92, 0.94, 0.96, 0.98, 0.99};
    return index >= 0 && index <= 10 ? weights[index] : 0.0;
}

// Returns 0 after writing the outputs, or 2 with error set. Every check of the files and the
// script comes before the driver is configured, so bad input fails without starting the audio
// loop.
int CQvSimRunner::Run(const TQvSimOptions& options, std::string& error) {
    const int kBufferSize = options.bufferSize;
    // Checked again here so that Run keeps its own precondition: whole blocks must tile each
    // driver buffer.
    if (kBufferSize <= 0 || kBufferSize % kBlockSize != 0 ||
        kBufferSize > TQvSimLimits::kMaxBufferSize) {
        error = "--buffer-size must be a multiple of 64 (capture and exchange count 64-sample "
                "blocks), not " +
                std::to_string(kBufferSize);
        return 2;
    }
    // Cleared per run so that a reused runner does not repeat old warnings; this happens after the
    // buffer-size check, which returns early.
    m_Warnings.clear();
    // The microphone, read as the simulated driver will play it: its rate is the run's rate.
    if (!Exists(options.input)) {
        error = options.input + ": no such file";
        return 2;
    }
    {
        // Opened in its own scope, only to report the wave library's reason for a bad header.
        CQvWaveFileIOBaseExt header;
        if (!header.OpenForReading(options.input)) {
            error =
                options.input + ": not a readable wave file (" + header.GetLastErrorText() + ")";
            return 2;
        }
    }
    std::vector<std::vector<int>> inputChannels;
    int rate = 0;
    std::string reason;
    // Read gives one vector per channel plus the rate, and a reason on failure.
    if (!CQvSimulatedWaveFile::Read(options.input, inputChannels, rate, reason)) {
        error = options.input + ": cannot be played (" + reason + ")";
        return 2;
    }
    // Frames are counted on the first channel; no channels and no samples both end here.
    const long long frames = inputChannels.empty() ? 0 : inputChannels[0].size();
    if (frames <= 0) {
        error = options.input + ": holds no samples";
        return 2;
    }
    if (rate < TQvSimLimits::kMinRate || rate > TQvSimLimits::kMaxRate) {
        error = options.input + ": cannot be played at " + std::to_string(rate) +
                " Hz (the program runs at " + std::to_string(TQvSimLimits::kMinRate) + " to " +
                std::to_string(TQvSimLimits::kMaxRate) + " Hz)";
        return 2;
    }
    // The samples are freed: only frames and rate are needed further on, since the driver reads
    // the file itself through config.inputFile.
    inputChannels.clear();

    // Prepared sounds, as the test manager loads them. The header is looked at first, so that
    // the reason for a refusal is ours to tell.
    std::map<int, std::unique_ptr<CQvBuffer<int>>> sounds;
    // The highest index given decides the smallest store.
    int highest = -1;
    for (const auto& [index, file] : options.recordings) {
        const std::string which = " (recording " + std::to_string(index) + ")";
        if (!Exists(file)) {
            error = file + ": no such file" + which;
            return 2;
        }
        CQvWaveFileIOBaseExt header;
        if (!header.OpenForReading(file)) {
            error = file + ": not a readable wave file (" + header.GetLastErrorText() + ")" + which;
            return 2;
        }
        // Bits and rate come from the header, which is closed before the full read.
        const int bits = header.GetBitsPerSample();
        const int soundRate = header.GetSamplesPerSecond();
        header.CloseReading();
        if (bits != 16 && bits != 32) {
            error = file + ": cannot be played: " + std::to_string(bits) +
                    "-bit samples; prepared sounds are 16 or 32 bit" + which;
            return 2;
        }
        CQvWaveFileIOExt reader;
        auto sound = std::make_unique<CQvBuffer<int>>();
        if (index < 0 || !reader.ReadWaveFile(file, 1, 0) ||
            !reader.GetWavefileBufferCopyInt(*sound)) {
            error = file + ": not a readable wave file" + which;
            return 2;
        }
        // Only a warning: samples are copied unchanged, so a 44100 Hz sound in a 48000 Hz run
        // plays about 9 percent fast.
        if (soundRate != rate)
            m_Warnings.push_back(file + ": runs at " + std::to_string(soundRate) +
                                 " Hz, the input at " + std::to_string(rate) +
                                 " Hz; it plays without resampling" + which);
        // A map keyed by index, so the store is filled in index order below.
        sounds[index] = std::move(sound);
        highest = std::max(highest, index);
    }
    // The store holds at least one recording, every given index and any larger --store: recordings
    // 1 and 3 without --store give 4, and with --store 10 they give 10.
    const int storeSize = std::max({1, highest + 1, options.storeSize});

    CQvSimScript script;
    // An empty script path leaves the event list empty. Load receives the rate, buffer size and
    // store size, and sets error itself on failure.
    if (!options.script.empty() &&
        !script.Load(options.script, rate, kBufferSize, storeSize, error))
        return 2;

    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.bufferSize = kBufferSize;
    config.rates = {rate};
    config.inputFile = options.input;
    config.loopInput = false;
    // Room for the input and the tail, rounded up, plus two spare seconds: 96000 frames at 48000
    // Hz with a 10 s tail gives ceil(2 + 10) + 2 = 14 seconds. The loop below stops at input plus
    // tail buffers, within this span.
    config.captureSeconds =
        static_cast<int>(std::ceil(static_cast<double>(frames) / rate + options.tailSeconds)) + 2;
    // Built before zaf, so on every later return zaf is destroyed first and the config is reset
    // after it.
    SimulatedDriverScope scope(config);

    // The settings the audio processing reads through its links.
    TQvExchangeSettings settings;
    settings.experimenterChannel = options.experimenterChannel;
    // dB to amplitude: 6 dB gives about 1.995 and 0 dB gives 1.0. The report marks a gain at or
    // below CQvZafAsio::kGainThreshold as not applied.
    settings.gain = std::pow(10.0, options.gainDb / 20.0);
    settings.lowPassWeight = LowPassWeight(options.lowPass);
    for (int i = 0; i < 4; ++i)
        settings.thresholds[i] = options.thresholds[i];

    auto zaf = std::make_unique<CQvZafAsio>(nullptr, rate);
    zaf->SetDriverText(CQvSimulatedDriver::kName);
    // Linked before the buffers and Init. settings is declared before zaf and so outlives it,
    // which the threshold pointer stored in the loop relies on.
    settings.LinkTo(*zaf);
    zaf->CreateBuffers(storeSize);
    for (const auto& [index, sound] : sounds) {
        CQvBuffer<int>& recording = zaf->GetRecording(index);
        // A sound longer than its recording is cut to fit. The warning's seconds use integer
        // division, so a part of a second rounds down.
        const int n = std::min(sound->GetSize(), recording.GetSize());
        if (sound->GetSize() > recording.GetSize())
            m_Warnings.push_back(options.recordings.at(index) + ": only its first " +
                                 std::to_string(recording.GetSize() / rate) +
                                 " s fit into recording " + std::to_string(index));
        std::copy(sound->GetData(), sound->GetData() + n, recording.GetData());
        // Only whole blocks count: with 64-sample blocks, 1000 samples give 15 blocks, so the last
        // 40 samples are not played.
        recording.m_BlockCount = n / kBlockSize;
        recording.m_StartMark = 0;
        recording.m_EndMark = 0;
    }

    // A sweep minimum of 0 or more turns the sweep on.
    const bool sweeping = options.sweepMinimum >= 0;
    CQvSimSweep sweep;
    // Scratch space of one driver buffer for samples popped from the microphone tap.
    std::vector<int> tapped(static_cast<std::size_t>(kBufferSize));
    // The tap is switched on before Init, and only for a sweep.
    zaf->EnableMicrophoneTap(sweeping);

    zaf->Init();
    // The driver must be the simulated one, because only it can be stepped and its output read
    // back.
    auto* driver = dynamic_cast<CQvSimulatedDriver*>(zaf->GetDriver());
    if (!driver) {
        error = "the simulated driver could not be loaded";
        return 2;
    }
    zaf->MyStartAsioLoop();

    // An arm still waiting for a sound trigger; whatever remains after the loop is reported as
    // unfired.
    struct TPendingArm {
        long long sample;
        int line;
    };
    std::vector<TPendingArm> pendingArms;
    // Kept in blocks (sample / kBlockSize) for the sweep table.
    std::vector<CQvSimSweep::TArm> sweepArms;
    // Occurrences per report name, for the summary.
    std::map<std::string, long long> counts;
    long long firstTriggerSample = -1;

    std::vector<std::string> reportLines;
    // Buffers needed to hold the input, rounded up: 1000 frames at 256 per buffer give 4. The tail
    // is rounded down: 10 s at 48000 Hz with 256-sample buffers gives 1875 buffers.
    const long long inputBuffers = (frames + kBufferSize - 1) / kBufferSize;
    const long long tailBuffers = static_cast<long long>(options.tailSeconds * rate / kBufferSize);
    const auto& events = script.GetEvents();
    std::size_t next = 0;
    // Events are drained in batches of at most 256.
    TQvExchangeEvent done[256];
    long long buffer = 0;
    for (;; ++buffer) {
        // Work still under way: an exchange, a tone or a beep.
        const bool busy = zaf->GetExchangeState() != 0 || zaf->m_ToneCounter.load() > 0 ||
                          zaf->m_BeepCounter.load() > 0;
        const bool scripted = next < events.size();
        // Past the input, the run continues only while work or script lines remain, and never past
        // the tail limit below.
        if (buffer >= inputBuffers && !(busy || scripted))
            break;
        if (buffer >= inputBuffers + tailBuffers)
            break;
        // Events are taken while their buffer equals the current one, so the list must be in
        // buffer order; all events of one buffer act before its Step.
        for (; next < events.size() && events[next].buffer == buffer; ++next) {
            const TQvSimEvent& e = events[next];
            // A request is reported at the first sample of its buffer.
            const long long sample = buffer * kBufferSize;
            reportLines.push_back(ReportLine(sample, kBufferSize, rate,
                                             CQvSimScript::EventName(e.kind), RequestDetails(e)));
            ++counts[CQvSimScript::EventName(e.kind)];
            switch (e.kind) {
            case TQvSimEvent::Arm:
                zaf->ArmSoundTrigger();
                // Kept twice: by sample for the unfired report, and by block for the sweep.
                pendingArms.push_back({sample, e.line});
                sweepArms.push_back({sample / kBlockSize, e.line});
                break;
            case TQvSimEvent::Manual:
                zaf->ManualTrigger();
                break;
            case TQvSimEvent::WindowOpen:
                // Window and record requests set members of the exchange directly, before this
                // buffer's Step.
                zaf->m_bManualTriggerEnabled = true;
                break;
            case TQvSimEvent::WindowClose:
                zaf->m_bManualTriggerEnabled = false;
                break;
            case TQvSimEvent::RecordOn:
                zaf->m_bRecording = true;
                break;
            case TQvSimEvent::RecordOff:
                zaf->m_bRecording = false;
                break;
            case TQvSimEvent::Select:
                // Both the settings and the exchange's own index change, so the two agree from
                // this buffer on.
                settings.recordingIndex = e.number;
                zaf->m_CurrentIndex = e.number;
                break;
            case TQvSimEvent::Playback:
                zaf->m_bPlaybackTrigger = true;
                break;
            case TQvSimEvent::Tone:
                zaf->PlayTone(e.number, e.frequency);
                break;
            case TQvSimEvent::Tone200:
                zaf->m_bTone200Request = true;
                break;
            case TQvSimEvent::Tone800:
                zaf->m_bTone800Request = true;
                break;
            case TQvSimEvent::Beep:
                zaf->Beep(e.number);
                break;
            case TQvSimEvent::Threshold:
                // The exchange keeps a pointer to one of the four thresholds in settings; number 1
                // to 4 picks slot 0 to 3.
                zaf->m_pTriggerThreshold.store(&settings.thresholds[e.number - 1]);
                break;
            case TQvSimEvent::LogStart:
                // A second log-start closes the open log first, so each log-start begins a new
                // file.
                if (zaf->IsWaveFileOpen())
                    zaf->CloseWaveFile();
                if (!zaf->OpenWaveFile(e.file)) {
                    error = options.script + ":" + std::to_string(e.line) + ": cannot create '" +
                            e.file + "'";
                    // The loop is stopped before returning the error that names the script file
                    // and line.
                    zaf->MyStopAsioLoop();
                    return 2;
                }
                break;
            case TQvSimEvent::LogStop:
                zaf->CloseWaveFile();
                break;
            }
        }
        // Each Step processes one driver buffer.
        if (!driver->Step()) {
            error = "the simulated driver stopped";
            return 2;
        }
        if (sweeping) {
            // Drained after every Step until the tap is empty, so the sweep receives the level in
            // order.
            for (std::size_t n; (n = zaf->PopMicrophoneTap(tapped.data(), tapped.size())) > 0;)
                sweep.Feed(tapped.data(), n);
        }
        for (std::size_t n; (n = zaf->PopEvents(done, std::size(done))) > 0;) {
            for (std::size_t i = 0; i < n; ++i) {
                // Events count 64-sample blocks; the report names the driver buffer and the
                // block's first sample.
                const long long sample = done[i].buffer * kBlockSize;
                const char* name = EventName(done[i].kind);
                if (!name)
                    continue;
                reportLines.push_back(
                    ReportLine(sample, kBufferSize, rate, name, Details(done[i])));
                ++counts[name];
                // A sound trigger uses up the arm (and any arm given while it was armed).
                if (done[i].kind == TQvExchangeEvent::Trigger && done[i].value >= 0) {
                    pendingArms.clear();
                    // Only sound triggers set the first-trigger time; manual ones, with a negative
                    // value, do not.
                    if (firstTriggerSample < 0)
                        firstTriggerSample = sample;
                }
            }
        }
    }
    // The number of buffers run, which is the loop index at the break.
    m_Buffers = buffer;
    zaf->MyStopAsioLoop();
    if (zaf->IsWaveFileOpen())
        zaf->CloseWaveFile();
    // Dropped level samples spoil the sweep, so the run fails here before any output is written.
    if (sweeping && zaf->GetMicrophoneTapDropped() > 0) {
        error = "--sweep lost samples of the level at --buffer-size " +
                std::to_string(kBufferSize) + "; use 4096 or less";
        return 2;
    }
    // Appended after all other lines, so unfired arms sit at the end of the report rather than in
    // time order.
    for (const TPendingArm& arm : pendingArms)
        reportLines.push_back(ReportLine(arm.sample, kBufferSize, rate, "unfired",
                                         "line=" + std::to_string(arm.line)));

    // What the script asked for after the run had ended was never done.
    const double inputMs = static_cast<double>(frames) * 1000.0 / rate;
    // endMs counts every buffer run, the tail included.
    const double endMs = static_cast<double>(buffer) * kBufferSize * 1000.0 / rate;
    // Events from next on were never applied, because the loop ended first.
    for (std::size_t i = next; i < events.size(); ++i) {
        char text[200];
        std::snprintf(
            text, sizeof text,
            "%s:%d: '%s' at %.2f ms comes after the end of the run (the input ends at "
            "%.2f ms, the run at %.2f ms); it was not run",
            options.script.c_str(), events[i].line, CQvSimScript::EventName(events[i].kind),
            static_cast<double>(events[i].buffer) * kBufferSize * 1000.0 / rate, inputMs, endMs);
        m_Warnings.push_back(text);
    }

    // Both outputs, exactly as the driver received them.
    const int captured = driver->GetCapturedFrames();
    const std::vector<int>& left = driver->GetCaptured(0);
    const std::vector<int>& right = driver->GetCaptured(1);
    std::vector<int> interleaved(static_cast<std::size_t>(captured) * 2);
    for (int i = 0; i < captured; ++i) {
        interleaved[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
        interleaved[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)];
    }
    CQvWaveFileIOBaseExt out;
    // Written as two 32-bit integer channels at the run's rate; a failure at any of the three
    // steps aborts the file.
    if (!out.OpenForWriting(options.output, 2, 32, rate) ||
        !out.WriteData(interleaved.data(),
                       static_cast<std::int64_t>(interleaved.size() * sizeof(int))) ||
        !out.CloseWriting()) {
        out.AbortWriting();
        error = options.output + ": cannot be written (" + out.GetLastErrorText() + ")";
        return 2;
    }

    if (!options.report.empty()) {
        // If the file cannot be opened, the writes fail without throwing and good() reports the
        // failure below.
        std::ofstream report(options.report, std::ios::binary | std::ios::trunc);
        char text[400];
        report << "# zaf-sim report; lines: BUFFER SAMPLE EVENT [DETAILS] ms=MILLISECONDS\n"
               << "# input: " << options.input << "\n";
        // "(not applied)" marks a linear gain at or below kGainThreshold.
        std::snprintf(text, sizeof text,
                      "# rate: %d Hz (%.2f s of input)\n"
                      "# buffer size: %d samples\n"
                      "# gain: %.2f dB%s\n"
                      "# low-pass: %d (weight %.2f)\n"
                      "# thresholds: %d %d %d %d (x 100, 16-bit units; threshold 1 active)\n",
                      rate, inputMs / 1000.0, kBufferSize, options.gainDb,
                      settings.gain.load() > CQvZafAsio::kGainThreshold ? "" : " (not applied)",
                      options.lowPass, LowPassWeight(options.lowPass), options.thresholds[0],
                      options.thresholds[1], options.thresholds[2], options.thresholds[3]);
        report << text;
        for (const std::string& line : reportLines)
            report << line << "\n";
        if (!report.good()) {
            error = options.report + ": cannot be written";
            return 2;
        }
    }

    char text[400];
    std::snprintf(text, sizeof text,
                  "zaf-sim: %.2f s of input at %d Hz; %lld buffers of %d samples run (%.2f s)\n",
                  inputMs / 1000.0, rate, buffer, kBufferSize, endMs / 1000.0);
    m_Summary = text;
    // counts[] gives 0 for a name that never occurred; the unfired count comes from pendingArms
    // instead.
    m_Summary += "zaf-sim: " + Plural(counts["arm"], "arm") + ", " +
                 Plural(static_cast<long long>(pendingArms.size()), "arm") + " unfired, " +
                 Plural(counts["trigger"], "trigger");
    // substr(3) drops the "ms=" prefix, leaving the bare number.
    if (firstTriggerSample >= 0)
        m_Summary += " (first at " + Ms(firstTriggerSample, rate).substr(3) + " ms)";
    m_Summary += ", " + Plural(counts["exchange-start"], "exchange") + ", " +
                 Plural(counts["capture-start"], "capture") + ", " +
                 Plural(counts["playback-start"], "playback") + "\n";
    if (sweeping) {
        if (sweepArms.empty())
            sweepArms.push_back({0, 0});
        m_SweepTable = sweep.Table(sweepArms, options.sweepMinimum, options.sweepMaximum, rate);
    }
    return 0;
}
