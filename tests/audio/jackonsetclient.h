#pragma once

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// Plays the microphone into the program and listens to what the subject hears, as two JACK
// clients: one feeds the program's first input (silence, then, once armed, a burst of a constant
// level starting at a chosen frame), the other notes the absolute frame at which a chosen value
// first arrives on the program's first output. Two clients make a plain chain, feeder ->
// program -> listener, which JACK runs in that order in every period; one client that both feeds
// and listens would form a loop whose order JACK is free to choose, and the measured round trip
// would change from run to run.
class CJackOnsetClient {
public:
    CJackOnsetClient();
    ~CJackOnsetClient();
    CJackOnsetClient(const CJackOnsetClient&) = delete;
    CJackOnsetClient& operator=(const CJackOnsetClient&) = delete;

    bool IsOpen() const { return m_Feeder != nullptr && m_Listener != nullptr; }
    // Feeds "<client>:in_0" and listens to "<client>:out_0".
    bool ConnectTo(const std::string& client, std::string& error);
    // A burst of `level` for `length` frames, starting `offset` frames into the period that
    // begins `periodsAhead` periods after the one running now; output frames equal to `watch`
    // are looked for from the start of that period on.
    void Arm(float level, int length, int periodsAhead, int offset, float watch);
    // -1 until known.
    long long BurstFrame() const { return m_BurstFrame.load(); }
    long long FirstWatchedFrame() const { return m_Watched.load(); }
    // True once the feeder has played the whole burst and `periods` more periods of silence.
    bool BurstOver(int periods) const;
    // Periods the server reported late or lost (for any client) since the clients opened.
    long long Xruns() const { return m_Xruns.load(); }

private:
    static int Feed(unsigned frames, void* self);
    static int Listen(unsigned frames, void* self);

    jack_client_t* m_Feeder = nullptr;
    jack_client_t* m_Listener = nullptr;
    jack_port_t* m_Feed = nullptr;
    jack_port_t* m_Listen = nullptr;
    std::atomic<bool> m_Armed{false};
    std::atomic<float> m_Level{0.0f};
    std::atomic<int> m_Length{0};
    std::atomic<int> m_PeriodsAhead{0};
    std::atomic<int> m_Offset{0};
    std::atomic<float> m_WatchValue{0.0f};
    std::atomic<long long> m_BurstFrame{-1};
    std::atomic<long long> m_WatchFrom{-1};
    std::atomic<long long> m_Watched{-1};
    std::atomic<long long> m_FedUntil{-1};
    std::atomic<int> m_Period{0};
    std::atomic<long long> m_Xruns{0};
};
