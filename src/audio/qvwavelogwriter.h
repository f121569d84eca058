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
//
// A disk that stalls for longer than the ring holds loses frames (counted, reported in red at
// close); a disk that fails (full) ends the writing with a red line at once, and the file is
// finished at close as a valid wave file of the frames that reached it.
class CQvWaveLogWriter {
public:
    // Room for at least two seconds of frames at the highest rate a driver offers (192 kHz):
    // nearly twelve seconds at 44.1 kHz, 2 MB. A slow disk stalls for seconds, not minutes.
    static constexpr std::size_t kDefaultCapacity = 1 << 19;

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
    // Every frame offered to the file last opened that it does not hold: the ring's losses and,
    // after a failed write, what could not be written. Final once Close has returned.
    long long GetLostFrames() const { return m_LostFrames.load(std::memory_order_acquire); }
    const std::string& GetPath() const { return m_Path; }
    std::size_t GetCapacityFrames() const { return m_Ring.Capacity(); }

    // The writer sleeps this long before its next pass, as it does when the disk stalls: for
    // drills of a slow disk and their tests. The callback's side goes on as ever.
    void StallWriter(int milliseconds) { m_StallMs.store(milliseconds, std::memory_order_release); }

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
    std::atomic<long long> m_FramesTaken{0};
    std::atomic<long long> m_LostFrames{0};
    std::atomic<int> m_StallMs{0};
    std::atomic<bool> m_WriteFailed{false};
};
