#pragma once

#include "audiodata/qvbuffer.h"

// A leaky integrator: y := w * y + (1 - w) * x. With w = 0 it passes its input unchanged; with
// w close to 1 it follows a step with a time constant of about 1 / (1 - w) samples. It keeps one
// value per channel; the program uses the first. Used by one thread at a time; feeding it
// neither allocates nor locks.
class CQvIntegrator {
public:
    CQvIntegrator();
    CQvIntegrator(int channels, double weight, double initialValue);
    virtual ~CQvIntegrator() = default;

    // Inline: it runs once per sample on the driver's thread and in the trimming.
    void Feed(double x) {
        double& y = m_State[0];
        y = m_Weight * y + (1.0 - m_Weight) * x;
    }
    void GetValue(double& value) const { value = m_State[0]; }
    // Feed, then y truncated toward zero (saturated to the 32-bit range).
    int ProcessInt(int x);
    void SetWeight(double weight) { m_Weight = weight; }
    double GetWeight() const { return m_Weight; }
    // Sets every channel's state, for a caller whose result must not depend on what was fed
    // before (the trimming of a recording).
    void Reset(double value);
    int GetChannels() const { return m_Channels; }

private:
    int m_Channels;
    double m_Weight;
    CQvBuffer<double> m_State;
};
