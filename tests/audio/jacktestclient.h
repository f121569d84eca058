#pragma once

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client that feeds two constant signals into the program's inputs and listens to its two
// outputs. For each output it counts the periods in a row in which every sample had the value
// expected there.
class CJackTestClient {
public:
    CJackTestClient();
    ~CJackTestClient();
    CJackTestClient(const CJackTestClient&) = delete;
    CJackTestClient& operator=(const CJackTestClient&) = delete;

    bool IsOpen() const { return m_Client != nullptr; }
    // Connects feed i to "<client>:in_<i-1>" and "<client>:out_<i-1>" to listen i.
    bool ConnectTo(const std::string& client, std::string& error);
    void SetFeed(int channel, float value) { m_Feed[channel].store(value); }
    void Expect(int output, float value) {
        m_Expected[output].store(value);
        m_Matches[output].store(0);
    }
    long long Matches(int output) const { return m_Matches[output].load(); }
    float LastSample(int output) const { return m_Last[output].load(); }
    // Asks the server to run with another period (frames per cycle).
    bool SetServerPeriod(unsigned frames);
    // The latency range the server reports for a port, in frames (max), or -1.
    long PortLatency(const std::string& port, bool capture) const;

private:
    static int Process(unsigned frames, void* self);

    jack_client_t* m_Client = nullptr;
    jack_port_t* m_FeedPorts[2] = {};
    jack_port_t* m_ListenPorts[2] = {};
    std::atomic<float> m_Feed[2];
    std::atomic<float> m_Expected[2];
    std::atomic<float> m_Last[2];
    std::atomic<long long> m_Matches[2];
};
