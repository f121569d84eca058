/*
 * Tests CQvCoordinateSystem's value-to-pixel mapping in both directions on linear and logarithmic
 * axes, plus the fallback of a log axis whose range includes non-positive values.
 */
#include "components/qvcoordinatesystem.h"

#include <gtest/gtest.h>

namespace {
struct TCase {
    CQvCoordinateSystem::TAxis axis;
    double from, to, pixelFrom, pixelTo, value, pixel;
};

TEST(CoordinateSystem, MapsValuesToPixelsAndBack) {
    const TCase cases[] = {
        {CQvCoordinateSystem::Linear, 0.0, 1000.0, 50.0, 650.0, 0.0, 50.0},
        {CQvCoordinateSystem::Linear, 0.0, 1000.0, 50.0, 650.0, 500.0, 350.0},
        {CQvCoordinateSystem::Linear, 0.0, 1000.0, 50.0, 650.0, 1000.0, 650.0},
        // a y axis grows upwards: pixels run the other way
        {CQvCoordinateSystem::Linear, -1.0, 1.0, 200.0, 0.0, 0.5, 50.0},
        {CQvCoordinateSystem::Logarithmic, 10.0, 10000.0, 0.0, 300.0, 100.0, 100.0},
        {CQvCoordinateSystem::Logarithmic, 10.0, 10000.0, 0.0, 300.0, 1000.0, 200.0},
    };
    for (const TCase& c : cases) {
        const CQvCoordinateSystem axis(c.axis, c.from, c.to, c.pixelFrom, c.pixelTo);
        EXPECT_NEAR(axis.ToPixel(c.value), c.pixel, 1e-9) << c.value;
        // The back-mapping tolerance grows with the value, because log values up to 1000 lose more
        // absolute precision than small linear ones.
        EXPECT_NEAR(axis.ToValue(c.pixel), c.value, 1e-9 * std::max(1.0, c.value)) << c.pixel;
    }
}

TEST(CoordinateSystem, LogAxisOverANonPositiveRangeFallsBackToLinear) {
    const CQvCoordinateSystem axis(CQvCoordinateSystem::Logarithmic, -1.0, 1.0, 0.0, 100.0);
    EXPECT_EQ(axis.GetAxis(), CQvCoordinateSystem::Linear);
    // Linear over −1..1 onto 0..100 puts 0 exactly in the middle.
    EXPECT_DOUBLE_EQ(axis.ToPixel(0.0), 50.0);
}
} // namespace
