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
    bool IsOpen() const { return (m_Gate.load(std::memory_order_acquire) & kOpenBit) != 0; }

    // The callback's side: never waits, allocates or locks. True when the file was open and took
    // the frames (they reach the file, or are counted as dropped when the ring was full); false
    // when they were ignored because no file is open.
    bool PushFrames(const TQvStereoFrame* frames, int count);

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
    // The open flag and the number of pushes in flight share one word, so that a push's "is the
    // file open?" and Close's "is any push still in flight?" are read-modify-writes of the same
    // atomic and cannot both miss each other: a push either counts itself in before Close clears
    // the flag (and Close waits for it) or sees the flag cleared (and takes nothing).
    static constexpr std::uint32_t kOpenBit = 0x80000000u;
    static constexpr std::uint32_t kInFlightMask = ~kOpenBit;
    std::atomic<std::uint32_t> m_Gate{0};
    std::atomic<bool> m_StopWriter{false};
    std::atomic<long long> m_FramesWritten{0};
    std::atomic<bool> m_WriteFailed{false};
};
