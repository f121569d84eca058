#pragma once

#include "audiodata/qvbuffer.h"

#include <atomic>
#include <vector>

// The store of recordings that the exchange injects into what the subject hears: one 32-bit
// buffer of ten seconds per recording. The capture records into it, the test manager fills it
// with prepared sounds, the displays trim it (CQvRecordingTrimmer).
//
// The store has no lock: the driver's thread reads and writes a recording while it captures,
// exchanges or plays it, and the other threads change a recording only while the exchange is
// idle. CreateBuffers replaces the buffers themselves and must not run while the stream may be
// capturing, exchanging or playing.
class CQvInjectBuffers {
public:
    static constexpr int kBlockSize = 64;        // samples of one driver buffer
    static constexpr int kRecordingSeconds = 10; // length of every recording

    // No rate yet: maximum length and rate are -1 until SetSampleRate.
    CQvInjectBuffers();
    // The maximum recording length follows this rate; it does not follow later rate changes.
    explicit CQvInjectBuffers(int sampleRate);
    virtual ~CQvInjectBuffers();
    CQvInjectBuffers(const CQvInjectBuffers&) = delete;
    CQvInjectBuffers& operator=(const CQvInjectBuffers&) = delete;

    // Rate := rate, maximum samples := 10 x rate.
    void SetSampleRate(int rate);
    // count recordings of the maximum length, cleared, block count 0, each stating the store's
    // rate in its header (so a saved recording says the rate it was made at). Returns count.
    int CreateBuffers(int count);

    // Recording index of the store. An index outside it is a programming error: it is asserted
    // and answered with an empty spare buffer, so the caller never touches memory outside.
    CQvBuffer<int>& GetRecording(int index);
    const CQvBuffer<int>& GetRecording(int index) const;
    int GetRecordingCount() const { return static_cast<int>(m_Store.size()); }

    int GetMaxSamples() const { return m_MaxSamples.load(std::memory_order_relaxed); }
    int GetStoreSampleRate() const { return m_SampleRate.load(std::memory_order_relaxed); }

    // The instance alive now (exactly one exists in the program), or null.
    static CQvInjectBuffers* GetCurrentInstance() {
        return s_pCurrent.load(std::memory_order_acquire);
    }

private:
    std::atomic<int> m_MaxSamples{-1};
    std::atomic<int> m_SampleRate{-1};
    std::vector<CQvBuffer<int>> m_Store;
    CQvBuffer<int> m_Spare;

    static std::atomic<CQvInjectBuffers*> s_pCurrent;
};
