#pragma once

#include <climits>
#include <cmath>

// The nearest integer with halves away from zero, as every conversion of samples to integers
// rounds, held inside the 32-bit range (NaN gives 0) so that no overflow turns a loud sample into
// its opposite.
inline int QvRoundToInt(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = value < 0.0 ? value - 0.5 : value + 0.5;
    if (rounded >= 2147483647.0)
        return INT_MAX;
    if (rounded <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(rounded);
}
