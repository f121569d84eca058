#include "audio/qvcrossfade.h"

#include "audiodata/qvrounding.h"

#include <cmath>
#include <numbers>

int CQvCrossfade::Mix(const int* first, const int* second, int* destination) {
    if (m_Remaining < 0)
        return m_Remaining;
    if (m_Length == 0) {
        // A fade of no length is over before it starts.
        m_Remaining = -m_BlockSize;
        return m_Remaining;
    }
    // A one-sample fade has no slope: it is the first source at once.
    const double span = m_Length > 1 ? static_cast<double>(m_Length - 1) : 1.0;
    const int offset = m_Length - m_Remaining;
    for (int i = 0; i < m_BlockSize; ++i) {
        const double theta = (std::numbers::pi / 2.0) * static_cast<double>(i + offset) / span;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        const double mixed =
            s * s * static_cast<double>(first[i]) + c * c * static_cast<double>(second[i]);
        destination[i] = QvRoundToInt(mixed);
    }
    m_Remaining -= m_BlockSize;
    return m_Remaining;
}
