/*
 * Opens a regular file read-only and hands out its bytes through one buffer that pread fills at
 * the current read position. Open must come first; DescendRiff then checks the "RIFF" header at
 * offset 0 against the file size, and FindChunk walks the sub-chunks of that chunk, checking each
 * stated size against its parent before leaving the position at the found chunk's data for Read.
 * The cursor m_Position and the buffered window starting at m_BufferOffset are kept apart, so Seek
 * only moves the cursor. Every failure stores its text through Fail for GetLastError.
 */
#include "audiodata/qvriffreader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ReadU32 copies the stored little-endian bytes straight into a host integer, so on a big-endian
// host every chunk size would come out byte-swapped.
static_assert(std::endian::native == std::endian::little, "RIFF numbers are read as stored");

namespace {
// Bytes outside printable ASCII 0x20..0x7E become '?', so an id of 'd', 'a', 't' and a zero byte
// shows as "dat?".
std::string FourCC(const char id[4]) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

// memcpy rather than a pointer cast, because p may sit at any alignment inside a header array.
std::uint32_t ReadU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// pread until count bytes or the end of the file; -1 on an error.
ssize_t ReadFully(int fd, void* destination, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    while (done < count) {
        // pread takes an absolute offset and leaves the descriptor's own offset alone, so the only
        // cursor is the one the caller passes.
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            // A call interrupted by a signal has read nothing and is retried.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero bytes means the end of the file: the short count returned tells the caller how far
        // the file went.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
} // namespace

CQvRiffReader::~CQvRiffReader() {
    Close();
}

bool CQvRiffReader::Open(const std::string& path, std::size_t bufferSize) {
    // Closing first lets one reader be reopened on another file.
    Close();
    m_LastError.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail("cannot be opened: " + std::string(std::strerror(errno)));
    struct stat info {};
    // The truncation checks compare against st_size, which is only a byte count for a regular
    // file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Fail("is not a regular file");
    }
    m_Fd = fd;
    m_FileSize = static_cast<std::int64_t>(info.st_size);
    // A bufferSize of 0 still gives a 16-byte buffer.
    m_BufferSize = std::max<std::size_t>(bufferSize, 16);
    m_Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(m_BufferSize);
    m_Position = 0;
    m_BufferOffset = 0;
    // A fill of 0 marks the buffer empty, so the first Read refills it.
    m_BufferFill = 0;
    return true;
}

void CQvRiffReader::Close() {
    // A closed reader has m_Fd of -1, so Close can run again without closing a descriptor twice.
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Buffer.reset();
    m_BufferSize = 0;
    m_BufferFill = 0;
    m_FileSize = 0;
    m_Position = 0;
}

// Returns false so that callers can write return Fail(...).
bool CQvRiffReader::Fail(const std::string& text) {
    m_LastError = text;
    return false;
}

bool CQvRiffReader::DescendRiff(const char form[4], TQvRiffChunk& riff) {
    if (!IsOpen())
        return Fail("no file is open");
    std::uint8_t header[12];
    if (!Seek(0) || Read(header, sizeof header) != sizeof header)
        return Fail("is shorter than a RIFF header");
    TQvRiffChunk chunk;
    std::memcpy(chunk.m_Id, header, 4);
    std::memcpy(chunk.m_Form, header + 8, 4);
    chunk.m_Size = ReadU32(header + 4);
    // With data at 8, DataEnd is 8 + size: a stated size of 36 needs a file of at least 44 bytes.
    chunk.m_DataOffset = 8;
    if (std::memcmp(chunk.m_Id, "RIFF", 4) != 0)
        return Fail("does not start with a RIFF chunk");
    if (std::memcmp(chunk.m_Form, form, 4) != 0)
        return Fail("is a RIFF file of form '" + FourCC(chunk.m_Form) + "', not '" + FourCC(form) +
                    "'");
    // FindChunk skips four bytes of form type, so a smaller size cannot hold one.
    if (chunk.m_Size < 4)
        return Fail("has a RIFF chunk too short for its form type");
    if (chunk.DataEnd() > m_FileSize)
        return Fail("is truncated: the RIFF chunk states " + std::to_string(chunk.m_Size) +
                    " bytes, the file holds " + std::to_string(m_FileSize - 8));
    riff = chunk;
    return true;
}

bool CQvRiffReader::FindChunk(const TQvRiffChunk& parent, const char id[4], TQvRiffChunk& chunk) {
    if (!IsOpen())
        return Fail("no file is open");
    const std::int64_t end = parent.DataEnd();
    // The form type is the first four bytes of the RIFF chunk's data.
    std::int64_t position = parent.m_DataOffset + 4; // past the form type
    // A full 8-byte header must fit before the parent's end; 1 to 7 trailing bytes are ignored.
    while (position + 8 <= end) {
        std::uint8_t header[8];
        if (!Seek(position) || Read(header, sizeof header) != sizeof header)
            return Fail("cannot be read at offset " + std::to_string(position));
        TQvRiffChunk found;
        std::memcpy(found.m_Id, header, 4);
        found.m_Size = ReadU32(header + 4);
        found.m_DataOffset = position + 8;
        // Any chunk running past its parent is refused, even one that is not the chunk sought.
        if (found.DataEnd() > end)
            return Fail("is truncated: chunk '" + FourCC(found.m_Id) + "' states " +
                        std::to_string(found.m_Size) + " bytes, only " +
                        std::to_string(end - found.m_DataOffset) + " follow");
        if (std::memcmp(found.m_Id, id, 4) == 0) {
            chunk = found;
            // The read position is left at the chunk's data, so the next Read returns its first
            // bytes.
            return Seek(found.m_DataOffset);
        }
        // Chunks of odd size are followed by a pad byte.
        position = found.DataEnd() + (found.m_Size & 1u);
    }
    return Fail("has no '" + FourCC(id) + "' chunk");
}

bool CQvRiffReader::Seek(std::int64_t offset) {
    // An offset equal to the file size is allowed; a Read there returns 0.
    if (!IsOpen() || offset < 0 || offset > m_FileSize)
        return false;
    m_Position = offset;
    return true;
}

bool CQvRiffReader::Refill() {
    // Fills the whole buffer from the cursor; at the end of the file n is 0 and the buffer is
    // emptied.
    const ssize_t n = ReadFully(m_Fd, m_Buffer.get(), m_BufferSize, m_Position);
    if (n <= 0) {
        m_BufferFill = 0;
        return false;
    }
    m_BufferOffset = m_Position;
    m_BufferFill = static_cast<std::size_t>(n);
    return true;
}

std::size_t CQvRiffReader::Read(void* destination, std::size_t count) {
    if (!IsOpen() || destination == nullptr)
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t bufferEnd = m_BufferOffset + static_cast<std::int64_t>(m_BufferFill);
        // Bytes are served from the buffer whenever the cursor lies inside the window it holds,
        // also after a Seek back into it.
        if (m_Position >= m_BufferOffset && m_Position < bufferEnd) {
            const std::size_t start = static_cast<std::size_t>(m_Position - m_BufferOffset);
            // The copy stops at the request or at the window's end, whichever comes first; the
            // loop then refills.
            const std::size_t n = std::min(count - done, m_BufferFill - start);
            std::memcpy(out + done, m_Buffer.get() + start, n);
            done += n;
            m_Position += static_cast<std::int64_t>(n);
            continue;
        }
        const std::size_t wanted = count - done;
        if (wanted >= m_BufferSize) {
            // Large reads go straight to the caller: copying them through the buffer gains nothing.
            const ssize_t n = ReadFully(m_Fd, out + done, wanted, m_Position);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                m_Position += n;
            }
            // The direct read either got everything or hit the end or an error, so there is
            // nothing left to retry.
            break;
        }
        // A failed refill ends the loop with a short count.
        if (!Refill())
            break;
    }
    return done;
}
