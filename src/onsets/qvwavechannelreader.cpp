/*
 * Opens a wave file through CQvWaveFileIOBaseExt and returns its first channel as doubles. A
 * buffer of converted frames lets forward reads convert each frame only once. Read decides whether
 * the requested start lies in the buffer, right after it, or elsewhere, and seeks only in the last
 * case. Fill then reads and converts the frames still missing up to the requested end. Open must
 * succeed before Read is called.
 */
#include "onsets/qvwavechannelreader.h"

#include <algorithm>
#include <cstring>

bool CQvWaveChannelReader::Open(const std::string& path, std::string& error) {
    m_Path = path;
    if (!m_File.OpenForReading(path)) {
        error = "'" + path + "' cannot be read as a wave file: " + m_File.GetLastErrorText();
        return false;
    }
    m_Rate = m_File.GetSamplesPerSecond();
    m_Channels = m_File.GetChannels();
    m_Bytes = m_File.GetBitsPerSample() / 8;
    const int tag = m_File.GetFormatTag();
    // Format tag 3 is IEEE float. An extensible header (0xFFFE) counts as float when its 4-byte
    // samples have a sub-format whose first byte, at offset 6 of the extra data, is 3.
    m_Float = tag == 3 || (tag == 0xFFFE && m_Bytes == 4 && m_File.GetFormatExtra().size() >= 8 &&
                           m_File.GetFormatExtra()[6] == 3);
    const bool width = m_Bytes == 2 || m_Bytes == 3 || m_Bytes == 4;
    // 8-bit files fail the width check, and float is accepted only at 4 bytes.
    if (m_Rate <= 0 || m_Channels <= 0 || !width || (m_Float && m_Bytes != 4)) {
        error = "'" + path + "' has a sample format that is not read (" +
                std::to_string(m_File.GetBitsPerSample()) + " bits, " + std::to_string(m_Channels) +
                " channels, " + std::to_string(m_Rate) + " Hz)";
        m_File.CloseReading();
        return false;
    }
    m_Frames = m_File.GetFrameCount();
    // Clears what a previous Open kept, so the buffer starts at frame 0, matching the file's fresh
    // data position.
    m_Kept.clear();
    m_KeptFrom = 0;
    return true;
}

// Appends frames [have, to) to m_Kept. The file must already be positioned at frame have, which
// Read keeps true by seeking whenever it restarts the buffer.
bool CQvWaveChannelReader::Fill(std::int64_t to, std::string& error) {
    const std::int64_t have = m_KeptFrom + static_cast<std::int64_t>(m_Kept.size());
    if (to <= have)
        return true;
    const std::int64_t frameBytes = static_cast<std::int64_t>(m_Channels) * m_Bytes;
    std::vector<unsigned char> raw(static_cast<std::size_t>((to - have) * frameBytes));
    const std::int64_t got = m_File.ReadData(raw.data(), static_cast<std::int64_t>(raw.size()));
    // On a short read the buffer is left unchanged and the caller gets the error.
    if (got != static_cast<std::int64_t>(raw.size())) {
        error = "'" + m_Path + "' ends before the length its header states";
        return false;
    }
    for (std::int64_t f = 0; f < to - have; ++f) {
        const unsigned char* s = raw.data() + f * frameBytes;
        double v = 0.0;
        if (m_Float) {
            float x = 0.0f;
            std::memcpy(&x, s, 4);
            v = x;
        } else {
            // Little endian, sign from the top byte; scaled so full scale is 1.
            std::int32_t x = 0;
            for (int b = 0; b < m_Bytes; ++b)
                x |= static_cast<std::int32_t>(s[b]) << (8 * (4 - m_Bytes + b));
            v = static_cast<double>(x) / 2147483648.0;
        }
        m_Kept.push_back(v);
    }
    return true;
}

bool CQvWaveChannelReader::Read(std::int64_t from, std::int64_t to, std::vector<double>& samples,
                                std::string& error) {
    // A start past the end clamps to the end and yields no samples. An end before the start is
    // raised to the start.
    from = std::clamp<std::int64_t>(from, 0, m_Frames);
    to = std::clamp<std::int64_t>(to, from, m_Frames);
    const std::int64_t keptEnd = m_KeptFrom + static_cast<std::int64_t>(m_Kept.size());
    // A start exactly at the buffer's end continues without seeking, since the file already stands
    // there. A start before the buffer means seeking back.
    if (from < m_KeptFrom || from > keptEnd) {
        // Elsewhere in the file: start again there.
        const std::int64_t frameBytes = static_cast<std::int64_t>(m_Channels) * m_Bytes;
        m_Kept.clear();
        m_KeptFrom = from;
        m_File.SetDataPosition(from * frameBytes);
    } else if (from > m_KeptFrom) {
        // What lies before from is not needed again.
        m_Kept.erase(m_Kept.begin(),
                     m_Kept.begin() + static_cast<std::ptrdiff_t>(from - m_KeptFrom));
        m_KeptFrom = from;
    }
    if (!Fill(to, error))
        return false;
    const auto a = static_cast<std::size_t>(from - m_KeptFrom);
    const auto z = static_cast<std::size_t>(to - m_KeptFrom);
    samples.assign(m_Kept.begin() + static_cast<std::ptrdiff_t>(a),
                   m_Kept.begin() + static_cast<std::ptrdiff_t>(z));
    return true;
}
