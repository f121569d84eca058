/*
 * Reads a RIFF/WAVE header by walking its chunks from byte 12 and stops at the "data" chunk, which
 * must follow "fmt ". It accepts only 16-bit PCM or 32-bit float, either directly or through the
 * extensible format's sub-format, with channels and a sample rate above zero. It also checks that
 * the file is long enough for the data size. Check resets every field before it starts, so after a
 * failure only the problem text and fields already read are set, and GetSeconds derives the
 * duration from the data size.
 */
#include "qvwavefilecheck.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {
// RIFF stores its numbers little-endian, least significant byte first.
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
} // namespace

bool CQvWaveFileCheck::Fail(const std::string& problem) {
    m_Problem = problem;
    return false;
}

double CQvWaveFileCheck::GetSeconds() const {
    // Two channels of 16 bits make 4-byte frames, so 176400 data bytes at 44100 Hz give 1.0 s; a
    // trailing partial frame is dropped by the integer division.
    const int frameBytes = m_Channels * m_BitsPerSample / 8;
    if (frameBytes <= 0 || m_SampleRate <= 0)
        return 0.0;
    return static_cast<double>(m_DataBytes / static_cast<unsigned long>(frameBytes)) / m_SampleRate;
}

bool CQvWaveFileCheck::Check(const std::string& path) {
    *this = CQvWaveFileCheck();
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return Fail("cannot be opened");
    unsigned char header[12];
    if (!file.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return Fail("is not a RIFF/WAVE file");

    bool haveFormat = false;
    bool haveData = false;
    std::streamoff dataStart = 0;
    unsigned char chunk[8];
    while (file.read(reinterpret_cast<char*>(chunk), 8)) {
        const std::uint32_t size = Le32(chunk + 4);
        // Chunks are padded to an even size, so a 17-byte chunk is followed by the next header 18
        // bytes on.
        const std::streamoff next = static_cast<std::streamoff>(file.tellg()) + size + (size & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // At most 40 bytes are read, enough for the extensible sub-format; fewer than 16
            // cannot hold the basic fields.
            if (size < 16 || !file.read(reinterpret_cast<char*>(fmt), size < 40 ? size : 40))
                return Fail("has a broken \"fmt \" chunk");
            std::uint16_t tag = Le16(fmt);
            if (tag == kFormatExtensible && size >= 26)
                tag = Le16(fmt + 24); // the sub-format's first two bytes are the format code
            m_Channels = Le16(fmt + 2);
            m_SampleRate = static_cast<int>(Le32(fmt + 4));
            m_BitsPerSample = Le16(fmt + 14);
            m_bFloat = tag == kFormatFloat;
            if (!((tag == kFormatPcm && m_BitsPerSample == 16) ||
                  (tag == kFormatFloat && m_BitsPerSample == 32)))
                return Fail("holds format " + std::to_string(tag) + " with " +
                            std::to_string(m_BitsPerSample) +
                            " bits; only 16-bit PCM and 32-bit float are read");
            if (m_Channels <= 0 || m_SampleRate <= 0)
                return Fail("has no channels or no sample rate");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail("has its samples before the \"fmt \" chunk");
            haveData = true;
            m_DataBytes = size;
            dataStart = file.tellg();
            // Stopping at "data" leaves the samples and any later chunks unread.
            break;
        }
        // Clearing any stream state flag lets seekg move to the next chunk.
        file.clear();
        file.seekg(next);
    }
    if (!haveFormat)
        return Fail("has no \"fmt \" chunk");
    if (!haveData || m_DataBytes == 0)
        return Fail("holds no samples");
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // For example, data starting at byte 44 with 1000 bytes needs a file of at least 1044 bytes.
    if (length < dataStart + static_cast<std::streamoff>(m_DataBytes))
        return Fail("is shorter than its header says");
    return true;
}
