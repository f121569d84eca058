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
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <span>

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

// A run's end waits this long on the steady clock when the audio clock stands still.
constexpr auto kTailWallClock = std::chrono::milliseconds(2500);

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
    // Now, not when the log's thread gets to it: the first onset may come before that.
    m_Audio.EnableSpeechTap(true);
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
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_EndsPosted;
    }
    TCommand command{ECommand::End};
    command.completed = completed;
    Post(std::move(command));
}

void CQvSessionLog::WaveLogOpened(const std::string& path, int id) {
    TCommand command{ECommand::WaveOpened};
    command.text = path;
    command.count = id;
    Post(std::move(command));
}

void CQvSessionLog::WaveLogClosed(const std::string& path, long long lostFrames) {
    TCommand command{ECommand::WaveClosed};
    command.text = path;
    command.count = lostFrames;
    Post(std::move(command));
}

void CQvSessionLog::Flush() {
    // Everything the stream did up to now is handled too, not only what was posted.
    const long long clock = m_Audio.GetSampleClock();
    std::unique_lock<std::mutex> guard(m_Lock);
    const long long target = m_Posted;
    const long long ends = m_EndsPosted;
    const long long passes = m_Passes;
    m_Wake.notify_all();
    m_Wake.wait(guard, [&] {
        return (m_Handled >= target && m_EndsDone >= ends && m_ClockHandled >= clock &&
                m_Passes > passes) ||
               m_Quit;
    });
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
    guard.unlock();
    // Nothing waits past the object's end: a tail still running ends now.
    Pass();
    FinishEndIfDue(m_Audio.GetSampleClock(), true);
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
    CheckLostEvents();
    TakeMicrophone();
    for (const TCommand& command : commands) {
        AssignEventsBefore(command.clock);
        FinishEndIfDue(command.clock, false);
        Apply(command);
    }
    AssignEventsBefore(clock);
    WriteReadyLines(false);
    FinishEndIfDue(clock, false);
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Handled = std::max(m_Handled, handled);
        m_ClockHandled = std::max(m_ClockHandled, clock);
        ++m_Passes;
    }
    m_Wake.notify_all();
}

void CQvSessionLog::AssignEventsBefore(long long clock) {
    // Within a block the onset comes first: the events after it carry its serial, which must be
    // known to be placed.
    const auto due =
        std::stable_partition(m_Pending.begin(), m_Pending.end(),
                              [&](const TQvExchangeEvent& e) { return e.sample < clock; });
    std::vector<TQvExchangeEvent> ready(m_Pending.begin(), due);
    m_Pending.erase(m_Pending.begin(), due);
    // A restart of the stream comes before both: the block's rate is the new one.
    const auto rank = [](const TQvExchangeEvent& e) {
        return e.kind == TQvExchangeEvent::StreamStart ? 0
               : e.kind == TQvExchangeEvent::OnsetBeep ? 1
                                                       : 2;
    };
    std::stable_sort(ready.begin(), ready.end(),
                     [&](const TQvExchangeEvent& a, const TQvExchangeEvent& b) {
                         if (a.sample != b.sample)
                             return a.sample < b.sample;
                         return rank(a) < rank(b);
                     });
    for (const TQvExchangeEvent& event : ready)
        AssignEvent(event);
}

CQvSessionLog::TOpenTrial* CQvSessionLog::OpenTrial(int row) {
    const auto found = m_Open.find(row);
    return found == m_Open.end() ? nullptr : &found->second;
}

CQvSessionLog::TOpenTrial* CQvSessionLog::TrialOf(const TQvExchangeEvent& e) {
    if (!m_InRun)
        return nullptr;
    const auto found = m_OnsetTrial.find(e.onsetSerial);
    return found == m_OnsetTrial.end() ? nullptr : OpenTrial(found->second);
}

