#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Buffered writing of RIFF files. A chunk is created with a size of 0 in its header and the size
// is filled in when the writer ascends out of it, so a file that was never finished states no
// data and is not taken for a whole one.
class CQvRiffWriter {
public:
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

    CQvRiffWriter() = default;
    ~CQvRiffWriter();
    CQvRiffWriter(const CQvRiffWriter&) = delete;
    CQvRiffWriter& operator=(const CQvRiffWriter&) = delete;

    // Creates (or replaces) the file.
    bool Create(const std::string& path, std::size_t bufferSize = kDefaultBufferSize);
    bool IsOpen() const { return m_Fd >= 0; }

    // Writes a chunk header (id, size 0, and the form type for "RIFF" and "LIST") and enters it.
    bool CreateChunk(const char id[4], const char* form = nullptr);
    bool Write(const void* source, std::size_t count);
    // Leaves the innermost chunk: writes its pad byte if its size is odd and fills in its size.
    bool Ascend();
    bool Flush();
    // Ascends out of every open chunk, flushes and closes; true when all of that succeeded.
    bool Close();
    // Closes without finishing and removes the file: for a write that failed half-way, or a file
    // whose Close failed.
    void Abort();
    // After a write that failed (a full disk): forgets the bytes still in the buffer and cuts the
    // file back to the innermost chunk's whole units of `unit` bytes that reached the disk, so
    // that Close finishes a file stating exactly what it holds. Returns the bytes the chunk
    // keeps, or -1 when the file cannot be cut.
    std::int64_t DropUnwritten(std::size_t unit);

    const std::string& GetPath() const { return m_Path; }
    const std::string& GetLastError() const { return m_LastError; }

private:
    static constexpr int kMaxDepth = 8;

    bool Fail(const std::string& text);
    bool WriteAt(std::int64_t offset, const void* source, std::size_t count);

    int m_Fd = -1;
    std::string m_Path;
    std::unique_ptr<std::uint8_t[]> m_Buffer;
    std::size_t m_BufferSize = 0;
    std::size_t m_BufferFill = 0;
    std::int64_t m_FileOffset = 0;             // where the buffer's first byte goes
    std::int64_t m_ChunkStart[kMaxDepth] = {}; // data offsets of the open chunks
    int m_Depth = 0;
    std::string m_LastError;
};
