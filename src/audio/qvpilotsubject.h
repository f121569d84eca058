#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// A simulated subject for a pilot run: at a set latency after each trial's onset it "speaks" a
// prepared response into the microphone channel. Everything is prepared before the stream sees
// it; on the driver's thread it only reads its own tables and adds samples, so the callback
// stays free of allocation and locks.
class CQvPilotSubject {
public:
    struct TResponse {
        std::vector<int> samples; // 32-bit microphone samples (16-bit value << 16)
        long long latency = 0;    // samples from the trial's onset to the response
    };

    // One response per trial row; a trial without one stays silent.
    explicit CQvPilotSubject(std::vector<TResponse> responses);

    // Driver's thread: trial's onset marker starts at sample onset.
    void OnOnset(int trial, long long onset);
    // Driver's thread: adds the response to the microphone block a of n samples starting at
    // sample clock blockStart. Returns the trial whose response starts in this block (its first
    // sample in started), or -1.
    int Mix(int* a, int n, long long blockStart, long long& started);

    int GetTrialCount() const { return static_cast<int>(m_Responses.size()); }
    const TResponse& GetResponse(int trial) const {
        return m_Responses[static_cast<std::size_t>(trial)];
    }

private:
    const std::vector<TResponse> m_Responses;
    // Driver's thread only.
    int m_Trial = -1;
    long long m_Start = 0;
    bool m_Started = false;
};
