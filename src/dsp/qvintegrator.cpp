/*
 * Builds the integrator with at least one channel, converts its first state to a saturated int and
 * resets it.
 */
#include "dsp/qvintegrator.h"

#include <algorithm>
#include <cmath>
#include <limits>

CQvIntegrator::CQvIntegrator() : CQvIntegrator(1, 0.5, 0.0) {}

CQvIntegrator::CQvIntegrator(int channels, double weight, double initialValue)
    : m_Channels(std::max(channels, 1)), m_Weight(weight) {
    m_State.Allocate(m_Channels);
    m_State.Fill(initialValue);
}

int CQvIntegrator::ProcessInt(int x) {
    Feed(x);
    const double y = m_State[0];
    // NaN gives 0.
    if (std::isnan(y))
        return 0;
    if (y >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (y <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(y);
}

void CQvIntegrator::Reset(double value) {
    m_State.Fill(value);
}
