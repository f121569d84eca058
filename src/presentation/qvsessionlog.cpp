#include "presentation/qvsessionlog.h"

#include "audio/qvzafasio.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvdateandtimes.h"
#include "foundation/qvlog.h"
#include "presentation/qvsessioncsv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace {

constexpr auto kPassPeriod = std::chrono::milliseconds(5);

std::string LocalIsoTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The flags column of a row: B, R and P with its prelay, in that order.
std::string RowFlags(const CQvStimulusRow& row) {
    std::string flags;
    if (row.m_bFlagB)
        flags += "B";
    if (row.m_bFlagR)
        flags += "R";
    if (row.m_bFlagP)
        flags += "P" + std::to_string(row.m_PrelayTime);
    return flags;
}

} // namespace

CQvSessionLog::CQvSessionLog(CQvZafAsio& audio, const CQvZafTestDefinition& trials)
    : m_Audio(audio), m_Trials(trials) {
    // Older events in the ring belong to no run of this log.
    m_Audio.SkipPendingEvents();
    m_Thread = std::thread(&CQvSessionLog::ThreadLoop, this);
}

CQvSessionLog::~CQvSessionLog() {
    if (m_Running.load(std::memory_order_acquire))
        EndRun(false);
    Flush();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Quit = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void CQvSessionLog::SetResultFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_ResultFolder = folder;
}

void CQvSessionLog::SetFacts(const TQvSessionFacts& facts) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Facts = facts;
}

void CQvSessionLog::SetTrialListener(std::function<void(const TQvSessionTrial&)> listener) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Listener = std::move(listener);
}

void CQvSessionLog::Post(TCommand command) {
    command.clock = m_Audio.GetSampleClock();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Commands.push_back(std::move(command));
        ++m_Posted;
    }
    m_Wake.notify_all();
}

void CQvSessionLog::BeginRun(const std::vector<std::pair<std::string, std::string>>& settings) {
    m_Running.store(true, std::memory_order_release);
    TCommand command{ECommand::Begin};
    command.settings = settings;
    Post(std::move(command));
}

void CQvSessionLog::TrialStarted(int trial) {
    TCommand command{ECommand::TrialStarted};
    command.trial = trial;
    Post(std::move(command));
}

void CQvSessionLog::TrialEnded(int trial) {
    TCommand command{ECommand::TrialEnded};
    command.trial = trial;
    Post(std::move(command));
}

void CQvSessionLog::EndRun(bool completed) {
    if (!m_Running.exchange(false, std::memory_order_acq_rel))
        return;
    TCommand command{ECommand::End};
    command.completed = completed;
    Post(std::move(command));
}

void CQvSessionLog::WaveLogOpened(const std::string& path) {
    TCommand command{ECommand::WaveOpened};
    command.text = path;
    Post(std::move(command));
}

void CQvSessionLog::WaveLogClosed(const std::string& path, long long lostFrames) {
    TCommand command{ECommand::WaveClosed};
    command.text = path;
    command.count = lostFrames;
    Post(std::move(command));
}

void CQvSessionLog::Flush() {
    std::unique_lock<std::mutex> guard(m_Lock);
    const long long target = m_Posted;
    m_Wake.notify_all();
    m_Wake.wait(guard, [&] { return m_Handled >= target || m_Quit; });
}

std::string CQvSessionLog::GetCsvPath() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_CsvPath;
}

std::string CQvSessionLog::GetIniPath() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_IniPath;
}

std::vector<TQvSessionTrial> CQvSessionLog::GetTrials() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Written;
}

void CQvSessionLog::ThreadLoop() {
    std::unique_lock<std::mutex> guard(m_Lock);
    while (!m_Quit) {
        m_Wake.wait_for(guard, kPassPeriod);
        guard.unlock();
        Pass();
        guard.lock();
    }
}

void CQvSessionLog::Pass() {
    std::vector<TCommand> commands;
    long long handled = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        commands.swap(m_Commands);
        handled = m_Posted;
    }
    // Every block before this clock is complete, so all of its events are in the ring now.
    const long long clock = m_Audio.GetSampleClock();
    TQvExchangeEvent events[256];
    for (std::size_t n; (n = m_Audio.PopEvents(events, std::size(events))) > 0;)
        m_Pending.insert(m_Pending.end(), events, events + n);
    for (const TCommand& command : commands) {
        AssignEventsBefore(command.clock);
        Apply(command);
    }
    AssignEventsBefore(clock);
    WriteReadyLines(false);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Handled = std::max(m_Handled, handled);
    }
    m_Wake.notify_all();
}

