#pragma once

#include "audio/qvpilotsubject.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CZAFView;
class CQvZafModule;

struct TQvPilotOptions {
    double latencyMinMs = 600.0;
    double latencyMaxMs = 600.0;
    unsigned seed = 1;
    std::string voiceFile;
    bool stay = false;
};

// A pilot run: the whole experiment once, without a subject. A simulated subject answers every
// trial into the microphone, and an automatic experimenter drives the run only through the keys
// a person would press (go, the wave log, arming, recording), so the real run control is what
// runs. At the completion screen it saves the recordings, prints a table and the files, and
// closes the program (unless asked to stay) with exit code 0 when every trial ran and every
// exchange trial exchanged, else 1.
class CQvPilotRun {
public:
    CQvPilotRun(CZAFView& view, TQvPilotOptions options);
    ~CQvPilotRun();
    CQvPilotRun(const CQvPilotRun&) = delete;
    CQvPilotRun& operator=(const CQvPilotRun&) = delete;

    // The facts the session log's [Pilot] section states.
    static std::vector<std::pair<std::string, std::string>> Facts(const TQvPilotOptions& options);
    // "600" or "400-800" in ms; false for anything else.
    static bool ParseLatency(const std::string& text, double& minimum, double& maximum);

    int GetExitCode() const { return m_ExitCode.load(std::memory_order_acquire); }

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    bool Prepare(CQvZafModule& module);
    void Drive(CQvZafModule& module);
    void Finish(CQvZafModule& module);
    void Key(int button, bool down);
    void Press(int button);
    bool Sleep(std::chrono::milliseconds time);
    void Stop();

    CZAFView& m_View;
    TQvPilotOptions m_Options;
    std::unique_ptr<CQvPilotSubject> m_pSubject;
    std::vector<double> m_LatenciesMs;
    long long m_RedLinesAtGo = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_ExitCode{1};
    std::thread m_Thread;
};
