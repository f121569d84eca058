/*
 * Runs an unattended pilot of the experiment on a worker thread. The thread waits for the module,
 * hands a simulated subject with prepared answers to the module's audio, and presses the
 * experimenter's keys by posting the same messages a person's keys would. At the end it prints a
 * per-trial table, a pass or fail verdict and an exit code. The thread starts in the constructor
 * and runs Run, then Prepare, Drive and Finish. Stop, called from the destructor or the view's
 * shutdown hook, sets m_Stop (which every wait polls), joins the thread and clears the subject.
 * Saving, the final table and the close run through RunOnGuiThread.
 */
#include "app/qvpilotrun.h"

#include "app/czafview.h"
#include "app/qvpilotvoices.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessages.h"
#include "input/qvkeyboardinput.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/qvzafmodule.h"
#include "testmanager/qvrecordingsaver.h"
#include "testmanager/qvstrooptestmanagement.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// The keys the automatic experimenter presses, by the controller button they stand for.
constexpr int kGoButton = 0;
constexpr int kRecordButton = 4;
constexpr int kArmButton = 7;
constexpr int kWaveLogButton = 9;

// Every wait checks m_Stop at this interval, so Stop takes effect within about one poll, plus any
// key press still being held.
constexpr auto kPoll = std::chrono::milliseconds(5);
// A press is held a little longer than one pass of the run control, as a finger would.
constexpr auto kPressTime = std::chrono::milliseconds(60);
// How long a break screen stays before the automatic go.
constexpr auto kBreakPause = std::chrono::milliseconds(2000);
// How long after a simulated answer's end the experimenter gives the next single step.
constexpr auto kAnswerPause = std::chrono::milliseconds(200);
// More than two passes of the run control.
constexpr int kReleaseBeforeNextMs = 150;

// Drive gives rows like this a short press of the arm key. Recording rows with m_bFlagR set get
// the record key held instead.
bool IsExchangeRow(const CQvStimulusRow& row) {
    return row.HasRecording() && !row.m_bFlagR;
}

std::string Latency(const std::optional<double>& ms) {
    if (!ms)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *ms);
    return text;
}

} // namespace

CQvPilotRun::CQvPilotRun(CZAFView& view, TQvPilotOptions options)
    : m_View(view), m_Options(std::move(options)) {
    // The thread stops, and the subject leaves the microphone, before the modules go.
    m_View.AddShutdownHook([this] { Stop(); });
    // The thread starts last, so m_View and m_Options are already set when Run reads them.
    m_Thread = std::thread(&CQvPilotRun::Run, this);
}

CQvPilotRun::~CQvPilotRun() {
    Stop();
}

// A second call, such as the destructor after the shutdown hook, finds the thread no longer
// joinable and only clears the subject again.
void CQvPilotRun::Stop() {
    m_Stop.store(true, std::memory_order_release);
    if (m_Thread.joinable())
        m_Thread.join();
    // After the join the thread can no longer install a subject, so clearing it here is final.
    if (CQvZafModule* module = m_View.GetModule())
        module->GetAudio().SetPilotSubject(nullptr);
}

// Reports the pilot's settings as name/value pairs. %g gives "300" for a fixed latency and
// "200-400" for a range.
std::vector<std::pair<std::string, std::string>>
CQvPilotRun::Facts(const TQvPilotOptions& options) {
    char latency[64];
    if (options.latencyMinMs == options.latencyMaxMs)
        std::snprintf(latency, sizeof latency, "%g", options.latencyMinMs);
    else
        std::snprintf(latency, sizeof latency, "%g-%g", options.latencyMinMs, options.latencyMaxMs);
    return {{"voice_latency_ms", latency},
            {"seed", std::to_string(options.seed)},
            {"voice", options.voiceFile.empty() ? "stimulus sounds, else built-in"
                                                : "stimulus sounds, else " + options.voiceFile}};
}

