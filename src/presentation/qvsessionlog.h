#pragma once

#include "audio/qvexchangeevent.h"
#include "audio/qvmicrophoneblock.h"
#include "dsp/qvspeechonsetfinder.h"
#include "presentation/qvsessionini.h"
#include "presentation/qvsessiontrial.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CQvZafAsio;
class CQvZafTestDefinition;

// What a run's INI states besides the audio and the settings.
struct TQvSessionFacts {
    std::string program;
    std::string experiment;
    // The participant code of the run; empty for none.
    std::string participant;
    bool pilot = false;
    // The [Pilot] section of a pilot run, in order.
    std::vector<std::pair<std::string, std::string>> pilotFacts;
};

// The session log of every run: Run_<time>.csv with one line per presented trial, and
// Run_<time>.ini with the run's facts, both in the result folder. All times are the audio
// stream's sample clock: what the stream did is taken on the driver's thread and read here from
// the exchange's event ring (this object is that ring's only reader), so the log and the run's
// wave log line up to the sample.
//
// A trial's span runs from its onset to the next trial's onset (the last one's to the end of the
// run, which is held open two seconds past the completion screen so a late answer is kept). Every
// event is stamped on the driver's thread with the onset it follows, so it lands in its trial
// whatever the rhythm (a single step, a break, an answer after the display period). A line is
// written and flushed once its span has ended and every exchange, playback and capture that
// started in it has ended too; events lost from a full ring never hold lines back.
//
// What the run's files could not see is said in them: stops and restarts of the stream (with
// their length and the rate after them) in the INI and in the lines of the trials they touched,
// rate changes (each line is converted at the rate its trial ran at), dropouts of every driver
// loaded during the run, and events lost from the ring.
//
// The presentation thread reports the run and its trials; the run control reports wave logs; a
// thread of this object does the rest.
class CQvSessionLog {
public:
    CQvSessionLog(CQvZafAsio& audio, const CQvZafTestDefinition& trials);
    // A run still going ends here as not completed (the program or the experiment closes).
    ~CQvSessionLog();
    CQvSessionLog(const CQvSessionLog&) = delete;
    CQvSessionLog& operator=(const CQvSessionLog&) = delete;

    // Where the next run's files go (ends with "/").
    void SetResultFolder(const std::string& folder);
    void SetFacts(const TQvSessionFacts& facts);
    // Called on the log's thread with every line written.
    void SetTrialListener(std::function<void(const TQvSessionTrial&)> listener);

    // Presentation thread. settings: the "Settings" values at the start, by registry name.
    void BeginRun(const std::vector<std::pair<std::string, std::string>>& settings);
    // Trial (row index from 0) is about to be presented: called before its onset beep.
    void TrialStarted(int trial);
    // Its inter-trial wait is over. The line is not written yet: the span runs to the next onset.
    void TrialEnded(int trial);
    // The run's end (the completion screen, a stop, a lost stream). The last trial stays open
    // for kTailSeconds of the audio clock (or of the steady clock when the stream has stopped).
    void EndRun(bool completed);
    static constexpr double kTailSeconds = 2.0;

    // Run control: a wave log was opened (full path, the id the audio object gave it) or closed.
    // lostFrames: the frames it was offered and does not hold (a stalled or full disk); the run's
    // sum is [Audio] lost_frames.
    void WaveLogOpened(const std::string& path, int id);
    void WaveLogClosed(const std::string& path, long long lostFrames = 0);

    // Waits until everything reported so far is handled and written, a run's end included.
    void Flush();
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    // The files of the last run begun; empty before.
    std::string GetCsvPath() const;
    std::string GetIniPath() const;
    // The trials of the last run, as written so far.
    std::vector<TQvSessionTrial> GetTrials() const;

private:
    enum class ECommand { Begin, TrialStarted, TrialEnded, End, WaveOpened, WaveClosed };
    struct TCommand {
        explicit TCommand(ECommand what) : kind(what) {}
        ECommand kind;
        long long clock = 0; // the sample clock when it was given
        int trial = -1;
        long long count = 0;
        bool completed = false;
        std::string text;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    struct TOpenTrial {
        TQvSessionTrial line;
        bool spanEnded = false;  // the next onset came, or the run ended
        long long spanEnd = -1;  // the next onset's sample (-1: the run's end)
        bool eventsLost = false; // events were lost while it was open: its items may never end
        int openItems = 0;       // exchanges, playbacks and captures still running
        int rate = 0;            // the rate its samples were made at
    };
    struct TWaveLog {
        std::string name;
        int id = 0;
        long long firstSample = -1;
        long long lostFrames = 0;
        bool open = true;
        bool inRun = false;
    };
    struct TStreamGap {
        long long sample = 0; // the sample clock where the stream stopped and went on
        double ms = 0.0;      // how long it stood still
        int rate = 0;         // the rate it went on at
    };

