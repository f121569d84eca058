#pragma once

#include <string>
#include <sys/types.h>

// A real JACK server with the dummy backend (no sound hardware), under a private server name so
// that parallel test runs never meet. The test process uses it through JACK_DEFAULT_SERVER, which
// UsePrivateName sets before anything opens a JACK client.
class CJackDummyServer {
public:
    // Sets JACK_DEFAULT_SERVER to a name unique to this process and forbids clients to start
    // servers of their own. Call before PortAudio is initialised.
    static std::string UsePrivateName();

    explicit CJackDummyServer(std::string name, int rate = 44100, int period = 64);
    ~CJackDummyServer();
    CJackDummyServer(const CJackDummyServer&) = delete;
    CJackDummyServer& operator=(const CJackDummyServer&) = delete;

    // Starts jackd and waits until a client can connect. False with the reason (jackd missing,
    // exited, or never ready).
    bool Start(std::string& error);
    // Stops the server and waits for it to end.
    void Stop();
    bool IsRunning() const { return m_Pid > 0; }

private:
    std::string m_Name;
    int m_Rate;
    int m_Period;
    pid_t m_Pid = -1;
    std::string m_LogPath;
};

// The one server of a test program, under the private name; it is stopped when the program ends.
// Start it (again) with Start.
CJackDummyServer& SharedJackServer();
