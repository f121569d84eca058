#pragma once

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A JACK client that plays the microphone into the program: silence, then, once armed, a burst of
// a constant level starting at a chosen frame. It listens to the program's first output and notes
// the absolute frame at which a chosen value first arrives there.
class CJackOnsetClient {
public:
    CJackOnsetClient();
    ~CJackOnsetClient();
    CJackOnsetClient(const CJackOnsetClient&) = delete;
    CJackOnsetClient& operator=(const CJackOnsetClient&) = delete;

    bool IsOpen() const { return m_Client != nullptr; }
    // Feeds "<client>:in_0" and listens to "<client>:out_0".
    bool ConnectTo(const std::string& client, std::string& error);
    // A burst of `level` for `length` frames, starting `offset` frames into the period that
    // begins `periodsAhead` periods after the one running now; output frames equal to `watch`
    // are looked for from then on.
    void Arm(float level, int length, int periodsAhead, int offset, float watch);
    // -1 until known.
    long long BurstFrame() const { return m_BurstFrame.load(); }
    long long FirstWatchedFrame() const { return m_Watched.load(); }

private:
    static int Process(unsigned frames, void* self);

    jack_client_t* m_Client = nullptr;
    jack_port_t* m_Feed = nullptr;
    jack_port_t* m_Listen = nullptr;
    std::atomic<bool> m_Armed{false};
    std::atomic<float> m_Level{0.0f};
    std::atomic<int> m_Length{0};
    std::atomic<int> m_PeriodsAhead{0};
    std::atomic<int> m_Offset{0};
    std::atomic<float> m_WatchValue{0.0f};
    std::atomic<long long> m_BurstFrame{-1};
    std::atomic<long long> m_Watched{-1};
};