    void Post(TCommand command);
    void ThreadLoop();
    void Pass();
    void Apply(const TCommand& command);
    // Hands every waiting event that stands before clock to its trial.
    void AssignEventsBefore(long long clock);
    void AssignEvent(const TQvExchangeEvent& event);
    // The open trial an event belongs to, by the onset it was stamped with; null for none.
    TOpenTrial* TrialOf(const TQvExchangeEvent& event);
    TOpenTrial* OpenTrial(int row);
    void OnStreamStart(const TQvExchangeEvent& event);
    void CheckLostEvents();
    // The microphone of the run, from the earliest open trial's onset on; holes where blocks
    // were lost.
    void TakeMicrophone();
    void TrimMicrophone();
    // Searches the trial's span for its speech onset, when the microphone holds all of it.
    void FindSpeechOnset(TOpenTrial& open);
    void WriteReadyLines(bool all);
    void Begin(const TCommand& command);
    // The end asked for: done once the tail has passed (or at once when final).
    void FinishEndIfDue(long long clock, bool final);
    void End();
    void WriteIni();
    std::string UniqueStem(const std::string& folder) const;

    CQvZafAsio& m_Audio;
    const CQvZafTestDefinition& m_Trials;

    mutable std::mutex m_Lock; // the command queue, the shared settings and the results
    std::condition_variable m_Wake;
    std::vector<TCommand> m_Commands;
    long long m_Posted = 0;
    long long m_Handled = 0;
    long long m_ClockHandled = 0; // every event before this clock is handled
    long long m_Passes = 0;
    bool m_Quit = false;
    std::string m_ResultFolder;
    TQvSessionFacts m_Facts;
    std::function<void(const TQvSessionTrial&)> m_Listener;
    std::string m_CsvPath;
    std::string m_IniPath;
    std::vector<TQvSessionTrial> m_Written;
    std::atomic<bool> m_Running{false};

    // The log thread's own.
    std::vector<TQvExchangeEvent> m_Pending;
    std::map<int, TOpenTrial> m_Open;      // by row index
    std::map<long long, int> m_OnsetTrial; // onset serial -> row, for this run
    int m_ExchangeOwner = -1;
    int m_PlaybackOwner = -1;
    int m_CaptureOwner = -1;
    int m_WindowOwner = -1;
    std::vector<TWaveLog> m_WaveLogs;
    std::ofstream m_Csv;
    CQvSessionIni m_Ini;
    int m_Rate = 0;      // the rate running now, as the stream's last start said
    int m_StartRate = 0; // the rate at the run's start
    int m_LinesWritten = 0;
    long long m_DropoutsAtStart = 0;
    long long m_LostEventsSeen = 0;
    long long m_LostEventsInRun = 0;
    std::vector<TStreamGap> m_Gaps;
    std::vector<double> m_Mic;                               // the microphone, -1..1
    long long m_MicStart = -1;                               // the sample clock of m_Mic[0]
    std::vector<std::pair<long long, long long>> m_MicHoles; // [from, to) with no samples
    std::unique_ptr<CQvSpeechOnsetFinder> m_pFinder;
    std::vector<TQvMicrophoneBlock> m_TapBlocks;
    bool m_InRun = false;
    // An end asked for and not yet done, and the clock it is due at.
    bool m_EndPending = false;
    bool m_EndCompleted = false;
    long long m_EndDueClock = 0;
    // The tail's clock as last seen, and when it last moved: a stream that stands still ends the
    // tail by the steady clock, one that runs (however slowly) by its own.
    long long m_TailClockSeen = 0;
    std::chrono::steady_clock::time_point m_TailClockMoved;
    long long m_EndsPosted = 0; // under m_Lock
    long long m_EndsDone = 0;   // under m_Lock

    std::thread m_Thread; // last: it starts once everything above exists
};