void CQvSessionLog::AssignEventsBefore(long long clock) {
    // Within a block the onset comes first: everything that happens in the onset's block
    // belongs to the new trial, though the beep is made last in the block.
    const auto due =
        std::stable_partition(m_Pending.begin(), m_Pending.end(),
                              [&](const TQvExchangeEvent& e) { return e.sample < clock; });
    std::vector<TQvExchangeEvent> ready(m_Pending.begin(), due);
    m_Pending.erase(m_Pending.begin(), due);
    std::stable_sort(ready.begin(), ready.end(),
                     [](const TQvExchangeEvent& a, const TQvExchangeEvent& b) {
                         const bool aOnset = a.kind == TQvExchangeEvent::OnsetBeep;
                         const bool bOnset = b.kind == TQvExchangeEvent::OnsetBeep;
                         if (a.sample != b.sample)
                             return a.sample < b.sample;
                         return aOnset && !bOnset;
                     });
    for (const TQvExchangeEvent& event : ready)
        AssignEvent(event);
}

CQvSessionLog::TOpenTrial* CQvSessionLog::SpanTrial() {
    if (!m_InRun || m_SpanTrial < 0)
        return nullptr;
    const auto found = m_Open.find(m_SpanTrial);
    return found == m_Open.end() ? nullptr : &found->second;
}

void CQvSessionLog::AssignEvent(const TQvExchangeEvent& e) {
    auto owner = [&](int trial) -> TOpenTrial* {
        const auto found = m_Open.find(trial);
        return found == m_Open.end() ? nullptr : &found->second;
    };
    TOpenTrial* span = SpanTrial();
    switch (e.kind) {
    case TQvExchangeEvent::OnsetBeep:
        if (m_InRun && m_Open.count(e.index)) {
            m_SpanTrial = e.index;
            m_Open[e.index].line.onsetSample = e.sample;
        }
        break;
    case TQvExchangeEvent::VoiceOnset:
        if (span && !span->line.voiceOnsetSample)
            span->line.voiceOnsetSample = e.sample;
        break;
    case TQvExchangeEvent::Trigger:
        if (span && span->line.trigger.empty()) {
            span->line.trigger = e.value < 0.0 ? "manual" : "voice";
            span->line.triggerSample = e.sample;
        }
        break;
    case TQvExchangeEvent::ExchangeStart:
        m_ExchangeOwner = -1;
        if (span && !span->line.exchangeIndex) {
            span->line.exchangeIndex = e.index;
            ++span->openItems;
            m_ExchangeOwner = m_SpanTrial;
        }
        break;
    case TQvExchangeEvent::ExchangeEnd:
        if (TOpenTrial* t = owner(m_ExchangeOwner)) {
            t->line.exchangeEndSample = e.sample;
            --t->openItems;
        }
        m_ExchangeOwner = -1;
        break;
    case TQvExchangeEvent::PlaybackStart:
        m_PlaybackOwner = -1;
        if (span) {
            ++span->openItems;
            m_PlaybackOwner = m_SpanTrial;
        }
        break;
    case TQvExchangeEvent::PlaybackEnd:
        if (TOpenTrial* t = owner(m_PlaybackOwner))
            --t->openItems;
        m_PlaybackOwner = -1;
        break;
    case TQvExchangeEvent::CaptureStart:
        m_CaptureOwner = -1;
        if (span && !span->line.recordStartSample) {
            span->line.recordStartSample = e.sample;
            ++span->openItems;
            m_CaptureOwner = m_SpanTrial;
        }
        break;
    case TQvExchangeEvent::CaptureEnd:
        if (TOpenTrial* t = owner(m_CaptureOwner)) {
            t->line.recordBlocks = static_cast<int>(e.value);
            --t->openItems;
        }
        m_CaptureOwner = -1;
        break;
    case TQvExchangeEvent::WindowOpen:
        m_WindowOwner = -1;
        if (span && !span->line.windowOpenSample) {
            span->line.windowOpenSample = e.sample;
            m_WindowOwner = m_SpanTrial;
        }
        break;
    case TQvExchangeEvent::WindowClose:
        if (TOpenTrial* t = owner(m_WindowOwner))
            t->line.windowCloseSample = e.sample;
        m_WindowOwner = -1;
        break;
    case TQvExchangeEvent::WaveLogStart:
        // The oldest opened log still waiting for its first frame.
        for (TWaveLog& log : m_WaveLogs)
            if (log.firstSample < 0) {
                log.firstSample = e.sample;
                break;
            }
        break;
    case TQvExchangeEvent::PilotVoice:
        if (TOpenTrial* t = owner(e.index); t && !t->line.pilotVoiceSample)
            t->line.pilotVoiceSample = e.sample;
        break;
    default:
        break;
    }
}

