/*
 * Reads a RIFF/WAVE file's format and raw sample bytes, and writes raw sample bytes into a new
 * wave file. OpenForReading fills m_pFormat, m_FormatExtra and the chunk records that ReadData,
 * GetFrameCount and the length use afterwards, and any failure clears them through FailReading.
 * Writing runs OpenForWriting, then WriteData any number of times, then one of CloseWriting,
 * CloseWritingAsWritten or AbortWriting; m_bWriting is set only after every header was written and
 * cleared by each of those ends. The first failed write is remembered in m_WriteFailed and
 * m_LastError and refuses all later writes until the next OpenForWriting.
 */
#include "audiodata/qvwavefileiobaseext.h"

#include <algorithm>
#include <cstring>

CQvWaveFileIOBaseExt::~CQvWaveFileIOBaseExt() {
    // Only a file still open for writing is finished here; CloseWriting returns false at once
    // otherwise.
    if (IsWriting())
        CloseWriting();
    CloseReading();
}

void CQvWaveFileIOBaseExt::FreeFormat() {
    m_pFormat.reset();
    m_FormatExtra.clear();
}

// Returns false so that every failure in OpenForReading can return its result directly, leaving no
// format, sizes or open file behind.
bool CQvWaveFileIOBaseExt::FailReading(const std::string& text) {
    m_LastError = text;
    m_Reader.Close();
    FreeFormat();
    m_DataSize = 0;
    m_DataRead = 0;
    m_PlayLengthMs = 0;
    return false;
}

// Clearing everything first means that an early failure also leaves nothing of the file read
// before.
bool CQvWaveFileIOBaseExt::OpenForReading(const std::string& path) {
    m_Reader.Close();
    FreeFormat();
    m_FileName = path;
    m_DataSize = 0;
    m_DataRead = 0;
    m_PlayLengthMs = 0;
    if (!m_Reader.Open(path))
        return FailReading(m_Reader.GetLastError());
    if (!m_Reader.DescendRiff("WAVE", m_RiffChunk))
        return FailReading(m_Reader.GetLastError());
    if (!m_Reader.FindChunk(m_RiffChunk, "fmt ", m_FmtChunk))
        return FailReading(m_Reader.GetLastError());
    if (m_FmtChunk.m_Size < 16)
        return FailReading("has a \"fmt \" chunk of " + std::to_string(m_FmtChunk.m_Size) +
                           " bytes, fewer than the 16 a format needs");

    // The first 16 bytes are the format proper; a non-PCM format adds its extra size and that
    // many bytes, kept with the format. A 16-byte chunk has no extra bytes whatever its tag.
    auto format = std::make_unique<CQvWaveFormat>();
    // These 16 bytes are the tag, channels, sample rate, average bytes per second, block size and
    // bits per sample, in the order the file stores them, copied byte for byte into the format
    // record.
    std::uint8_t head[16];
    if (m_Reader.Read(head, sizeof head) != sizeof head)
        return FailReading("cannot read its \"fmt \" chunk");
    std::memcpy(static_cast<void*>(format.get()), head, sizeof head);
    format->m_ExtraSize = 0;
    // PCM (tag 1) skips the extra bytes even in a longer chunk; for example an extensible chunk of
    // 40 bytes states 22 extra bytes, and 18 + 22 = 40 passes the check below.
    if (format->m_FormatTag != 1 && m_FmtChunk.m_Size >= 18) {
        std::uint16_t extra = 0;
        if (m_Reader.Read(&extra, sizeof extra) != sizeof extra)
            return FailReading("cannot read its \"fmt \" chunk");
        if (18u + extra > m_FmtChunk.m_Size)
            return FailReading("states " + std::to_string(extra) +
                               " extra format bytes that run past its \"fmt \" chunk");
        m_FormatExtra.resize(extra);
        if (extra > 0 && m_Reader.Read(m_FormatExtra.data(), extra) != extra)
            return FailReading("cannot read its \"fmt \" chunk");
        format->m_ExtraSize = extra;
    }
    if (format->m_Channels == 0)
        return FailReading("states no channels");
    if (format->m_BitsPerSample < 8)
        return FailReading("states " + std::to_string(format->m_BitsPerSample) +
                           " bits per sample");

    // Back to the start of the RIFF data: "data" may stand before "fmt ".
    if (!m_Reader.FindChunk(m_RiffChunk, "data", m_DataChunk))
        return FailReading(m_Reader.GetLastError());
    // The format is kept only once "data" was found as well, so a failure before this point never
    // leaves a half-read format.
    m_pFormat = std::move(format);
    m_DataSize = m_DataChunk.m_Size;
    m_DataRead = 0;
    const std::int64_t bytesPerSecond = m_pFormat->m_AvgBytesPerSec;
    // For example 1,764,000 data bytes at 176,400 bytes per second give 10,000 ms; a zero rate
    // gives 0 rather than a division by zero.
    m_PlayLengthMs = bytesPerSecond > 0 ? m_DataSize * 1000 / bytesPerSecond : 0;
    m_LastError.clear();
    return true;
}

