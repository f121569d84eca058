#pragma once

#include "audiodata/qvspscring.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "threading/qvevent.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// One stereo frame of the run's wave log: the two channels' upper 16 bits.
struct TQvStereoFrame {
    std::int16_t left;
    std::int16_t right;
};

// The run's wave log, written without ever blocking the sound driver's callback: the callback
// pushes frames into a preallocated lock-free ring and a writer thread of its own appends them to
// the file. Opening and closing happen on the caller's thread. Frames that find the ring full are
// counted and reported in the info window when the file is closed.
class CQvWaveLogWriter {
public:
    // Room for about six seconds of 48 kHz frames between two passes of the writer.
    static constexpr std::size_t kDefaultCapacity = 1 << 18;

    explicit CQvWaveLogWriter(std::size_t capacityFrames = kDefaultCapacity);
    // Closes a file that is still open: a half-written log would be data lost.
    ~CQvWaveLogWriter();
    CQvWaveLogWriter(const CQvWaveLogWriter&) = delete;
    CQvWaveLogWriter& operator=(const CQvWaveLogWriter&) = delete;

    // Creates the 16-bit stereo file at the given rate and starts the writer. False (with a red
    // info line) when the file cannot be made or one is open already.
    bool Open(const std::string& path, int samplesPerSecond);
    // Stops taking frames, writes what the ring still holds, fills in the header and closes.
    // True when every frame offered reached the file.
    bool Close();
    bool IsOpen() const { return m_Open.load(std::memory_order_acquire); }

    // The callback's side: never waits, allocates or locks.
    void PushFrames(const TQvStereoFrame* frames, int count);

    long long GetFramesWritten() const { return m_FramesWritten.load(std::memory_order_acquire); }
    // Frames lost because the ring was full, over the file last opened.
    long long GetDroppedFrames() const { return static_cast<long long>(m_Ring.Dropped()); }
    const std::string& GetPath() const { return m_Path; }

private:
    void WriterLoop();
    void Drain();

    CQvSpscRing<TQvStereoFrame> m_Ring;
    CQvWaveFileIOBaseExt m_File;
    CQvEvent m_DataReady;
    std::thread m_Writer;
    std::string m_Path;
    std::atomic<bool> m_Open{false};
    std::atomic<bool> m_StopWriter{false};
    std::atomic<int> m_PushesInFlight{0};
    std::atomic<long long> m_FramesWritten{0};
    std::atomic<bool> m_WriteFailed{false};
};