void CQvSessionLog::AssignEvent(const TQvExchangeEvent& e) {
    TOpenTrial* trial = TrialOf(e);
    switch (e.kind) {
    case TQvExchangeEvent::OnsetBeep:
        if (TOpenTrial* onset = m_InRun ? OpenTrial(e.index) : nullptr) {
            // The span before this one ends here, and with it any trial whose onset never
            // came (its beep was asked for while the stream stood still).
            for (auto& [row, open] : m_Open)
                if (row != e.index && !open.spanEnded) {
                    open.spanEnded = true;
                    open.spanEnd = e.sample;
                }
            m_OnsetTrial[e.onsetSerial] = e.index;
            onset->line.onsetSample = e.sample;
            onset->rate = m_Rate;
        }
        break;
    case TQvExchangeEvent::VoiceOnset:
        if (trial && !trial->line.voiceOnsetSample)
            trial->line.voiceOnsetSample = e.sample;
        break;
    case TQvExchangeEvent::Trigger:
        if (trial && trial->line.trigger.empty()) {
            trial->line.trigger = e.value < 0.0 ? "manual" : "voice";
            trial->line.triggerSample = e.sample;
        }
        break;
    case TQvExchangeEvent::ExchangeStart:
        m_ExchangeOwner = -1;
        if (trial && !trial->line.exchangeIndex) {
            trial->line.exchangeIndex = e.index;
            ++trial->openItems;
            m_ExchangeOwner = trial->line.trial - 1;
        }
        break;
    case TQvExchangeEvent::ExchangeEnd:
        if (TOpenTrial* t = OpenTrial(m_ExchangeOwner)) {
            t->line.exchangeEndSample = e.sample;
            --t->openItems;
        }
        m_ExchangeOwner = -1;
        break;
    case TQvExchangeEvent::PlaybackStart:
        m_PlaybackOwner = -1;
        if (trial) {
            ++trial->openItems;
            m_PlaybackOwner = trial->line.trial - 1;
        }
        break;
    case TQvExchangeEvent::PlaybackEnd:
        if (TOpenTrial* t = OpenTrial(m_PlaybackOwner))
            --t->openItems;
        m_PlaybackOwner = -1;
        break;
    case TQvExchangeEvent::CaptureStart:
        m_CaptureOwner = -1;
        if (trial && !trial->line.recordStartSample) {
            trial->line.recordStartSample = e.sample;
            ++trial->openItems;
            m_CaptureOwner = trial->line.trial - 1;
        }
        break;
    case TQvExchangeEvent::CaptureEnd:
        if (TOpenTrial* t = OpenTrial(m_CaptureOwner)) {
            t->line.recordBlocks = static_cast<int>(e.value);
            --t->openItems;
        }
        m_CaptureOwner = -1;
        break;
    case TQvExchangeEvent::WindowOpen:
        m_WindowOwner = -1;
        if (trial && !trial->line.windowOpenSample) {
            trial->line.windowOpenSample = e.sample;
            m_WindowOwner = trial->line.trial - 1;
        }
        break;
    case TQvExchangeEvent::WindowClose:
        if (TOpenTrial* t = OpenTrial(m_WindowOwner))
            t->line.windowCloseSample = e.sample;
        m_WindowOwner = -1;
        break;
    case TQvExchangeEvent::WaveLogStart:
        // The log the driver's thread named, and no other: a log closed before it got a frame
        // keeps none.
        for (TWaveLog& log : m_WaveLogs)
            if (log.id == e.waveLog && log.firstSample < 0)
                log.firstSample = e.sample;
        break;
    case TQvExchangeEvent::PilotVoice:
        if (TOpenTrial* t = m_InRun ? OpenTrial(e.index) : nullptr; t && !t->line.pilotVoiceSample)
            t->line.pilotVoiceSample = e.sample;
        break;
    case TQvExchangeEvent::StreamStart:
        OnStreamStart(e);
        break;
    default:
        break;
    }
}

void CQvSessionLog::OnStreamStart(const TQvExchangeEvent& e) {
    const int before = m_Rate;
    if (e.index > 0)
        m_Rate = e.index;
    // The program's first start is no gap; one before the run is none of its business.
    if (!m_InRun || e.value < 0.0)
        return;
    m_Gaps.push_back(TStreamGap{e.sample, e.value, m_Rate});
    // Every trial still open was touched: its span, its items, or its onset (a beep asked for
    // while the stream stood still is made after it) lost the time the stream stood still.
    for (auto& [row, open] : m_Open)
        open.line.streamGapMs = open.line.streamGapMs.value_or(0.0) + e.value;
    IWR("The sound stream stopped for %.0f ms during the run%s: the trials it touched are marked "
        "in the session log.\n",
        e.value,
        before != m_Rate ? (" and went on at " + std::to_string(m_Rate) + " Hz").c_str() : "");
    WriteIni();
}