std::int64_t CQvWaveFileIOBaseExt::ReadData(void* destination, std::int64_t byteCount) {
    if (!m_Reader.IsOpen() || destination == nullptr || byteCount <= 0)
        return 0;
    const std::int64_t count = std::min(byteCount, m_DataSize - m_DataRead);
    // Seeking on every call puts each read at the data offset plus the bytes read so far, so
    // SetDataPosition takes effect and other reads of the file do not shift it.
    if (count <= 0 || !m_Reader.Seek(m_DataChunk.m_DataOffset + m_DataRead))
        return 0;
    const std::size_t got = m_Reader.Read(destination, static_cast<std::size_t>(count));
    // A short read advances only by what arrived, so the next call continues from there.
    m_DataRead += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

void CQvWaveFileIOBaseExt::SetDataPosition(std::int64_t byteOffset) {
    m_DataRead = std::clamp<std::int64_t>(byteOffset, 0, m_DataSize);
}

void CQvWaveFileIOBaseExt::CloseReading() {
    m_Reader.Close();
}

std::int64_t CQvWaveFileIOBaseExt::GetFrameCount() const {
    if (!m_pFormat)
        return 0;
    const int bytes = m_pFormat->GetBitsPerSample() / 8;
    const int channels = m_pFormat->GetChannels();
    if (bytes <= 0 || channels <= 0)
        return 0;
    // For example 1,000 bytes of 16-bit stereo give 1000 / 2 / 2 = 250 frames; bit sizes below 8
    // give 0.
    return m_DataSize / bytes / channels;
}

void CQvWaveFileIOBaseExt::SetFormat(int channels, int bitsPerSample, int samplesPerSecond) {
    if (!m_pFormat)
        m_pFormat = std::make_unique<CQvWaveFormat>();
    m_pFormat->SetFormat(channels, bitsPerSample, samplesPerSecond);
    m_FormatExtra.clear();
}

bool CQvWaveFileIOBaseExt::OpenForWriting(const std::string& path, int channels, int bitsPerSample,
                                          int samplesPerSecond) {
    if (IsWriting())
        CloseWriting();
    SetFormat(channels, bitsPerSample, samplesPerSecond);
    if (!m_Writer.Create(path)) {
        m_LastError = m_Writer.GetLastError();
        return false;
    }
    // Each step runs only if the one before succeeded; the "fmt " chunk is closed by Ascend before
    // "data" opens.
    const bool ok = m_Writer.CreateChunk("RIFF", "WAVE") && m_Writer.CreateChunk("fmt ") &&
                    m_Writer.Write(m_pFormat.get(), sizeof(CQvWaveFormat)) && m_Writer.Ascend() &&
                    m_Writer.CreateChunk("data");
    if (!ok) {
        m_LastError = m_Writer.GetLastError();
        m_Writer.Abort();
        return false;
    }
    m_DataBytesWritten = 0;
    m_WriteFailed = false;
    // Set last, so IsWriting never reports a file whose headers were not all written.
    m_bWriting.store(true, std::memory_order_release);
    return true;
}

bool CQvWaveFileIOBaseExt::WriteData(const void* source, std::int64_t byteCount) {
    if (!IsWriting() || byteCount < 0)
        return false;
    // Once m_WriteFailed is set, the writer is not called again for this file.
    if (m_WriteFailed || !m_Writer.Write(source, static_cast<std::size_t>(byteCount))) {
        // Nothing more is appended once a write failed: a gap inside the sound would pass
        // unseen.
        NoteWriteFailed();
        return false;
    }
    m_DataBytesWritten += byteCount;
    return true;
}

bool CQvWaveFileIOBaseExt::CloseWriting() {
    if (!IsWriting())
        return false;
    const bool ok = m_Writer.Close();
    if (!ok)
        m_LastError = m_Writer.GetLastError();
    m_bWriting.store(false, std::memory_order_release);
    return ok;
}

bool CQvWaveFileIOBaseExt::CloseWritingAsWritten() {
    if (!IsWriting())
        return false;
    if (!m_WriteFailed && m_Writer.Flush())
        return CloseWriting();
    NoteWriteFailed();
    // The frame size in bytes, for example 2 channels x 16 bits / 8 = 4, so that what is kept ends
    // on a whole frame.
    const int unit = m_pFormat ? m_pFormat->GetChannels() * m_pFormat->GetBitsPerSample() / 8 : 1;
    const std::int64_t kept = m_Writer.DropUnwritten(static_cast<std::size_t>(std::max(unit, 1)));
    // A negative count means the writer could not keep what it had.
    if (kept < 0) {
        m_LastError += "; " + m_Writer.GetLastError();
        // Closed here directly rather than through CloseWriting, which would replace the combined
        // error text on failure.
        m_Writer.Close();
        m_bWriting.store(false, std::memory_order_release);
        return false;
    }
    // What the finished file holds replaces the count of bytes handed to WriteData.
    m_DataBytesWritten = kept;
    return CloseWriting();
}

void CQvWaveFileIOBaseExt::NoteWriteFailed() {
    // The first failure's reason is the one that says what happened.
    if (!m_WriteFailed)
        m_LastError = m_Writer.GetLastError();
    m_WriteFailed = true;
}

void CQvWaveFileIOBaseExt::AbortWriting() {
    m_Writer.Abort();
    m_bWriting.store(false, std::memory_order_release);
}
