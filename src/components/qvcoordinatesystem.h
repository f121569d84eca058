#pragma once

// The mapping between plot units and pixels along one axis of a plot. A linear axis maps the
// range evenly; a logarithmic axis maps the logarithm of the range evenly and needs a positive
// range (values at or below zero are drawn at the low end).
class CQvCoordinateSystem {
public:
    enum TAxis { Linear = 0, Logarithmic = 1 };

    CQvCoordinateSystem() = default;
    // Plot units from..to onto pixels pixelFrom..pixelTo (pixelTo may be below pixelFrom, as
    // for a y axis that grows upwards).
    CQvCoordinateSystem(TAxis axis, double from, double to, double pixelFrom, double pixelTo);

    double ToPixel(double value) const;
    double ToValue(double pixel) const;
    double GetFrom() const { return m_From; }
    double GetTo() const { return m_To; }
    TAxis GetAxis() const { return m_Axis; }

private:
    double Transform(double value) const;
    double Inverse(double value) const;

    TAxis m_Axis = Linear;
    double m_From = 0.0;
    double m_To = 1.0;
    double m_PixelFrom = 0.0;
    double m_PixelTo = 1.0;
};
