#pragma once

#include "audiodata/qvwaveformat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

// A circular store of samples. The program reads from it; Write exists for the code that fills it.
template <typename T>
class CQvRingBuffer : public CQvWaveFormat {
public:
    explicit CQvRingBuffer(int capacity = 0) { Allocate(capacity); }

    void Allocate(int capacity) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Capacity = std::max(capacity, 0);
        m_Data =
            m_Capacity > 0 ? std::make_unique<T[]>(static_cast<std::size_t>(m_Capacity)) : nullptr;
        m_ReadIndex = 0;
        m_WriteIndex = 0;
        m_TotalRead = 0;
        m_TotalWritten = 0;
    }

    // Copies count values from the read index (wrapping at the capacity) into destination (null
    // copies nothing), then advances by advance (count when -1). Asks for at most the capacity.
    bool Read(T* destination, int count, int advance = -1) {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Capacity <= 0)
            return true;
        count = std::clamp(count, 0, m_Capacity);
        if (destination && count > 0) {
            const int first = std::min(count, m_Capacity - m_ReadIndex);
            std::memcpy(destination, m_Data.get() + m_ReadIndex,
                        static_cast<std::size_t>(first) * sizeof(T));
            if (count > first)
                std::memcpy(destination + first, m_Data.get(),
                            static_cast<std::size_t>(count - first) * sizeof(T));
        }
        const int step = advance < 0 ? count : advance;
        m_ReadIndex = (m_ReadIndex + step) % m_Capacity;
        m_TotalRead += step;
        return true;
    }

    void Write(const T* source, int count) {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (int i = 0; i < count && m_Capacity > 0; ++i) {
            m_Data[static_cast<std::size_t>(m_WriteIndex)] = source[i];
            m_WriteIndex = (m_WriteIndex + 1) % m_Capacity;
        }
        m_TotalWritten += count;
    }

    int GetCount() const {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_TotalWritten - m_TotalRead;
    }
    int GetCapacity() const { return m_Capacity; }
    int GetReadIndex() const { return m_ReadIndex; }

private:
    std::unique_ptr<T[]> m_Data;
    int m_ReadIndex = 0;
    int m_WriteIndex = 0;
    int m_Capacity = 0;
    int m_TotalRead = 0;
    int m_TotalWritten = 0;
    mutable std::mutex m_Lock;
};
