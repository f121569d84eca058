/*
 * Holds the 18-byte PCM format header of a wave file and keeps its derived fields in step with the
 * fields that are set. Each setter recomputes block align and average bytes per second from the
 * current values, so the setters may be called in any order. The packed layout lets the header be
 * read or written as the raw bytes of the "fmt " chunk.
 */
#pragma once

#include <cstdint>

// The PCM wave format header, laid out as the 18-byte RIFF "fmt " chunk.
#pragma pack(push, 1)
class CQvWaveFormat {
public:
    // PCM: block align = channels * (bits / 8), average bytes per second = rate * block align.
    int SetFormat(int channels, int bitsPerSample, int samplesPerSecond) {
        m_FormatTag = 1;
        m_Channels = static_cast<std::uint16_t>(channels);
        m_SamplesPerSec = static_cast<std::uint32_t>(samplesPerSecond);
        m_BitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
        // Worked: 2 channels at 16 bits give a block align of 2 * (16 / 8) = 4, and at 44100 Hz an
        // average of 176400 bytes per second. Integer division makes any width below 8 bits give a
        // block align of 0.
        m_BlockAlign = static_cast<std::uint16_t>(channels * (bitsPerSample / 8));
        m_AvgBytesPerSec = m_SamplesPerSec * m_BlockAlign;
        m_ExtraSize = 0;
        return 0;
    }
    void SetBitsPerSample(int bits) {
        m_BitsPerSample = static_cast<std::uint16_t>(bits);
        m_BlockAlign = static_cast<std::uint16_t>((bits / 8) * m_Channels);
        m_AvgBytesPerSec = m_BlockAlign * m_SamplesPerSec;
    }
    void SetChannels(int channels) {
        m_Channels = static_cast<std::uint16_t>(channels);
        m_BlockAlign = static_cast<std::uint16_t>(channels * (m_BitsPerSample / 8));
        m_AvgBytesPerSec = m_BlockAlign * m_SamplesPerSec;
    }
    void SetSamplesPerSecond(int rate) {
        m_SamplesPerSec = static_cast<std::uint32_t>(rate);
        // Only the byte rate depends on the sample rate, so block align keeps its value here.
        m_AvgBytesPerSec = m_BlockAlign * m_SamplesPerSec;
    }
    int GetChannels() const { return m_Channels; }
    int GetBitsPerSample() const { return m_BitsPerSample; }
    int GetSamplesPerSecond() const { return static_cast<int>(m_SamplesPerSec); }
    int GetFormatTag() const { return m_FormatTag; }
    int GetBlockAlign() const { return m_BlockAlign; }
    int GetAvgBytesPerSecond() const { return static_cast<int>(m_AvgBytesPerSec); }
    int GetExtraSize() const { return m_ExtraSize; }

    // Copies the whole header, nothing else.
    void CopyFormatFrom(const CQvWaveFormat& other) {
        m_FormatTag = other.m_FormatTag;
        m_Channels = other.m_Channels;
        m_SamplesPerSec = other.m_SamplesPerSec;
        m_AvgBytesPerSec = other.m_AvgBytesPerSec;
        m_BlockAlign = other.m_BlockAlign;
        m_BitsPerSample = other.m_BitsPerSample;
        m_ExtraSize = other.m_ExtraSize;
    }
    void CopyFormatTo(CQvWaveFormat& other) const { other.CopyFormatFrom(*this); }

    std::uint16_t m_FormatTag = 1;
    std::uint16_t m_Channels = 1;
    std::uint32_t m_SamplesPerSec = 0;
    std::uint32_t m_AvgBytesPerSec = 0;
    std::uint16_t m_BlockAlign = 0;
    std::uint16_t m_BitsPerSample = 16;
    std::uint16_t m_ExtraSize = 0;
};
#pragma pack(pop)

static_assert(sizeof(CQvWaveFormat) == 18, "the fmt chunk is 18 bytes");
