#include "qvsimrunner.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvexchangesettings.h"
#include "audio/qvzafasio.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/qvwavefileioext.h"
#include "qvsimscript.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int kBlockSize = CQvZafAsio::kBlockSize;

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
    }
    return "?";
}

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
    explicit SimulatedDriverScope(const TQvSimulatedDriverConfig& config) {
        CQvDriverList::EnablePortAudio(false);
        CQvDriverList::SetSimulatedDriverConfig(config);
    }
    ~SimulatedDriverScope() { CQvDriverList::ResetSimulatedDriverConfig(); }
};

} // namespace

double LowPassWeight(int index) {
    static const double weights[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.92, 0.94, 0.96, 0.98, 0.99};
    return index >= 0 && index <= 10 ? weights[index] : 0.0;
}

int CQvSimRunner::Run(const TQvSimOptions& options, std::string& error) {
    const int kBufferSize = options.bufferSize;
    if (kBufferSize <= 0 || kBufferSize % kBlockSize != 0) {
        error = "--buffer-size must be a multiple of 64 (capture and exchange count 64-sample "
                "blocks), not " +
                std::to_string(kBufferSize);
        return 2;
    }
    // The microphone: its rate is the run's rate.
    CQvWaveFileIOBaseExt input;
    if (!input.OpenForReading(options.input)) {
        error = options.input + ": not a readable wave file (" + input.GetLastErrorText() + ")";
        return 2;
    }
    const int rate = input.GetSamplesPerSecond();
    const long long frames = input.GetFrameCount();
    input.CloseReading();
    if (rate <= 0 || frames <= 0) {
        error = options.input + ": holds no samples";
        return 2;
    }

    // Prepared sounds, as the test manager loads them.
    std::map<int, std::unique_ptr<CQvBuffer<int>>> sounds;
    int highest = -1;
    for (const auto& [index, file] : options.recordings) {
        CQvWaveFileIOExt reader;
        auto sound = std::make_unique<CQvBuffer<int>>();
        if (index < 0 || !reader.ReadWaveFile(file, 1, 0) ||
            !reader.GetWavefileBufferCopyInt(*sound)) {
            error = file + ": not a readable wave file (recording " + std::to_string(index) + ")";
            return 2;
        }
        sounds[index] = std::move(sound);
        highest = std::max(highest, index);
    }
    const int storeSize = std::max({1, highest + 1, options.storeSize});

    CQvSimScript script;
    if (!options.script.empty() &&
        !script.Load(options.script, rate, kBufferSize, storeSize, error))
        return 2;

    TQvSimulatedDriverConfig config;
    config.mode = TQvSimulatedDriverConfig::Stepped;
    config.bufferSize = kBufferSize;
    config.rates = {rate};
    config.inputFile = options.input;
    config.loopInput = false;
    config.captureSeconds =
        static_cast<int>(std::ceil(static_cast<double>(frames) / rate + options.tailSeconds)) + 2;
    SimulatedDriverScope scope(config);

    // The settings the audio processing reads through its links.
    TQvExchangeSettings settings;
    settings.experimenterChannel = options.experimenterChannel;
    settings.gain = std::pow(10.0, options.gainDb / 20.0);
    settings.lowPassWeight = LowPassWeight(options.lowPass);
    for (int i = 0; i < 4; ++i)
        settings.thresholds[i] = options.thresholds[i];

    auto zaf = std::make_unique<CQvZafAsio>(nullptr, rate);
    zaf->SetDriverText(CQvSimulatedDriver::kName);
    settings.LinkTo(*zaf);
    zaf->CreateBuffers(storeSize);
    for (const auto& [index, sound] : sounds) {
        CQvBuffer<int>& recording = zaf->GetRecording(index);
        const int n = std::min(sound->GetSize(), recording.GetSize());
        std::copy(sound->GetData(), sound->GetData() + n, recording.GetData());
        recording.m_BlockCount = n / kBlockSize;
        recording.m_StartMark = 0;
        recording.m_EndMark = 0;
    }

    zaf->Init();
    auto* driver = dynamic_cast<CQvSimulatedDriver*>(zaf->GetDriver());
    if (!driver) {
        error = "the simulated driver could not be loaded";
        return 2;
    }
    zaf->MyStartAsioLoop();

    std::vector<std::string> reportLines;
    const long long inputBuffers = (frames + kBufferSize - 1) / kBufferSize;
    const long long tailBuffers = static_cast<long long>(options.tailSeconds * rate / kBufferSize);
    const auto& events = script.GetEvents();
    std::size_t next = 0;
    TQvExchangeEvent done[256];
    long long buffer = 0;
    for (;; ++buffer) {
        const bool busy = zaf->GetExchangeState() != 0 || zaf->m_ToneCounter.load() > 0 ||
                          zaf->m_BeepCounter.load() > 0;
        const bool scripted = next < events.size();
        if (buffer >= inputBuffers && !(busy || scripted))
            break;
        if (buffer >= inputBuffers + tailBuffers)
            break;
        for (; next < events.size() && events[next].buffer == buffer; ++next) {
            const TQvSimEvent& e = events[next];
            switch (e.kind) {
            case TQvSimEvent::Arm:
                zaf->ArmSoundTrigger();
                break;
            case TQvSimEvent::Manual:
                zaf->ManualTrigger();
                break;
            case TQvSimEvent::WindowOpen:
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
                zaf->m_pTriggerThreshold.store(&settings.thresholds[e.number - 1]);
                break;
            case TQvSimEvent::LogStart:
                if (zaf->IsWaveFileOpen())
                    zaf->CloseWaveFile();
                if (!zaf->OpenWaveFile(e.file)) {
                    error = options.script + ":" + std::to_string(e.line) + ": cannot create '" +
                            e.file + "'";
                    zaf->MyStopAsioLoop();
                    return 2;
                }
                break;
            case TQvSimEvent::LogStop:
                zaf->CloseWaveFile();
                break;
            }
        }
        if (!driver->Step()) {
            error = "the simulated driver stopped";
            return 2;
        }
        for (std::size_t n; (n = zaf->PopEvents(done, std::size(done))) > 0;) {
            for (std::size_t i = 0; i < n; ++i) {
                char line[160];
                // Events count 64-sample blocks; the report names the driver buffer and the
                // block's first sample.
                const long long sample = done[i].buffer * kBlockSize;
                std::snprintf(line, sizeof line, "%lld %lld %s", sample / kBufferSize, sample,
                              EventName(done[i].kind));
                std::string text = line;
                const std::string details = Details(done[i]);
                if (!details.empty())
                    text += " " + details;
                reportLines.push_back(text);
            }
        }
    }
    m_Buffers = buffer;
    zaf->MyStopAsioLoop();
    if (zaf->IsWaveFileOpen())
        zaf->CloseWaveFile();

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
    if (!out.OpenForWriting(options.output, 2, 32, rate) ||
        !out.WriteData(interleaved.data(),
                       static_cast<std::int64_t>(interleaved.size() * sizeof(int))) ||
        !out.CloseWriting()) {
        out.AbortWriting();
        error = options.output + ": cannot be written (" + out.GetLastErrorText() + ")";
        return 2;
    }

    if (!options.report.empty()) {
        std::ofstream report(options.report, std::ios::binary | std::ios::trunc);
        for (const std::string& line : reportLines)
            report << line << "\n";
        if (!report.good()) {
            error = options.report + ": cannot be written";
            return 2;
        }
    }
    return 0;
}
