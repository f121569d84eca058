#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A private headless PipeWire session with no sound hardware: its own XDG_RUNTIME_DIR, a session
// D-Bus, pipewire and wireplumber on their default settings (48000 Hz, quantum 1024), and a null
// ALSA playback node ("Null Output", stereo) and capture node ("Null Mic", mono) that clock the
// graph. The test process reaches it through the environment, which Start sets.
class CPipeWireSession {
public:
    static constexpr const char* kDevice = "PipeWire: Null Mic + Null Output";
    // node.name of the two nodes.
    static constexpr const char* kMicNode = "zaf-test-null-mic";
    static constexpr const char* kSinkNode = "zaf-test-null-sink";

    CPipeWireSession();
    ~CPipeWireSession();
    CPipeWireSession(const CPipeWireSession&) = delete;
    CPipeWireSession& operator=(const CPipeWireSession&) = delete;

    // True when the programs the session needs are installed.
    static bool Installed(std::string& missing);
    // Starts the session and waits until the null device is listed. False with the reason.
    bool Start(std::string& error);
    // Stops every process it started, by process id, newest first.
    void Stop();
    bool IsRunning() const { return !m_Pids.empty(); }

    // Runs a PipeWire command line tool in the session; its standard output, "" when it failed.
    std::string Run(const std::vector<std::string>& argv) const;
    // Sets a key of the server's "settings" metadata (clock.force-quantum, clock.force-rate).
    bool SetSetting(const std::string& key, const std::string& value) const;
    // Gives a node a latency of its own in frames, as a device with converters and a buffer
    // has (PipeWire's ProcessLatency: the node then reports it on its ports).
    bool SetNodeLatency(const std::string& node, int frames) const;

private:
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);
    bool WaitForDevice(int seconds) const;

    std::string m_Dir;
    std::vector<pid_t> m_Pids;
};
