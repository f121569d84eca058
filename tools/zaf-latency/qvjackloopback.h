#pragma once

#include <string>

typedef struct _jack_client jack_client_t;

// A cable inside JACK: connects one port to another through a client of its own, and reads the
// latencies JACK reports for ports. The connection goes when the object does.
class CQvJackLoopback {
public:
    CQvJackLoopback();
    ~CQvJackLoopback();
    CQvJackLoopback(const CQvJackLoopback&) = delete;
    CQvJackLoopback& operator=(const CQvJackLoopback&) = delete;

    // False with the reason when no server answers or the ports cannot be connected.
    bool Connect(const std::string& from, const std::string& to, std::string& error);
    // The latency range JACK reports for a port (frames): capture latency of an input, playback
    // latency of an output. False when the port is unknown.
    bool CaptureLatency(const std::string& port, long& minimum, long& maximum) const;
    bool PlaybackLatency(const std::string& port, long& minimum, long& maximum) const;

private:
    bool Latency(const std::string& port, bool capture, long& minimum, long& maximum) const;

    jack_client_t* m_Client = nullptr;
    std::string m_From;
    std::string m_To;
    bool m_Connected = false;
};
