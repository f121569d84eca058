#include "audio/qvwavelogwriter.h"

#include "foundation/qvlog.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <pthread.h>

CQvWaveLogWriter::CQvWaveLogWriter(std::size_t capacityFrames)
    : m_Ring(capacityFrames), m_DataReady(CQvEvent::AutoReset) {}

CQvWaveLogWriter::~CQvWaveLogWriter() {
    if (IsOpen() || m_Writer.joinable())
        Close();
}

bool CQvWaveLogWriter::Open(const std::string& path, int samplesPerSecond) {
    if (IsOpen() || m_Writer.joinable()) {
        IWR("Wave log: '%s' is still open; close it first.\n", m_Path.c_str());
        return false;
    }
    if (!m_File.OpenForWriting(path, 2, 16, samplesPerSecond)) {
        IWR("Wave log: cannot create '%s': %s\n", path.c_str(), m_File.GetLastErrorText().c_str());
        return false;
    }
    m_Path = path;
    m_Ring.Reset();
    m_FramesWritten.store(0, std::memory_order_release);
    m_FramesTaken.store(0, std::memory_order_release);
    m_LostFrames.store(0, std::memory_order_release);
    m_WriteFailed.store(false, std::memory_order_release);
    m_StopWriter.store(false, std::memory_order_release);
    m_Writer = std::thread([this] { WriterLoop(); });
    // Publishes the reset ring to the pushes that see the flag.
    m_Gate.fetch_or(kOpenBit, std::memory_order_acq_rel);
    return true;
}

bool CQvWaveLogWriter::PushFrames(const TQvStereoFrame* frames, int count) {
    // Counting the push in and looking at the open flag are one step, so Close either waits for
    // this push or this push sees the file closed; the callback never waits for Close.
    const std::uint32_t gate = m_Gate.fetch_add(1, std::memory_order_acq_rel);
    const bool open = (gate & kOpenBit) != 0;
    if (open && count > 0) {
        m_Ring.Push(frames, static_cast<std::size_t>(count));
        m_DataReady.Set();
    }
    m_Gate.fetch_sub(1, std::memory_order_acq_rel);
    return open;
}

void CQvWaveLogWriter::Drain() {
    TQvStereoFrame chunk[4096];
    for (;;) {
        const std::size_t n = m_Ring.Pop(chunk, std::size(chunk));
        if (n == 0)
            return;
        m_FramesTaken.fetch_add(static_cast<long long>(n), std::memory_order_acq_rel);
        if (m_WriteFailed.load(std::memory_order_acquire))
            continue; // the file is broken; the frames are counted as lost at Close
        if (m_File.WriteData(chunk, static_cast<std::int64_t>(n * sizeof(TQvStereoFrame)))) {
            m_FramesWritten.fetch_add(static_cast<long long>(n), std::memory_order_acq_rel);
        } else {
            m_WriteFailed.store(true, std::memory_order_release);
            // Said at once (this is the writer's thread, not the driver's): the experimenter
            // must not run on believing the sound is kept.
            IWR("Error: the wave log '%s' %s! It keeps what it holds; the rest of the run is "
                "not logged.\n",
                m_Path.c_str(), m_File.GetLastErrorText().c_str());
        }
    }
}

void CQvWaveLogWriter::WriterLoop() {
    pthread_setname_np(pthread_self(), "ZafWaveLog");
    while (!m_StopWriter.load(std::memory_order_acquire)) {
        if (const int stall = m_StallMs.exchange(0, std::memory_order_acq_rel); stall > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        m_DataReady.Wait(20);
        Drain();
    }
    Drain();
}

bool CQvWaveLogWriter::Close() {
    if (!m_Writer.joinable())
        return false;
    // After the flag is cleared no push takes frames any more; the ones counted in before that
    // finish their push before the writer's last drain.
    m_Gate.fetch_and(kInFlightMask, std::memory_order_acq_rel);
    while ((m_Gate.load(std::memory_order_acquire) & kInFlightMask) != 0)
        std::this_thread::yield();
    m_StopWriter.store(true, std::memory_order_release);
    m_DataReady.Set();
    m_Writer.join();

    // A file whose writing failed is finished all the same, as a valid wave file of the frames
    // that reached the disk: they are the run's sound up to the failure.
    const bool closed = m_File.CloseWritingAsWritten();
    const bool failed = m_WriteFailed.load(std::memory_order_acquire) || !closed;
    const long long inFile =
        closed ? m_File.GetDataBytesWritten() / static_cast<long long>(sizeof(TQvStereoFrame)) : 0;
    m_FramesWritten.store(inFile, std::memory_order_release);
    const long long dropped = GetDroppedFrames();
    const long long lost = dropped + std::max(0LL, m_FramesTaken.load() - inFile);
    m_LostFrames.store(lost, std::memory_order_release);
    if (!closed)
        IWR("Wave log: '%s' could not be finished: %s\n", m_Path.c_str(),
            m_File.GetLastErrorText().c_str());
    else if (failed)
        IWR("Wave log: writing '%s' failed (%s); the file holds only the first %lld frames.\n",
            m_Path.c_str(), m_File.GetLastErrorText().c_str(), inFile);
    if (dropped > 0)
        IWR("Wave log: %lld frames were lost in '%s' (%zu times the buffer was full).\n", dropped,
            m_Path.c_str(), m_Ring.Overruns());
    return !failed && lost == 0;
}