void CQvSessionLog::Apply(const TCommand& command) {
    switch (command.kind) {
    case ECommand::Begin:
        Begin(command);
        break;
    case ECommand::TrialStarted: {
        if (!m_InRun || command.trial < 0 || command.trial >= m_Trials.GetRowCount())
            break;
        const CQvStimulusRow& row = m_Trials.GetRow(command.trial);
        TOpenTrial& open = m_Open[command.trial];
        open = TOpenTrial{};
        TQvSessionTrial& line = open.line;
        line.trial = command.trial + 1;
        line.stimulus = row.m_pStimulus ? row.m_pStimulus->m_Name : std::string();
        line.word = row.m_Text;
        line.recording = row.m_RecordingName;
        line.recordingIndex = row.m_RecordingName != "-" ? row.m_RecordingId : -1;
        line.flags = RowFlags(row);
        if (row.m_bFlagP)
            line.prelayMs = row.m_PrelayTime;
        break;
    }
    case ECommand::TrialEnded:
        if (const auto found = m_Open.find(command.trial); found != m_Open.end())
            found->second.ended = true;
        break;
    case ECommand::End:
        End(command);
        break;
    case ECommand::WaveOpened: {
        TWaveLog log;
        log.name = FileName(command.text);
        log.inRun = m_InRun;
        m_WaveLogs.push_back(log);
        break;
    }
    case ECommand::WaveClosed: {
        bool ofTheRun = false;
        for (TWaveLog& log : m_WaveLogs)
            if (log.name == FileName(command.text) && log.open) {
                log.open = false;
                log.lostFrames = command.count;
                ofTheRun = ofTheRun || log.inRun;
            }
        // A log of the last run may close after the run's end (the run stopped, the log goes
        // on): its losses still belong in that run's file.
        if (ofTheRun && command.count > 0)
            WriteIni();
        break;
    }
    }
}

std::string CQvSessionLog::UniqueStem(const std::string& folder) const {
    CQvDateAndTimes now;
    const std::string stem = folder + "Run_" + now.GetDateAndTimeString(1);
    std::string candidate = stem;
    std::error_code ec;
    // Two runs begun in the same second keep their own files.
    for (int n = 2; std::filesystem::exists(candidate + ".csv", ec) ||
                    std::filesystem::exists(candidate + ".ini", ec);
         ++n)
        candidate = stem + "_" + std::to_string(n);
    return candidate;
}

