#pragma once

#include "audiodata/qvriffreader.h"
#include "audiodata/qvriffwriter.h"
#include "audiodata/qvwaveformat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The chunk work of wave files: opening a RIFF/WAVE file and reading its raw sample bytes, and
// streaming raw sample bytes into a new file with the 46-byte header (18-byte "fmt " chunk).
// Reading and writing are independent; both share the one format record.
//
// Writing is not locked: one thread at a time writes and closes (the run's wave log has a writer
// thread of its own). IsWriting may be asked from any thread.
class CQvWaveFileIOBaseExt {
public:
    CQvWaveFileIOBaseExt() = default;
    // Finishes a file that is still being written (a half-written file would be data lost) and
    // closes an open read handle.
    virtual ~CQvWaveFileIOBaseExt();
    CQvWaveFileIOBaseExt(const CQvWaveFileIOBaseExt&) = delete;
    CQvWaveFileIOBaseExt& operator=(const CQvWaveFileIOBaseExt&) = delete;

    // Finds "fmt " and "data" wherever they stand inside the RIFF/WAVE chunk. On any failure the
    // file is closed, no format stays loaded and GetLastErrorText says why.
    bool OpenForReading(const std::string& path);
    // Copies at most the data bytes not read yet; returns the bytes copied.
    std::int64_t ReadData(void* destination, std::int64_t byteCount);
    // Where the next ReadData starts, in bytes from the start of the data (clipped to it): a
    // reader may go back, or skip what it does not need without reading it.
    void SetDataPosition(std::int64_t byteOffset);
    // Closes the read handle; the format record stays.
    void CloseReading();

    std::int64_t GetDataSize() const { return m_DataSize; }
    std::int64_t GetDataBytesRead() const { return m_DataRead; }
    // Data size / (bits / 8) / channels; 0 without a usable format.
    std::int64_t GetFrameCount() const;
    int GetChannels() const { return m_pFormat ? m_pFormat->GetChannels() : 0; }
    int GetBitsPerSample() const { return m_pFormat ? m_pFormat->GetBitsPerSample() : 0; }
    int GetSamplesPerSecond() const { return m_pFormat ? m_pFormat->GetSamplesPerSecond() : 0; }
    int GetFormatTag() const { return m_pFormat ? m_pFormat->GetFormatTag() : 0; }
    std::int64_t GetPlayLengthMs() const { return m_PlayLengthMs; }
    bool HasFormat() const { return m_pFormat != nullptr; }
    const CQvWaveFormat* GetFormat() const { return m_pFormat.get(); }
    // The bytes that follow the 18-byte format in a "fmt " chunk of a non-PCM file.
    const std::vector<std::uint8_t>& GetFormatExtra() const { return m_FormatExtra; }

    // Creates the format record if there is none and fills it as PCM.
    void SetFormat(int channels, int bitsPerSample, int samplesPerSecond);
    // Creates the file (replacing one that exists) with the RIFF, "fmt " and "data" headers.
    bool OpenForWriting(const std::string& path, int channels, int bitsPerSample,
                        int samplesPerSecond);
    bool WriteData(const void* source, std::int64_t byteCount);
    // Flushes, fills in both size fields and closes; true when every step succeeded.
    bool CloseWriting();
    // Closes without finishing and removes the file, for a write that failed half-way.
    void AbortWriting();
    // For a log that keeps what it got: flushes and finishes the file, and after a write that
    // failed (a full disk) finishes it all the same as a valid wave file of the whole frames that
    // reached the disk. True when the file is finished; GetDataBytesWritten then says how much
    // sound it holds.
    bool CloseWritingAsWritten();
    // The sample bytes of the file being written (or last finished) that it holds.
    std::int64_t GetDataBytesWritten() const { return m_DataBytesWritten; }
    bool IsWriting() const { return m_bWriting.load(std::memory_order_acquire); }

    const std::string& GetLastErrorText() const { return m_LastError; }
    const std::string& GetFileName() const { return m_FileName; }

protected:
    void FreeFormat();
    bool FailReading(const std::string& text);

private:
    // After a write or flush that failed: keeps its reason and refuses further writes.
    void NoteWriteFailed();

    std::string m_FileName;
    std::unique_ptr<CQvWaveFormat> m_pFormat;
    std::vector<std::uint8_t> m_FormatExtra;
    CQvRiffReader m_Reader;
    std::string m_LastError;
    TQvRiffChunk m_RiffChunk;
    TQvRiffChunk m_FmtChunk;
    TQvRiffChunk m_DataChunk;
    std::int64_t m_PlayLengthMs = 0;
    std::int64_t m_DataSize = 0;
    std::int64_t m_DataRead = 0;
    CQvRiffWriter m_Writer;
    std::int64_t m_DataBytesWritten = 0;
    bool m_WriteFailed = false;
    std::atomic<bool> m_bWriting{false};
};
