/*
 * Creates a file and writes it through a buffer that is flushed with pwrite at m_FileOffset.
 * CreateChunk writes a header with size 0 and pushes the chunk's data offset onto m_ChunkStart;
 * Ascend pads, flushes and patches the 32-bit size four bytes before that offset, then pops it.
 * Calls go Create, CreateChunk("RIFF", form), nested CreateChunk, Write and Ascend, then Close,
 * which ascends out of whatever is still open. After a failed write, DropUnwritten then Close
 * finishes a shorter file, while Abort removes it; m_Path is kept until a Close succeeds, so Abort
 * removes only an unfinished file.
 */
#include "audiodata/qvriffwriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <unistd.h>

// The size patched in by Ascend is written as the host's uint32 bytes.
static_assert(std::endian::native == std::endian::little, "RIFF numbers are written as stored");

namespace {
bool WriteFully(int fd, const void* source, std::size_t count, std::int64_t offset) {
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of 0 bytes would make the loop spin forever, so it counts as a failure.
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

CQvRiffWriter::~CQvRiffWriter() {
    // A writer destroyed while open still finishes its file through Close, with every chunk size
    // filled in.
    if (IsOpen())
        Close();
}

bool CQvRiffWriter::Fail(const std::string& text) {
    m_LastError = text;
    return false;
}

bool CQvRiffWriter::Create(const std::string& path, std::size_t bufferSize) {
    if (IsOpen())
        Close();
    m_LastError.clear();
    m_Path.clear();
    // O_TRUNC replaces an existing file's content; the mode 0666 is narrowed by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail("cannot be created: " + std::string(std::strerror(errno)));
    m_Fd = fd;
    m_Path = path;
    // A bufferSize of 0 still gives a 16-byte buffer.
    m_BufferSize = std::max<std::size_t>(bufferSize, 16);
    m_Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(m_BufferSize);
    m_BufferFill = 0;
    m_FileOffset = 0;
    m_Depth = 0;
    return true;
}

bool CQvRiffWriter::WriteAt(std::int64_t offset, const void* source, std::size_t count) {
    if (!WriteFully(m_Fd, source, count, offset))
        return Fail("cannot be written: " + std::string(std::strerror(errno)));
    return true;
}

bool CQvRiffWriter::Flush() {
    if (!IsOpen())
        return false;
    if (m_BufferFill == 0)
        return true;
    // On failure neither the fill nor m_FileOffset moves, so the bytes stay buffered until
    // DropUnwritten forgets them.
    if (!WriteAt(m_FileOffset, m_Buffer.get(), m_BufferFill))
        return false;
    m_FileOffset += static_cast<std::int64_t>(m_BufferFill);
    m_BufferFill = 0;
    return true;
}

bool CQvRiffWriter::Write(const void* source, std::size_t count) {
    if (!IsOpen())
        return false;
    if (count == 0)
        return true;
    if (source == nullptr)
        return false;
    // A chunk size is 32 bits; a file that outgrows it would state a wrong size.
    const std::int64_t end =
        m_FileOffset + static_cast<std::int64_t>(m_BufferFill) + static_cast<std::int64_t>(count);
    // m_ChunkStart[0] is the outermost chunk's data offset and every inner chunk lies within it,
    // so checking that one chunk bounds them all.
    if (m_Depth > 0 && end - m_ChunkStart[0] >
                           static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max() - 1))
        return Fail("would grow beyond the 4 GB a RIFF chunk can state");
    const auto* in = static_cast<const std::uint8_t*>(source);
    if (count >= m_BufferSize) {
        // The buffer is flushed first so that its bytes land before the large block and the order
        // in the file stays.
        if (!Flush() || !WriteAt(m_FileOffset, in, count))
            return false;
        m_FileOffset += static_cast<std::int64_t>(count);
        return true;
    }
    // With a 16-byte buffer holding 10 bytes and 10 more to write, 6 are copied and flushed, then
    // 4 are copied.
    while (count > 0) {
        const std::size_t n = std::min(count, m_BufferSize - m_BufferFill);
        std::memcpy(m_Buffer.get() + m_BufferFill, in, n);
        m_BufferFill += n;
        in += n;
        count -= n;
        if (m_BufferFill == m_BufferSize && !Flush())
            return false;
    }
    return true;
}

bool CQvRiffWriter::CreateChunk(const char id[4], const char* form) {
    if (!IsOpen())
        return false;
    if (m_Depth >= kMaxDepth)
        return Fail("chunks nested too deep");
    std::uint8_t header[12] = {};
    std::memcpy(header, id, 4);
    std::size_t length = 8;
    if (form != nullptr) {
        std::memcpy(header + 8, form, 4);
        length = 12;
    }
    // The data offset is taken before the header goes into the buffer: 8 bytes past where the
    // header begins, so the form type counts as data.
    const std::int64_t start = m_FileOffset + static_cast<std::int64_t>(m_BufferFill) + 8;
    if (!Write(header, length))
        return false;
    // The chunk is entered only once its header was written.
    m_ChunkStart[m_Depth++] = start;
    return true;
}

bool CQvRiffWriter::Ascend() {
    if (!IsOpen() || m_Depth == 0)
        return false;
    const std::int64_t start = m_ChunkStart[m_Depth - 1];
    const std::int64_t size = m_FileOffset + static_cast<std::int64_t>(m_BufferFill) - start;
    // The size is taken before the pad, so the pad byte is not counted, as the reader expects.
    if ((size & 1) != 0) {
        const std::uint8_t pad = 0;
        if (!Write(&pad, 1))
            return false;
    }
    // The header's zero size may still sit in the buffer; flushing first keeps a later flush from
    // writing it over the patched size.
    if (!Flush())
        return false;
    const std::uint32_t field = static_cast<std::uint32_t>(size);
    if (!WriteAt(start - 4, &field, sizeof field))
        return false;
    // A failed Ascend leaves the chunk open.
    --m_Depth;
    return true;
}

bool CQvRiffWriter::Close() {
    if (!IsOpen())
        return false;
    bool ok = true;
    // Ascending stops at the first failure, but the flush and the close below still run.
    while (m_Depth > 0 && ok)
        ok = Ascend();
    ok = Flush() && ok;
    if (::close(m_Fd) != 0)
        ok = Fail("cannot be closed: " + std::string(std::strerror(errno))) && false;
    m_Fd = -1;
    m_Depth = 0;
    m_Buffer.reset();
    m_BufferFill = 0;
    // A finished file is no longer Abort's to remove; an unfinished one still is.
    if (ok)
        m_Path.clear();
    return ok;
}

void CQvRiffWriter::Abort() {
    if (IsOpen())
        ::close(m_Fd);
    m_Fd = -1;
    m_Depth = 0;
    m_Buffer.reset();
    m_BufferFill = 0;
    // Only a plain file of our own making is removed, never a device or a folder.
    std::error_code error;
    // The error_code overloads report a failure there instead of throwing, and a failed removal is
    // ignored.
    if (!m_Path.empty() && std::filesystem::is_regular_file(m_Path, error))
        std::filesystem::remove(m_Path, error);
    m_Path.clear();
}

std::int64_t CQvRiffWriter::DropUnwritten(std::size_t unit) {
    if (!IsOpen() || m_Depth == 0)
        return -1;
    // m_FileOffset only ever moves past bytes that were written whole; what a failed write left
    // beyond it is cut off with the rest of an unfinished unit.
    m_BufferFill = 0;
    const std::int64_t start = m_ChunkStart[m_Depth - 1];
    // Clamped at 0 when nothing past the chunk's data offset has reached the disk.
    std::int64_t kept = std::max<std::int64_t>(0, m_FileOffset - start);
    // With unit 4 and 10 bytes on disk, 8 are kept; a unit of 0 is taken as 1.
    kept -= kept % static_cast<std::int64_t>(std::max<std::size_t>(unit, 1));
    if (::ftruncate(m_Fd, static_cast<off_t>(start + kept)) != 0) {
        Fail("cannot be cut back to what was written: " + std::string(std::strerror(errno)));
        return -1;
    }
    // Later writes continue at the cut, where the file now ends.
    m_FileOffset = start + kept;
    return kept;
}
