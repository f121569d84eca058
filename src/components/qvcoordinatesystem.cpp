#include "components/qvcoordinatesystem.h"

#include <cmath>

namespace {
// Below this a logarithmic axis clamps, so a zero or negative value lands at the low end instead
// of producing an infinity that would poison the painter's coordinates.
constexpr double kLogFloor = 1e-300;
} // namespace

CQvCoordinateSystem::CQvCoordinateSystem(TAxis axis, double from, double to, double pixelFrom,
                                         double pixelTo)
    : m_Axis(axis), m_From(from), m_To(to), m_PixelFrom(pixelFrom), m_PixelTo(pixelTo) {
    if (m_Axis == Logarithmic && (m_From <= 0.0 || m_To <= 0.0))
        m_Axis = Linear; // a log axis over a range that is not positive cannot be drawn
}

double CQvCoordinateSystem::Transform(double value) const {
    if (m_Axis == Logarithmic)
        return std::log10(value > kLogFloor ? value : kLogFloor);
    return value;
}

double CQvCoordinateSystem::Inverse(double value) const {
    if (m_Axis == Logarithmic)
        return std::pow(10.0, value);
    return value;
}

double CQvCoordinateSystem::ToPixel(double value) const {
    const double a = Transform(m_From);
    const double b = Transform(m_To);
    if (b == a)
        return m_PixelFrom;
    return m_PixelFrom + (Transform(value) - a) / (b - a) * (m_PixelTo - m_PixelFrom);
}

double CQvCoordinateSystem::ToValue(double pixel) const {
    if (m_PixelTo == m_PixelFrom)
        return m_From;
    const double a = Transform(m_From);
    const double b = Transform(m_To);
    return Inverse(a + (pixel - m_PixelFrom) / (m_PixelTo - m_PixelFrom) * (b - a));
}
