#pragma once

#include "audio/qvbasicasio.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Plays a piece of recorded sound (a trial's microphone, checked after the session) through the
// program's sound driver, on output 2: the experimenter's. Output 1, the subject's, stays silent.
// It is a host of its own, so it holds the driver only while it exists: whoever made another
// host (a loaded experiment) lets go of the driver first and takes it back after.
class CQvSegmentPlayer : public CQvBasicAsio {
public:
    // Loads a driver at this rate (the run's; the driver may give another): the one whose name
    // contains driverText, or the configured one when it is empty.
    explicit CQvSegmentPlayer(int sampleRate, const std::string& driverText = "");
    ~CQvSegmentPlayer();
    CQvSegmentPlayer(const CQvSegmentPlayer&) = delete;
    CQvSegmentPlayer& operator=(const CQvSegmentPlayer&) = delete;

    // Plays samples (-1..1) recorded at rate from the start, in place of anything playing; the
    // rate is converted to the driver's. False with the reason when no driver runs.
    bool Play(const std::vector<double>& samples, int rate, std::string& error);
    void Stop();
    // True from Play until the last sample has gone out (or Stop).
    bool IsPlaying() const;

private:
    static void ProcessThunk(void* context, CQvBuffer<int>* a, CQvBuffer<int>* b);
    void Process(CQvBuffer<int>& a, CQvBuffer<int>& b);

    // Made while the stream is stopped, read by the driver's thread while it runs.
    std::vector<std::int32_t> m_Samples;
    std::atomic<std::size_t> m_Position{0};
    std::atomic<bool> m_Playing{false};
};