void CQvSessionLog::Begin(const TCommand& command) {
    if (m_InRun)
        End(TCommand{ECommand::End});
    std::string folder;
    TQvSessionFacts facts;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        folder = m_ResultFolder;
        facts = m_Facts;
    }
    m_InRun = true;
    m_Open.clear();
    m_SpanTrial = -1;
    m_ExchangeOwner = m_PlaybackOwner = m_CaptureOwner = m_WindowOwner = -1;
    m_LinesWritten = 0;
    // A log opened before the run and still open belongs to it; closed ones do not.
    std::erase_if(m_WaveLogs, [](const TWaveLog& log) { return !log.open; });
    for (TWaveLog& log : m_WaveLogs)
        log.inRun = true;

    const std::string stem = UniqueStem(folder);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_CsvPath = stem + ".csv";
        m_IniPath = stem + ".ini";
        m_Written.clear();
    }
    m_Csv = std::ofstream(stem + ".csv", std::ios::binary | std::ios::trunc);
    if (m_Csv)
        m_Csv << CQvSessionCsv::Header() << "\n" << std::flush;
    if (!m_Csv)
        IWR("Error: the session log '%s' cannot be written: %s; the run goes on without it!\n",
            (stem + ".csv").c_str(), std::strerror(errno));

    int rate = 0;
    int bufferSize = 0;
    m_Audio.GetSampleRateAndBufferSize(&rate, &bufferSize);
    // Before a driver has said its rate, the recordings' rate is the one the run is made for.
    if (rate <= 0)
        rate = m_Audio.GetStoreSampleRate();
    m_Rate = rate;
    m_DropoutsAtStart = m_Audio.GetDropouts();
    m_Ini = CQvSessionIni();
    m_Ini.Set("Run", "program", facts.program);
    m_Ini.Set("Run", "experiment", facts.experiment);
    if (!facts.participant.empty())
        m_Ini.Set("Run", "participant", facts.participant);
    m_Ini.Set("Run", "started", LocalIsoTime());
    m_Ini.Set("Run", "ended", "");
    m_Ini.Set("Run", "trials", 0);
    m_Ini.Set("Run", "completed", 0);
    m_Ini.Set("Run", "pilot", facts.pilot ? 1 : 0);
    m_Ini.Set("Audio", "driver", m_Audio.GetDriverName());
    m_Ini.Set("Audio", "sample_rate", rate);
    m_Ini.Set("Audio", "buffer_size", bufferSize);
    m_Ini.Set("Audio", "input_latency", m_Audio.GetInputLatency());
    m_Ini.Set("Audio", "output_latency", m_Audio.GetOutputLatency());
    m_Ini.Set("Audio", "dropouts", 0);
    m_Ini.Set("Audio", "lost_frames", 0);
    for (const auto& [key, value] : command.settings)
        m_Ini.Set("Settings", key, value);
    m_Ini.AddSection("Settings");
    m_Ini.AddSection("WaveLogs");
    if (facts.pilot)
        for (const auto& [key, value] : facts.pilotFacts)
            m_Ini.Set("Pilot", key, value);
    WriteIni();
}

void CQvSessionLog::End(const TCommand& command) {
    if (!m_InRun)
        return;
    WriteReadyLines(true);
    const long long dropouts = std::max(0LL, m_Audio.GetDropouts() - m_DropoutsAtStart);
    m_Ini.Set("Run", "ended", LocalIsoTime());
    m_Ini.Set("Run", "trials", m_LinesWritten);
    m_Ini.Set("Run", "completed", command.completed ? 1 : 0);
    m_Ini.Set("Audio", "dropouts", dropouts);
    WriteIni();
    m_Csv.close();
    m_InRun = false;
    m_Open.clear();
    m_SpanTrial = -1;
    if (dropouts > 0)
        IWR("The audio driver reported %lld late or lost buffers during this run!\n", dropouts);
}

void CQvSessionLog::WriteReadyLines(bool all) {
    // Lines go out in trial order: a trial still waiting holds back the ones after it.
    while (!m_Open.empty()) {
        auto first = m_Open.begin();
        const TOpenTrial& open = first->second;
        if (!all && !(open.ended && open.openItems <= 0))
            break;
        if (m_Csv) {
            m_Csv << CQvSessionCsv::Line(open.line, m_Rate) << std::flush;
            if (!m_Csv)
                IWR("Error: the session log '%s' cannot be written: %s!\n", GetCsvPath().c_str(),
                    std::strerror(errno));
        }
        ++m_LinesWritten;
        std::function<void(const TQvSessionTrial&)> listener;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Written.push_back(open.line);
            listener = m_Listener;
        }
        if (listener)
            listener(open.line);
        if (m_SpanTrial == first->first)
            m_SpanTrial = -2; // still the span, but its line is gone: later events go nowhere
        m_Open.erase(first);
    }
}

void CQvSessionLog::WriteIni() {
    const std::string path = GetIniPath();
    if (path.empty())
        return; // no run has begun: there is no file yet
    long long lost = 0;
    for (const TWaveLog& log : m_WaveLogs) {
        if (log.inRun && log.firstSample >= 0)
            m_Ini.Set("WaveLogs", log.name, log.firstSample);
        if (log.inRun)
            lost += log.lostFrames;
    }
    m_Ini.Set("Audio", "lost_frames", lost);
    std::string error;
    if (!m_Ini.Write(path, error))
        IWR("Error: the session log '%s' cannot be written: %s!\n", path.c_str(), error.c_str());
}
