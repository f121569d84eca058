#pragma once

#include "audio/qvexchangeevent.h"
#include "presentation/qvsessionini.h"
#include "presentation/qvsessiontrial.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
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
// A trial's line is written and flushed once its inter-trial wait has ended and every exchange,
// playback and capture that started in its span has ended too (at the latest when the run ends).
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
    // Its inter-trial wait is over.
    void TrialEnded(int trial);
    void EndRun(bool completed);

    // Run control: a wave log was opened or closed (full path). lostFrames: the frames it was
    // offered and does not hold (a stalled or full disk); the run's sum is [Audio] lost_frames.
    void WaveLogOpened(const std::string& path);
    void WaveLogClosed(const std::string& path, long long lostFrames = 0);

    // Waits until everything reported so far is handled and written.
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
        bool ended = false;
        int openItems = 0; // exchanges, playbacks and captures still running
    };
    struct TWaveLog {
        std::string name;
        long long firstSample = -1;
        long long lostFrames = 0;
        bool open = true;
        bool inRun = false;
    };

    void Post(TCommand command);
    void ThreadLoop();
    void Pass();
    void Apply(const TCommand& command);
    // Hands every waiting event that stands before clock to its trial.
    void AssignEventsBefore(long long clock);
    void AssignEvent(const TQvExchangeEvent& event);
    TOpenTrial* SpanTrial();
    void WriteReadyLines(bool all);
    void Begin(const TCommand& command);
    void End(const TCommand& command);
    void WriteIni();
    std::string UniqueStem(const std::string& folder) const;

    CQvZafAsio& m_Audio;
    const CQvZafTestDefinition& m_Trials;

    mutable std::mutex m_Lock; // the command queue, the shared settings and the results
    std::condition_variable m_Wake;
    std::vector<TCommand> m_Commands;
    long long m_Posted = 0;
    long long m_Handled = 0;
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
    std::map<int, TOpenTrial> m_Open; // by row index
    int m_SpanTrial = -1;
    int m_ExchangeOwner = -1;
    int m_PlaybackOwner = -1;
    int m_CaptureOwner = -1;
    int m_WindowOwner = -1;
    std::vector<TWaveLog> m_WaveLogs;
    std::ofstream m_Csv;
    CQvSessionIni m_Ini;
    int m_Rate = 0;
    int m_LinesWritten = 0;
    long long m_DropoutsAtStart = 0;
    bool m_InRun = false;

    std::thread m_Thread; // last: it starts once everything above exists
};
