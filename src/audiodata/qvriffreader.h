#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One chunk of a RIFF file as the reader found it: its four-character id, the size its header
// states (without the pad byte) and where its data begins in the file. For a "RIFF" chunk the
// form type follows the header and the sub-chunks start four bytes into the data.
struct TQvRiffChunk {
    char m_Id[4] = {0, 0, 0, 0};
    char m_Form[4] = {0, 0, 0, 0};
    std::uint32_t m_Size = 0;
    std::int64_t m_DataOffset = 0;

    std::int64_t DataEnd() const { return m_DataOffset + m_Size; }
};

// Buffered reading of RIFF files. Every chunk it hands out lies wholly inside the file and inside
// its parent, so a caller that stays within a chunk never reads past the data that is there: a
// truncated file, or a size field that runs past the end, is refused where it is found.
class CQvRiffReader {
public:
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

    CQvRiffReader() = default;
    ~CQvRiffReader();
    CQvRiffReader(const CQvRiffReader&) = delete;
    CQvRiffReader& operator=(const CQvRiffReader&) = delete;

    bool Open(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }
    std::int64_t GetFileSize() const { return m_FileSize; }

    // Reads the chunk header at the start of the file: id "RIFF" and the given form type.
    bool DescendRiff(const char form[4], TQvRiffChunk& riff);
    // Looks for the first sub-chunk with the id among the sub-chunks of parent (a "RIFF" chunk),
    // whatever stands before it, and leaves the read position at its data.
    bool FindChunk(const TQvRiffChunk& parent, const char id[4], TQvRiffChunk& chunk);

    bool Seek(std::int64_t offset);
    std::int64_t Tell() const { return m_Position; }
    // Copies up to count bytes from the read position; returns the number copied (fewer only at
    // the end of the file or on a read error).
    std::size_t Read(void* destination, std::size_t count);

    const std::string& GetLastError() const { return m_LastError; }

private:
    bool Fail(const std::string& text);
    bool Refill();

    int m_Fd = -1;
    std::int64_t m_FileSize = 0;
    std::int64_t m_Position = 0; // file offset of the next byte handed out
    std::unique_ptr<std::uint8_t[]> m_Buffer;
    std::size_t m_BufferSize = 0;
    std::int64_t m_BufferOffset = 0; // file offset of m_Buffer[0]
    std::size_t m_BufferFill = 0;    // bytes valid in m_Buffer
    std::string m_LastError;
};
