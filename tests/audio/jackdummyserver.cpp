/*
 * Runs a real jackd with the dummy backend as a child process of the test program. Start forks and
 * execs jackd with its output sent to a log file, then polls until either the child has ended (its
 * log becomes the error) or a probe client can connect. Stop asks the child to end with SIGTERM
 * and falls back to SIGKILL. SharedJackServer hands out one lazily built instance under the name
 * UsePrivateName sets, so the environment is set before any client opens.
 */
#include "audio/jackdummyserver.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string CJackDummyServer::UsePrivateName() {
    // The process id makes the name differ between test programs running at the same time.
    const std::string name = "zaf-test-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    // Keeps any client from starting a server of its own when this one is not up yet.
    setenv("JACK_NO_START_SERVER", "1", 1);
    return name;
}

CJackDummyServer::CJackDummyServer(std::string name, int rate, int period)
    : m_Name(std::move(name)), m_Rate(rate), m_Period(period),
      m_LogPath("/tmp/" + m_Name + "-jackd.log") {}

CJackDummyServer::~CJackDummyServer() {
    Stop();
}

bool CJackDummyServer::Start(std::string& error) {
    // A second Start on a running server forks nothing.
    if (m_Pid > 0)
        return true;
    const std::string rate = std::to_string(m_Rate);
    const std::string period = std::to_string(m_Period);
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The server must not outlive a test program that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The log file is what the parent reports if jackd exits during startup.
        const int log = open(m_LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        execlp("jackd", "jackd", "--no-realtime", "-n", m_Name.c_str(), "-d", "dummy", "-r",
               rate.c_str(), "-p", period.c_str(), static_cast<char*>(nullptr));
        // Reached only if execlp fails; the parent reads exit status 127 as "jackd is not
        // installed".
        _exit(127);
    }
    m_Pid = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG lets the loop check for an early exit without blocking the readiness probe.
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            std::ifstream log(m_LogPath);
            std::stringstream text;
            text << log.rdbuf();
            error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "jackd is not installed"
                                                                    : "jackd exited: " + text.str();
            return false;
        }
        // Ready means a client can connect; JackNoStartServer keeps the probe itself from starting
        // a server.
        jack_status_t jackStatus{};
        if (jack_client_t* probe = jack_client_open(
                "zaf-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                &jackStatus, m_Name.c_str())) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "jackd did not become ready";
    Stop();
    return false;
}

void CJackDummyServer::Stop() {
    if (m_Pid <= 0)
        return;
    // Grace period of 200 checks at 25 ms, about 5 s, before SIGKILL.
    kill(m_Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            // The log is removed only after an exit within the grace period.
            std::remove(m_LogPath.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, &status, 0);
    m_Pid = -1;
}

CJackDummyServer& SharedJackServer() {
    // Built on first call and destroyed at program exit, where the destructor stops the server.
    static std::unique_ptr<CJackDummyServer> server =
        std::make_unique<CJackDummyServer>(CJackDummyServer::UsePrivateName());
    return *server;
}
