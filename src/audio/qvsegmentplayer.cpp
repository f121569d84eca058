/*
 * Plays a converted copy of a recording through a driver host of its own. Play stops the stream,
 * resamples into 32-bit ints, resets the position and restarts. Process runs on the driver's
 * thread: it silences channel a, copies the next samples into b, and advances the shared position
 * until the end clears the playing flag. Stop and the destructor stop the loop, so the samples
 * never change under a running callback.
 */
#include "audio/qvsegmentplayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

CQvSegmentPlayer::CQvSegmentPlayer(int sampleRate, const std::string& driverText)
    : CQvBasicAsio(nullptr, sampleRate, 0, false) {
    if (!driverText.empty())
        SetDriverText(driverText);
    // The check window's status line names the driver it plays on.
    SayMissingDriverInInfoWindow();
    SetProcessCallback(&CQvSegmentPlayer::ProcessThunk, this);
    Start();
}

CQvSegmentPlayer::~CQvSegmentPlayer() {
    // The stream stops before the samples it reads go.
    MyStopAsioLoop();
}

bool CQvSegmentPlayer::Play(const std::vector<double>& samples, int rate, std::string& error) {
    int driverRate = 0;
    GetSampleRateAndBufferSize(&driverRate, nullptr);
    if (!GetDriver() || driverRate <= 0 || rate <= 0) {
        error = "no sound driver runs to play it on";
        return false;
    }
    // The samples change only while the stream stands still.
    MyStopAsioLoop();
    m_Playing.store(false, std::memory_order_release);
    // Source samples per output frame; for example, 44100 into 48000 gives 0.91875, so 44100
    // samples become about 48000 frames.
    const double step = static_cast<double>(rate) / driverRate;
    const auto frames = static_cast<std::size_t>(static_cast<double>(samples.size()) / step);
    m_Samples.resize(frames);
    constexpr double full = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = 0; i < frames; ++i) {
        // Linear between the two nearest samples: enough for listening.
        const double at = static_cast<double>(i) * step;
        const auto k = static_cast<std::size_t>(at);
        // The last source sample has no successor, so it is held.
        const double next = k + 1 < samples.size() ? samples[k + 1] : samples[k];
        const double v = samples[k] + (next - samples[k]) * (at - static_cast<double>(k));
        m_Samples[i] = static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * full));
    }
    m_Position.store(0, std::memory_order_release);
    // An empty recording leaves playing false, so IsPlaying is false at once.
    m_Playing.store(!m_Samples.empty(), std::memory_order_release);
    MyStartAsioLoop();
    return true;
}

void CQvSegmentPlayer::Stop() {
    m_Playing.store(false, std::memory_order_release);
    MyStopAsioLoop();
}

bool CQvSegmentPlayer::IsPlaying() const {
    return m_Playing.load(std::memory_order_acquire);
}

void CQvSegmentPlayer::ProcessThunk(void* context, CQvBuffer<int>* a, CQvBuffer<int>* b) {
    if (context && a && b)
        static_cast<CQvSegmentPlayer*>(context)->Process(*a, *b);
}

void CQvSegmentPlayer::Process(CQvBuffer<int>& a, CQvBuffer<int>& b) {
    // Driver's thread: no allocation, lock or file.
    std::fill_n(a.GetData(), a.GetSize(), 0);
    int* out = b.GetData();
    const auto size = static_cast<std::size_t>(b.GetSize());
    std::size_t position = m_Position.load(std::memory_order_acquire);
    const bool playing = m_Playing.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = playing && position + i < m_Samples.size() ? m_Samples[position + i] : 0;
    if (!playing)
        return;
    position += size;
    m_Position.store(position, std::memory_order_release);
    // Cleared in the callback that emits the last samples.
    if (position >= m_Samples.size())
        m_Playing.store(false, std::memory_order_release);
}
