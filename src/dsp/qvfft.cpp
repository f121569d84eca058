/*
 * Builds the bit-reversal permutation and the first half of the unit-circle twiddles once for one
 * size, then transforms in place with iterative radix-2 butterflies.
 */
#include "dsp/qvfft.h"

#include <cassert>
#include <numbers>
#include <utility>

// A request of 300 becomes 512; 0 or 1 becomes 2.
CQvFft::CQvFft(std::size_t size) : m_Size(2) {
    while (m_Size < size)
        m_Size *= 2;
    int bits = 0;
    while ((std::size_t{1} << bits) < m_Size)
        ++bits;
    m_Reversed.resize(m_Size);
    for (std::size_t i = 0; i < m_Size; ++i) {
        // r mirrors i's low bits: with 8 points (3 bits), i = 1 (001) maps to 4 (100).
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b))
                r |= std::size_t{1} << (bits - 1 - b);
        m_Reversed[i] = r;
    }
    m_Twiddles.resize(m_Size / 2);
    for (std::size_t k = 0; k < m_Size / 2; ++k)
        m_Twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) /
                                            static_cast<double>(m_Size));
}

void CQvFft::Forward(std::vector<std::complex<double>>& data) const {
    assert(data.size() == m_Size);
    for (std::size_t i = 0; i < m_Size; ++i)
        if (i < m_Reversed[i])
            std::swap(data[i], data[m_Reversed[i]]);
    for (std::size_t half = 1; half < m_Size; half *= 2) {
        // A stage uses every step-th twiddle: with 8 points and half 2, step is 2, giving twiddles
        // 0 and 2.
        const std::size_t step = m_Size / (2 * half);
        for (std::size_t start = 0; start < m_Size; start += 2 * half)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> t = m_Twiddles[k * step] * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
    }
}