// Accepts "300" or "200-400". stod reports how many characters it used; anything after the first
// number must be '-' followed by a number that uses up the rest. A missing number throws and
// returns false, as do "200-" and "200-4x". Finally 0 <= minimum <= maximum <= 10000 must hold.
bool CQvPilotRun::ParseLatency(const std::string& text, double& minimum, double& maximum) {
    std::size_t used = 0;
    try {
        minimum = std::stod(text, &used);
        maximum = minimum;
        if (used < text.size()) {
            if (text[used] != '-')
                return false;
            const std::string rest = text.substr(used + 1);
            std::size_t more = 0;
            maximum = std::stod(rest, &more);
            if (more != rest.size())
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return minimum >= 0.0 && maximum >= minimum && maximum <= 10000.0;
}

// Returns false as soon as a stop is requested, so callers can give up early; otherwise true once
// the time has passed.
bool CQvPilotRun::Sleep(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
        if (m_Stop.load(std::memory_order_acquire))
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return !m_Stop.load(std::memory_order_acquire);
}

// The condition is tested before any sleep, so one that already holds returns at once. The result
// is false on a stop or on timeout.
bool CQvPilotRun::WaitFor(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!condition()) {
        if (m_Stop.load(std::memory_order_acquire) || Clock::now() > until)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

void CQvPilotRun::Key(int button, bool down) {
    // The same messages the keyboard filter sends when a person presses the key.
    PostMessage(&m_View, down ? kMsgKeyDown : kMsgKeyUp,
                static_cast<WPARAM>(CQvKeyboardInput::KeyForButton(button)), 0);
}

// The release is sent even when Sleep ends early on a stop, so a press never leaves its key down.
void CQvPilotRun::Press(int button) {
    Key(button, true);
    Sleep(kPressTime);
    Key(button, false);
}

void CQvPilotRun::Run() {
    CQvZafModule* module = nullptr;
    // The lambda stores the module it found, so the module seen as ready is the one prepared and
    // driven.
    const bool ready = WaitFor(
        [&] {
            module = m_View.IsInitialised() ? m_View.GetModule() : nullptr;
            return module && module->GetState() == CQvZafModule::kWaitingForStart;
        },
        std::chrono::seconds(60));
    if (!ready) {
        if (!m_Stop.load())
            std::printf("pilot: the experiment did not get ready to start within a minute\n");
        return;
    }
    if (!Prepare(*module))
        return;
    Drive(*module);
    // A stop during Drive skips Finish, so no table is printed and the exit code is not set.
    if (!m_Stop.load())
        Finish(*module);
}

bool CQvPilotRun::Prepare(CQvZafModule& module) {
    CQvZafTestDefinition& trials = module.GetTrialList();
    // Each trial row gets one latency from a seeded generator, so the same seed repeats the same
    // latencies. A fixed latency leaves the generator unused.
    std::mt19937 random(m_Options.seed);
    std::uniform_real_distribution<double> spread(m_Options.latencyMinMs, m_Options.latencyMaxMs);
    m_LatenciesMs.clear();
    for (int i = 0; i < trials.GetRowCount(); ++i)
        m_LatenciesMs.push_back(m_Options.latencyMinMs == m_Options.latencyMaxMs
                                    ? m_Options.latencyMinMs
                                    : spread(random));
    int rate = 0;
    int bufferSize = 0;
    module.GetAudio().GetSampleRateAndBufferSize(&rate, &bufferSize);
    // Falls back to the view's rate when the audio reports none.
    if (rate <= 0)
        rate = m_View.GetSampleRate();
    std::vector<CQvPilotSubject::TResponse> responses;
    std::string error;
    // On failure the exit code is 2, the window closes on the GUI thread, and Run returns without
    // driving.
    if (!CQvPilotVoices::Build(trials, m_LatenciesMs, m_Options.voiceFile, rate, responses,
                               error)) {
        std::printf("pilot: %s\n", error.c_str());
        m_ExitCode = 2;
        RunOnGuiThread(&m_View, [this] { m_View.window()->close(); });
        return false;
    }
    // This object owns the subject; the audio gets only a pointer, which Stop clears.
    m_pSubject = std::make_unique<CQvPilotSubject>(std::move(responses));
    module.GetAudio().SetPilotSubject(m_pSubject.get());

    const int rows = trials.GetRowCount();
    // Prints one line per trial as the session log reports it. rows and rate are captured by value
    // because the listener outlives this call.
    module.GetSessionLog().SetTrialListener([rows, rate](const TQvSessionTrial& t) {
        std::printf("pilot: trial %d/%d %-12s latency %s ms, trigger %s, exchanged %s, "
                    "recorded %s blocks\n",
                    t.trial, rows, t.word.c_str(), Latency(t.LatencyMs(rate)).c_str(),
                    t.trigger.empty() ? "-" : t.trigger.c_str(), t.exchangeIndex ? "yes" : "no",
                    t.recordBlocks ? std::to_string(*t.recordBlocks).c_str() : "-");
        std::fflush(stdout);
    });
    return true;
}

void CQvPilotRun::Drive(CQvZafModule& module) {
    CQvZafTestDefinition& trials = module.GetTrialList();
    // The wave log first, then the go at the introduction.
    Press(kWaveLogButton);
    // Waits up to 2 s for the wave log's file name to appear.
    WaitFor([&] { return !m_View.GetWaveLogFile().empty(); }, std::chrono::seconds(2));
    // Counted at the go, so Finish counts only the red lines written during the run.
    m_RedLinesAtGo = QvRedInfoLineCount();
    Press(kGoButton);

    int lastTrial = -1;
    Clock::time_point onsetAt{};
    Clock::time_point answered{};
    int rate = 0;
    // With a rate of 0 the answer time below is never computed and stays at the clock's epoch, so
    // every single step is given at once.
    module.GetAudio().GetSampleRateAndBufferSize(&rate, nullptr);
    bool holding = false;
    Clock::time_point releaseAt{};
    Clock::time_point breakSince{};
    bool inBreak = false;
    while (!m_Stop.load(std::memory_order_acquire)) {
        const int state = module.GetState();
        if (state == CQvZafModule::kCompletion || state == CQvZafModule::kFinished)
            break;
        const auto now = Clock::now();
        // Handled first, so a key held from the previous trial goes up before a new onset is
        // handled.
        if (holding && now >= releaseAt) {
            Key(kRecordButton, false);
            holding = false;
        }
        // The keys follow the stimulus onset, as the experimenter's hand follows the screen.
        const int trial = module.GetOnsetTrial();
        // Reacts once per new onset trial, and only to indexes of real rows.
        if (state == CQvZafModule::kTrial && trial != lastTrial && trial >= 0 &&
            trial < trials.GetRowCount()) {
            lastTrial = trial;
            onsetAt = now;
            const CQvStimulusRow& row = trials.GetRow(trial);
            if (IsExchangeRow(row)) {
                Key(kArmButton, true);
                Sleep(kPressTime);
                Key(kArmButton, false);
            } else if (row.HasRecording() && row.m_bFlagR) {
                if (holding) {
                    // The run control must see the key up between two recordings.
                    Key(kRecordButton, false);
                    Sleep(kPressTime * 2);
                }
                Key(kRecordButton, true);
                holding = true;
                // Released a little before the next onset, for the same reason.
                const int period = module.GetSettings().displayPeriod.load();
                const int display = module.GetSettings().displayTime.load();
                // The key is held until kReleaseBeforeNextMs before the next onset, but never less
                // than the display time. With display 800 and period 2000 it is held 1850 ms; with
                // period 900 the 750 is raised to 800.
                releaseAt = now + std::chrono::milliseconds(
                                      std::max(display, period - kReleaseBeforeNextMs));
            }
        }
        if (state == CQvZafModule::kBreak) {
            if (!inBreak)
                breakSince = now;
            inBreak = true;
            // Only after 2 s of unbroken break is go pressed. The following wait of up to 1 s
            // stops the next pass from pressing again while the break is still shown.
            if (now - breakSince >= kBreakPause) {
                Press(kGoButton);
                inBreak = false;
                WaitFor([&] { return module.GetState() != CQvZafModule::kBreak; },
                        std::chrono::seconds(1));
            }
        } else {
            inBreak = false;
        }
        // A single step waits for the end of the answer, as an experimenter listens before the
        // next go.
        if (lastTrial >= 0 && lastTrial < static_cast<int>(m_LatenciesMs.size()) && m_pSubject &&
            lastTrial < m_pSubject->GetTrialCount() && rate > 0) {
            const double spoken =
                static_cast<double>(m_pSubject->GetResponse(lastTrial).samples.size()) * 1000.0 /
                rate;
            answered = onsetAt +
                       std::chrono::milliseconds(static_cast<long long>(
                           m_LatenciesMs[static_cast<std::size_t>(lastTrial)] + spoken)) +
                       kAnswerPause;
        }
        if (module.IsWaitingForStep() && now >= answered) {
            Press(kGoButton);
            // Waiting for the step to be taken stops one step from getting two presses.
            WaitFor([&] { return !module.IsWaitingForStep(); }, std::chrono::milliseconds(500));
        }
        std::this_thread::sleep_for(kPoll);
    }
    // The record key is not left down when the loop ends during a hold.
    if (holding)
        Key(kRecordButton, false);
}

void CQvPilotRun::Finish(CQvZafModule& module) {
    // Only red lines written since the go count against the pilot.
    const long long redLines = QvRedInfoLineCount() - m_RedLinesAtGo;
    Press(kWaveLogButton);
    // The wave log key stops the log; the wait of up to 2 s is for its file name to clear. The
    // flush puts every trial into the log before the GUI thread reads it.
    WaitFor([&] { return m_View.GetWaveLogFile().empty(); }, std::chrono::seconds(2));
    module.GetSessionLog().Flush();

    // Saving, the table and the close happen on the GUI thread, where the menu's save runs.
    RunOnGuiThread(&m_View, [this, &module, redLines] {
        // The program may have closed meanwhile; then there is nothing left to report on.
        if (m_View.HasShutDown() || m_View.GetModule() != &module)
            return;
        CQvZafTestDefinition& trials = module.GetTrialList();
        const std::vector<TQvSessionTrial> lines = module.GetSessionLog().GetTrials();
        const std::string folder = m_View.GetResultFolder();
        // The recordings are saved into the results folder before the table is printed.
        module.GetTestManager().SaveRecordings(folder);
        int rate = 0;
        int bufferSize = 0;
        module.GetAudio().GetSampleRateAndBufferSize(&rate, &bufferSize);

        std::printf("\n%-5s %-14s %-10s %10s %-7s %-9s %s\n", "trial", "word", "recording",
                    "latency_ms", "trigger", "exchanged", "recorded_blocks");
        std::vector<std::string> reasons;
        for (const TQvSessionTrial& t : lines) {
            std::printf("%-5d %-14s %-10s %10s %-7s %-9s %s\n", t.trial, t.word.c_str(),
                        t.recording.c_str(), Latency(t.LatencyMs(rate)).c_str(),
                        t.trigger.empty() ? "-" : t.trigger.c_str(), t.exchangeIndex ? "yes" : "no",
                        t.recordBlocks ? std::to_string(*t.recordBlocks).c_str() : "-");
            // Session trials are numbered from 1 and rows from 0.
            const int row = t.trial - 1;
            // The pilot fails when an exchange row did not exchange, when fewer or more trials ran
            // than the list holds, or when red lines appeared.
            if (row >= 0 && row < trials.GetRowCount() && IsExchangeRow(trials.GetRow(row)) &&
                !t.exchangeIndex)
                reasons.push_back("trial " + std::to_string(t.trial) + " did not exchange");
        }
        if (static_cast<int>(lines.size()) != trials.GetRowCount())
            reasons.push_back(std::to_string(lines.size()) + " of " +
                              std::to_string(trials.GetRowCount()) + " trials ran");
        if (redLines > 0)
            reasons.push_back(std::to_string(redLines) +
                              " red lines in the info window during the run");
        std::printf("\nSession log: %s\n             %s\nResults:     %s\n",
                    module.GetSessionLog().GetCsvPath().c_str(),
                    module.GetSessionLog().GetIniPath().c_str(), folder.c_str());
        // The exit code is 0 for a pass and 1 for a failure; Prepare sets 2 when the voices cannot
        // be built.
        if (reasons.empty()) {
            std::printf("Pilot passed: every trial ran and every exchange trial exchanged.\n");
            m_ExitCode = 0;
        } else {
            std::printf("Pilot FAILED:\n");
            for (const std::string& reason : reasons)
                std::printf("  - %s\n", reason.c_str());
            m_ExitCode = 1;
        }
        std::fflush(stdout);
        // With stay set, the window stays open after the report.
        if (!m_Options.stay)
            m_View.window()->close();
    });
}
