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
    m_Open.store(true, std::memory_order_release);
    return true;
}

void CQvWaveLogWriter::PushFrames(const TQvStereoFrame* frames, int count) {
    // Counting the push in flight before looking at the flag lets Close wait for a push that saw
    // the file open without the callback ever waiting for Close.
    m_PushesInFlight.fetch_add(1, std::memory_order_acq_rel);
    if (m_Open.load(std::memory_order_acquire) && count > 0) {
        m_Ring.Push(frames, static_cast<std::size_t>(count));
        m_DataReady.Set();
    }
    m_PushesInFlight.fetch_sub(1, std::memory_order_acq_rel);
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
    m_Open.store(false, std::memory_order_release);
    while (m_PushesInFlight.load(std::memory_order_acquire) != 0)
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
