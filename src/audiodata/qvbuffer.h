#pragma once

#include "audiodata/qvwaveformat.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>

// The one container for audio samples: a fixed-length owned array with its wave format header and
// the fields that say where the samples belong in a stream or a recording. Elements of all channels
// are interleaved frame by frame. A buffer is used by one thread at a time.
template <typename T>
class CQvBuffer : public CQvWaveFormat {
    static_assert(std::is_same_v<T, short> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                      std::is_same_v<T, double>,
                  "sample buffers hold short, int, float or double");

public:
    static constexpr int kBits = static_cast<int>(sizeof(T) * 8);

    CQvBuffer() { SetFormat(1, kBits, 0); }
    explicit CQvBuffer(int n) {
        Allocate(n);
        SetFormat(1, kBits, 0);
    }
    CQvBuffer(const CQvBuffer&) = delete;
    CQvBuffer& operator=(const CQvBuffer&) = delete;
    // Moving transfers the array: no two live buffers ever share one.
    CQvBuffer(CQvBuffer&& other) noexcept { *this = std::move(other); }
    CQvBuffer& operator=(CQvBuffer&& other) noexcept {
        if (this != &other) {
            CopyFormatFrom(other);
            m_Size = other.m_Size;
            m_Data = std::move(other.m_Data);
            m_ReadPosition = other.m_ReadPosition;
            m_FillCount = other.m_FillCount;
            m_BlockCount = other.m_BlockCount;
            m_StartMark = other.m_StartMark;
            m_EndMark = other.m_EndMark;
            m_FramePosition = other.m_FramePosition;
            m_Unused = other.m_Unused;
            m_Time = other.m_Time;
            m_Time2 = other.m_Time2;
            m_Time3 = other.m_Time3;
            m_AllocatedLength = other.m_AllocatedLength;
            other.m_Size = 0;
            other.m_AllocatedLength = 0;
        }
        return *this;
    }

    // Values are not set. Header, marks and the two further times stay.
    void Allocate(int n) {
        if (n < 0)
            n = 0;
        m_Data = n > 0 ? std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n)) : nullptr;
        m_Size = n;
        m_AllocatedLength = n;
        m_ReadPosition = 0;
        m_FillCount = 0;
        m_BlockCount = 0;
        m_Time = -1.0;
        m_FramePosition = -1;
    }
    void Allocate(int n, const CQvWaveFormat& header) {
        CopyFormatFrom(header);
        Allocate(n);
    }

    void Clear() {
        if (m_Size > 0)
            std::fill_n(m_Data.get(), m_Size, T{});
        m_FillCount = 0;
    }
    void Fill(T value) {
        if (m_Size > 0)
            std::fill_n(m_Data.get(), m_Size, value);
    }

    int GetSize() const { return m_Size; }
    int GetFrames() const { return GetChannels() > 0 ? m_Size / GetChannels() : 0; }
    T* GetData() { return m_Data.get(); }
    const T* GetData() const { return m_Data.get(); }
    T& operator[](int i) { return m_Data[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return m_Data[static_cast<std::size_t>(i)]; }

    // Copies min(size, source size) elements and the source's block count and marks; this
    // buffer's size, header and positions stay.
    void CopyFrom(const CQvBuffer& source) {
        const int n = std::min(m_Size, source.m_Size);
        if (n > 0)
            std::memcpy(m_Data.get(), source.m_Data.get(), static_cast<std::size_t>(n) * sizeof(T));
        m_BlockCount = source.m_BlockCount;
        m_StartMark = source.m_StartMark;
        m_EndMark = source.m_EndMark;
    }

    // Scans the first count elements (all for -1) from min 2147483647 and max -2147483647;
    // returns the count scanned.
    int GetMinMax(int& minimum, int& maximum,
                  int count = -1) const requires std::is_same_v<T, int> {
        if (count < 0 || count > m_Size)
            count = m_Size;
        minimum = 2147483647;
        maximum = -2147483647;
        for (int i = 0; i < count; ++i) {
            const int v = m_Data[static_cast<std::size_t>(i)];
            if (v < minimum)
                minimum = v;
            if (v > maximum)
                maximum = v;
        }
        return count;
    }

    // Scales the first count elements by peak / maximum of the whole buffer (truncated toward
    // zero). Only the maximum counts, not the magnitude of the minimum, so speech that swings
    // further below zero than above can scale beyond the 32-bit range: such samples are held at
    // the range's ends instead of overflowing. A buffer whose maximum is 0 or below is left as it
    // is: there is nothing to scale it by.
    void Normalize(int peak, int count = -1) requires std::is_same_v<T, int> {
        int minimum = 0;
        int maximum = 0;
        GetMinMax(minimum, maximum);
        if (maximum <= 0)
            return;
        if (count < 0 || count > m_Size)
            count = m_Size;
        const double factor = static_cast<double>(peak) / static_cast<double>(maximum);
        for (int i = 0; i < count; ++i) {
            int& v = m_Data[static_cast<std::size_t>(i)];
            const double scaled = static_cast<double>(v) * factor;
            if (scaled >= 2147483647.0)
                v = INT_MAX;
            else if (scaled <= -2147483648.0)
                v = INT_MIN;
            else
                v = static_cast<int>(scaled);
        }
    }

    double Mean(int count = -1) const requires std::is_same_v<T, int> {
        if (count < 0 || count > m_Size)
            count = m_Size;
        if (count <= 0)
            return 0.0;
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += m_Data[static_cast<std::size_t>(i)];
        return sum / count;
    }

private:
    int m_Size = 0;
    std::unique_ptr<T[]> m_Data;

public:
    int m_ReadPosition = 0;   // next element to read (the wave file reader's cursor)
    int m_FillCount = 0;      // set to 0 by Allocate and Clear, read by nothing
    int m_BlockCount = 0;     // valid 64-sample blocks of a recording
    int m_StartMark = 0;      // first valid element after trimming
    int m_EndMark = 0;        // last valid element after trimming
    int m_FramePosition = -1; // frame index of the first frame in its source; -1 when not set
    int m_Unused = 0;
    double m_Time = -1.0; // the frame position in seconds; -1 when not set
    double m_Time2 = -1.0;
    double m_Time3 = -1.0;
    int m_AllocatedLength = 0;
};