void CQvSessionLog::CheckLostEvents() {
    const long long lost = m_Audio.GetDroppedEvents();
    const long long fresh = lost - m_LostEventsSeen;
    m_LostEventsSeen = lost;
    if (fresh <= 0 || !m_InRun)
        return;
    if (m_LostEventsInRun == 0)
        IWR("Error: the session log lost events of the sound stream (the log could not keep up): "
            "the lines of the trials open now may miss some.\n");
    m_LostEventsInRun += fresh;
    // An end that was lost must not hold these lines, or every line after them, for good.
    for (auto& [row, open] : m_Open)
        open.eventsLost = true;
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
        line.flags = row.m_Flags;
        if (row.m_bFlagP)
            line.prelayMs = row.m_PrelayTime;
        break;
    }
    case ECommand::TrialEnded:
        // The span goes on to the next onset: an answer after the display period, in a break
        // or while a single step waits is still this trial's.
        break;
    case ECommand::End:
        if (!m_InRun)
            break;
        m_EndPending = true;
        m_EndCompleted = command.completed;
        m_EndDueClock = command.clock + static_cast<long long>(kTailSeconds * std::max(m_Rate, 1));
        m_TailClockSeen = command.clock;
        m_TailClockMoved = std::chrono::steady_clock::now();
        break;
    case ECommand::WaveOpened: {
        TWaveLog log;
        log.name = FileName(command.text);
        log.id = static_cast<int>(command.count);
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
    FinishEndIfDue(command.clock, true);
    if (m_InRun) {
        m_EndCompleted = false;
        End();
    }
    std::string folder;
    TQvSessionFacts facts;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        folder = m_ResultFolder;
        facts = m_Facts;
    }
    m_InRun = true;
    m_Open.clear();
    m_OnsetTrial.clear();
    m_Gaps.clear();
    m_LostEventsInRun = 0;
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
    m_StartRate = rate;
    // The microphone from the go on; what came before belongs to no trial of this run.
    if (m_MicStart >= 0 && m_MicStart < command.clock) {
        const long long drop =
            std::min(command.clock - m_MicStart, static_cast<long long>(m_Mic.size()));
        m_Mic.erase(m_Mic.begin(), m_Mic.begin() + drop);
        m_MicStart = m_Mic.empty() ? -1 : m_MicStart + drop;
        std::erase_if(m_MicHoles, [&](const auto& hole) { return hole.second <= command.clock; });
    }
    // Again: the end of a run still open, just above, turned it off.
    m_Audio.EnableSpeechTap(true);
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
    m_Ini.Set("Audio", "lost_events", 0);
    m_Ini.Set("Audio", "stream_gaps", 0);
    for (const auto& [key, value] : command.settings)
        m_Ini.Set("Settings", key, value);
    m_Ini.AddSection("Settings");
    m_Ini.AddSection("WaveLogs");
    if (facts.pilot)
        for (const auto& [key, value] : facts.pilotFacts)
            m_Ini.Set("Pilot", key, value);
    WriteIni();
}

void CQvSessionLog::FinishEndIfDue(long long clock, bool final) {
    if (!m_EndPending)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (clock > m_TailClockSeen) {
        m_TailClockSeen = clock;
        m_TailClockMoved = now;
    }
    if (!final && clock < m_EndDueClock && now - m_TailClockMoved < kTailWallClock)
        return;
    m_EndPending = false;
    End();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_EndsDone;
    }
    m_Wake.notify_all();
}

void CQvSessionLog::End() {
    if (!m_InRun)
        return;
    WriteReadyLines(true);
    // The host adds up the counts of every driver it loaded, so a reload during the run keeps
    // what the old driver lost.
    const long long dropouts = std::max(0LL, m_Audio.GetDropouts() - m_DropoutsAtStart);
    // A run the stream stood still in, or whose events were lost, did not complete cleanly,
    // whatever the presentation reached.
    const bool clean = m_Gaps.empty() && m_LostEventsInRun == 0;
    m_Ini.Set("Run", "ended", LocalIsoTime());
    m_Ini.Set("Run", "trials", m_LinesWritten);
    m_Ini.Set("Run", "completed", m_EndCompleted && clean ? 1 : 0);
    m_Ini.Set("Audio", "dropouts", dropouts);
    WriteIni();
    m_Csv.close();
    m_InRun = false;
    m_Audio.EnableSpeechTap(false);
    m_Open.clear();
    m_OnsetTrial.clear();
    m_Mic.clear();
    m_MicHoles.clear();
    m_MicStart = -1;
    if (dropouts > 0)
        IWR("The audio driver reported %lld late or lost buffers during this run!\n", dropouts);
}

