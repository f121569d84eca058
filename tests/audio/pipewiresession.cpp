/*
 * Runs a private PipeWire stack in a temporary folder. Start checks the tools, creates the folder,
 * points this process's environment at it, then launches dbus-daemon, pipewire and wireplumber in
 * that order, waiting for each socket. It then creates a null sink and source with pw-cli and
 * polls the driver's device list for them. Each spawned process id goes into m_Pids, which Stop
 * ends newest first. Run forks a tool and collects its standard output; SetSetting and
 * SetNodeLatency are built on it. The destructor stops the processes and deletes the folder.
 */
#include "audio/pipewiresession.h"

#include "audio/drivers/qvpipewiredriver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
const char* const kPrograms[] = {"dbus-daemon", "pipewire",    "wireplumber",
                                 "pw-cli",      "pw-metadata", "pw-link"};

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // This fallback is used only when PATH is unset.
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= lets a trailing empty entry be visited. "/a::/b" gives "/a", "" (skipped) and "/b".
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        // With no colon left, npos takes the rest of the string.
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

void Exec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execvp searches PATH and returns only on failure. _exit(127) then ends the child without
    // running the parent's exit handlers, and Run reads 127 as failure.
    execvp(args[0], args.data());
    _exit(127);
}

// object.linger=true keeps the node after the pw-cli that created it exits.
const char* kSink =
    "{ factory.name=api.alsa.pcm.sink node.name=zaf-test-null-sink "
    "node.description=\"Null Output\" media.class=Audio/Sink api.alsa.path=\"null\" "
    "audio.channels=2 audio.position=[FL FR] priority.driver=1 "
    "node.group=pipewire.dummy object.linger=true }";
const char* kSource =
    "{ factory.name=api.alsa.pcm.source node.name=zaf-test-null-mic "
    "node.description=\"Null Mic\" media.class=Audio/Source api.alsa.path=\"null\" "
    "audio.channels=1 audio.position=[MONO] priority.driver=1 "
    "node.group=pipewire.dummy object.linger=true }";
} // namespace

CPipeWireSession::CPipeWireSession() = default;

CPipeWireSession::~CPipeWireSession() {
    Stop();
    // m_Dir is empty when Start never created a folder.
    if (!m_Dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_Dir, ignored);
    }
}

bool CPipeWireSession::Installed(std::string& missing) {
    missing.clear();
    for (const char* program : kPrograms)
        if (!OnPath(program))
            missing += (missing.empty() ? "" : ", ") + std::string(program);
    return missing.empty();
}

pid_t CPipeWireSession::Spawn(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = fork();
    // The parent gets the child's id, or -1 when fork fails; Stop skips ids <= 0.
    if (pid != 0)
        return pid;
    // The session must not outlive a test program that dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the log cannot be opened, the child keeps the test's own output streams.
    const int fd = open((m_Dir + "/" + log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    Exec(argv);
    return -1;
}

bool CPipeWireSession::Start(std::string& error) {
    // Any recorded process counts as running, so a second Start does nothing.
    if (IsRunning())
        return true;
    if (!Installed(error)) {
        error = "not installed: " + error;
        return false;
    }
    if (m_Dir.empty()) {
        // mkdtemp fills in the XXXXXX in place, so dir holds the created path.
        char dir[] = "/tmp/zaf-pipewire-XXXXXX";
        if (!mkdtemp(dir)) {
            error = "no temporary folder";
            return false;
        }
        m_Dir = dir;
    }
    // A restart finds the sockets of the processes before it: they must not pass for ready.
    for (const char* stale : {"bus", "pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                              "pipewire-0-manager.lock"}) {
        std::error_code ignored;
        std::filesystem::remove(m_Dir + "/" + stale, ignored);
    }
    // Everything PipeWire and WirePlumber read or keep stays in the private folder.
    setenv("XDG_RUNTIME_DIR", m_Dir.c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", m_Dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_Dir + "/state").c_str(), 1);
    // Without PIPEWIRE_REMOTE, clients use the default socket pipewire-0 in the runtime folder.
    unsetenv("PIPEWIRE_REMOTE");
    const std::string bus = "unix:path=" + m_Dir + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    m_Pids.push_back(Spawn(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, "dbus.log"));
    // Polls every 50 ms, seconds * 20 times: 10 seconds is 200 checks.
    const auto ready = [&](const std::string& file, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (std::filesystem::exists(m_Dir + "/" + file))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    if (!ready("bus", 10)) {
        error = "dbus-daemon did not start";
        Stop();
        return false;
    }
    m_Pids.push_back(Spawn({"pipewire"}, "pipewire.log"));
    // pipewire-0 is the socket pipewire creates in PIPEWIRE_RUNTIME_DIR.
    if (!ready("pipewire-0", 10)) {
        error = "pipewire did not start";
        Stop();
        return false;
    }
    m_Pids.push_back(Spawn({"wireplumber"}, "wireplumber.log"));
    // wireplumber has no readiness check of its own; the node creation and the 20-second device
    // wait cover it. Run returns "" on failure, and the first failure skips the rest.
    if (Run({"pw-cli", "create-node", "adapter", kSink}).empty() ||
        Run({"pw-cli", "create-node", "adapter", kSource}).empty() || !WaitForDevice(20)) {
        error = "the null device did not appear in " + m_Dir;
        Stop();
        return false;
    }
    return true;
}

bool CPipeWireSession::WaitForDevice(int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Uses the driver's own enumeration, so success means the driver itself lists kDevice. Polls
    // every 100 ms.
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& device : CQvPipeWireDriver::EnumerateDevices())
            if (device.name == kDevice)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void CPipeWireSession::Stop() {
    // Reverse order: wireplumber, then pipewire, then dbus-daemon.
    for (auto it = m_Pids.rbegin(); it != m_Pids.rend(); ++it) {
        const pid_t pid = *it;
        if (pid <= 0)
            continue;
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = false;
        // 200 tries of 25 ms give each process about 5 seconds after SIGTERM before SIGKILL.
        // waitpid reaps it either way.
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    m_Pids.clear();
}

std::string CPipeWireSession::Run(const std::vector<std::string>& argv) const {
    int pipes[2];
    if (pipe(pipes) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Both pipe ends are closed in the child after the dup2, so the parent's read sees end of
        // file once the tool's standard output closes.
        dup2(pipes[1], STDOUT_FILENO);
        close(pipes[0]);
        close(pipes[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        Exec(argv);
    }
    // The parent must close its write end as well, or read would never reach end of file.
    close(pipes[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipes[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A success with no output becomes "\n", so "" always means the tool failed. A silent
    // pw-metadata that exits 0 gives "\n".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? (out.empty() ? "\n" : out) : "";
}

bool CPipeWireSession::SetSetting(const std::string& key, const std::string& value) const {
    return !Run({"pw-metadata", "-n", "settings", "0", key, value}).empty();
}

bool CPipeWireSession::SetNodeLatency(const std::string& node, int frames) const {
    // For 256 frames the parameter sent is "{ rate = 256 }".
    return !Run({"pw-cli", "set-param", node, "ProcessLatency",
                 "{ rate = " + std::to_string(frames) + " }"})
                .empty();
}
