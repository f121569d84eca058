#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// An in-place radix-2 complex FFT of one fixed size (a power of two). The twiddles and the
// bit-reversal table are made once in the constructor, so transforming a frame allocates nothing;
// the short-time spectra of the speech-onset finder run thousands of them per trial.
class CQvFft {
public:
    // size is rounded up to a power of two (at least 2).
    explicit CQvFft(std::size_t size);

    std::size_t GetSize() const { return m_Size; }
    // Forward transform, no scaling: X[k] = sum x[n] e^(-2 pi i k n / N). data.size() must be
    // GetSize().
    void Forward(std::vector<std::complex<double>>& data) const;

private:
    std::size_t m_Size;
    std::vector<std::size_t> m_Reversed;
    std::vector<std::complex<double>> m_Twiddles;
};
