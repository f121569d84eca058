#include "audio/qvwavelogwriter.h"

#include "foundation/qvlog.h"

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
        if (m_WriteFailed.load(std::memory_order_acquire))
            continue; // the file is broken; the frames are counted as lost at Close
        if (m_File.WriteData(chunk, static_cast<std::int64_t>(n * sizeof(TQvStereoFrame))))
            m_FramesWritten.fetch_add(static_cast<long long>(n), std::memory_order_acq_rel);
        else
            m_WriteFailed.store(true, std::memory_order_release);
    }
}

void CQvWaveLogWriter::WriterLoop() {
    pthread_setname_np(pthread_self(), "ZafWaveLog");
    while (!m_StopWriter.load(std::memory_order_acquire)) {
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

    const bool closed = m_File.CloseWriting();
    const long long dropped = GetDroppedFrames();
    const bool failed = m_WriteFailed.load(std::memory_order_acquire);
    if (!closed)
        IWR("Wave log: '%s' could not be finished: %s\n", m_Path.c_str(),
            m_File.GetLastErrorText().c_str());
    if (failed)
        IWR("Wave log: writing '%s' failed; the file holds only the first %lld frames.\n",
            m_Path.c_str(), GetFramesWritten());
    if (dropped > 0)
        IWR("Wave log: %lld frames were lost in '%s' (%zu times the buffer was full).\n", dropped,
            m_Path.c_str(), m_Ring.Overruns());
    return closed && !failed && dropped == 0;
}