void CQvSessionLog::WriteReadyLines(bool all) {
    // Lines go out in trial order: a trial still waiting holds back the ones after it.
    while (!m_Open.empty()) {
        auto first = m_Open.begin();
        TOpenTrial& open = first->second;
        if (!all && !(open.spanEnded && (open.openItems <= 0 || open.eventsLost)))
            break;
        FindSpeechOnset(open);
        if (m_Csv) {
            m_Csv << CQvSessionCsv::Line(open.line, open.rate > 0 ? open.rate : m_Rate)
                  << std::flush;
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
        m_Open.erase(first);
    }
    TrimMicrophone();
}

void CQvSessionLog::TakeMicrophone() {
    if (m_TapBlocks.empty())
        m_TapBlocks.resize(512);
    for (std::size_t n; (n = m_Audio.PopSpeechTap(m_TapBlocks.data(), m_TapBlocks.size())) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const TQvMicrophoneBlock& block = m_TapBlocks[i];
            if (m_MicStart < 0)
                m_MicStart = block.sample;
            const long long end = m_MicStart + static_cast<long long>(m_Mic.size());
            if (block.sample < end)
                continue; // the sample clock never goes back; kept safe all the same
            if (block.sample > end) {
                // Blocks lost on the way (the log fell behind the ring), or a stream that
                // stood still: a hole, not silence.
                m_MicHoles.emplace_back(end, block.sample);
                m_Mic.resize(static_cast<std::size_t>(block.sample - m_MicStart), 0.0);
            }
            for (int k = 0; k < block.count; ++k)
                m_Mic.push_back(block.data[k] / 2147483648.0);
        }
    }
}

void CQvSessionLog::TrimMicrophone() {
    if (m_MicStart < 0)
        return;
    // Kept from the earliest onset still to be searched; before any onset, the last second.
    const long long rate = std::max(m_Rate, 1);
    long long keep = m_MicStart + static_cast<long long>(m_Mic.size()) - rate;
    for (const auto& [row, open] : m_Open)
        if (open.line.onsetSample)
            keep = std::min(keep, *open.line.onsetSample);
    const long long drop =
        std::min<long long>(keep - m_MicStart, static_cast<long long>(m_Mic.size()));
    // In steps of seconds: the samples are moved only now and then.
    if (drop < 4 * rate)
        return;
    m_Mic.erase(m_Mic.begin(), m_Mic.begin() + drop);
    m_MicStart += drop;
    std::erase_if(m_MicHoles, [&](const auto& hole) { return hole.second <= m_MicStart; });
}

void CQvSessionLog::FindSpeechOnset(TOpenTrial& open) {
    TQvSessionTrial& line = open.line;
    if (!line.onsetSample || m_MicStart < 0 || line.streamGapMs)
        return; // a span the stream stood still in has no honest onset to give
    const long long from = *line.onsetSample;
    const long long available = m_MicStart + static_cast<long long>(m_Mic.size());
    const long long to = open.spanEnd >= 0 ? std::min(open.spanEnd, available) : available;
    if (from < m_MicStart || to <= from)
        return;
    for (const auto& [holeFrom, holeTo] : m_MicHoles)
        if (holeFrom < to && holeTo > from)
            return;
    const int rate = open.rate > 0 ? open.rate : m_Rate;
    if (!m_pFinder || m_pFinder->GetSampleRate() != rate)
        m_pFinder = std::make_unique<CQvSpeechOnsetFinder>(rate);
    // The span is searched where it lies, not copied.
    const std::span<const double> segment(m_Mic.data() + (from - m_MicStart),
                                          static_cast<std::size_t>(to - from));
    line.speechSearched = true;
    if (const std::optional<TQvSpeechOnset> onset = m_pFinder->Find(segment, 0)) {
        line.speechOnsetSample = from + static_cast<long long>(onset->sample);
        line.speechLevelDb = onset->levelDb;
    }
}

void CQvSessionLog::WriteIni() {
    const std::string path = GetIniPath();
    if (path.empty())
        return; // no run has begun: there is no file yet
    long long lost = 0;
    for (const TWaveLog& log : m_WaveLogs) {
        // A log that never got a frame (opened and closed while the stream stood still) is
        // listed as such: it holds no sound to line up.
        if (log.inRun && log.firstSample >= 0)
            m_Ini.Set("WaveLogs", log.name, log.firstSample);
        else if (log.inRun && !log.open)
            m_Ini.Set("WaveLogs", log.name, "none");
        if (log.inRun)
            lost += log.lostFrames;
    }
    m_Ini.Set("Audio", "lost_frames", lost);
    m_Ini.Set("Audio", "lost_events", m_LostEventsInRun);
    m_Ini.Set("Audio", "stream_gaps", static_cast<long long>(m_Gaps.size()));
    for (std::size_t i = 0; i < m_Gaps.size(); ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%lld,%.1f,%d", m_Gaps[i].sample, m_Gaps[i].ms,
                      m_Gaps[i].rate);
        m_Ini.Set("StreamGaps", "gap_" + std::to_string(i + 1), text);
    }
    std::string error;
    if (!m_Ini.Write(path, error))
        IWR("Error: the session log '%s' cannot be written: %s!\n", path.c_str(), error.c_str());
}
