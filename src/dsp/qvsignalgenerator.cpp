/*
 * Computes each sample from its index, so the tone depends only on n and the current parameters,
 * not on earlier samples.
 */
#include "dsp/qvsignalgenerator.h"

#include <cmath>
#include <limits>
#include <numbers>

CQvSignalGenerator::CQvSignalGenerator(int kind, int sampleRate, int bits, double frequency,
                                       double phase, double amplitude)
    : m_Type(kind), m_SampleRate(sampleRate), m_Bits(bits), m_Frequency(frequency), m_Phase(phase),
      m_Amplitude(amplitude) {}

void CQvSignalGenerator::Next(double& sample) {
    sample = 0.0;
    if (m_Type == kSineByFormula && m_SampleRate > 0 && m_Bits >= 2 && m_Bits <= 32) {
        constexpr double pi = std::numbers::pi;
        // For 24 bits this is 8388607; for 8 bits, 127.
        const double scale = std::ldexp(1.0, m_Bits - 1) - 1.0; // 32767 for 16 bits
        // The degree phase becomes radians: 90 degrees adds pi / 2, so the first sample is the
        // peak.
        const double v = std::sin(2.0 * pi * m_Frequency * m_SampleIndex / m_SampleRate +
                                  (2.0 * pi / 360.0) * m_Phase);
        sample = m_Amplitude * v * scale;
    }
    // n wraps after 2^31 samples (13.5 hours at 44.1 kHz) instead of overflowing.
    m_SampleIndex = m_SampleIndex == std::numeric_limits<int>::max() ? 0 : m_SampleIndex + 1;
}

void CQvSignalGenerator::NextInt(int& sample) {
    double value = 0.0;
    Next(value);
    // The negated comparison also catches NaN, which is false for every comparison and maps to 0,
    // while values at or below the int minimum become INT_MIN; only finite in-range values are
    // truncated.
    if (!(value > -2147483648.0))
        sample = value < 0.0 ? std::numeric_limits<int>::min() : 0;
    else if (value >= 2147483647.0)
        sample = std::numeric_limits<int>::max();
    else
        sample = static_cast<int>(value);
}
