#include "dsp/qvsignalgenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
double SineSample(double frequency, int n, int rate, double phaseDegrees = 0.0) {
    constexpr double pi = std::numbers::pi;
    return std::sin(2.0 * pi * frequency * n / rate + 2.0 * pi / 360.0 * phaseDegrees) * 32767.0;
}
} // namespace

// The guide tone: kind 2, 44100 Hz, 16-bit scale, 440 Hz, phase 0, amplitude 1.
TEST(CQvSignalGenerator, GuideToneSamples) {
    CQvSignalGenerator tone(2, 44100, 16, 440.0, 0.0, 1.0);
    double samples[26] = {};
    for (double& s : samples)
        tone.Next(s);
    EXPECT_EQ(samples[0], 0.0);
    EXPECT_NEAR(samples[1], 2052.8, 0.05);
    EXPECT_NEAR(samples[25], 32766.8, 0.05);
    EXPECT_EQ(tone.GetSampleIndex(), 26);

    CQvSignalGenerator again(2, 44100, 16, 440.0, 0.0, 1.0);
    int values[26] = {};
    for (int& v : values)
        again.NextInt(v);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 2052); // truncated toward zero
    EXPECT_EQ(values[25], 32766);
}

// A change of frequency keeps n: the tone goes on where the new frequency would be at n.
TEST(CQvSignalGenerator, FrequencyChangeKeepsTheSampleIndex) {
    CQvSignalGenerator tone(2, 44100, 16, 440.0, 0.0, 1.0);
    double s = 0.0;
    for (int i = 0; i < 100; ++i)
        tone.Next(s);
    tone.SetFrequency(220.0);
    tone.Next(s);
    EXPECT_DOUBLE_EQ(s, SineSample(220.0, 100, 44100));
    tone.Next(s);
    EXPECT_DOUBLE_EQ(s, SineSample(220.0, 101, 44100));
}

TEST(CQvSignalGenerator, PhaseAmplitudeRateAndOtherKinds) {
    struct Case {
        int kind;
        int rate;
        double phase;
        double amplitude;
        double expectedFirst;
    };
    const Case cases[] = {
        {2, 44100, 90.0, 1.0, 32767.0},   // a cosine start
        {2, 44100, 90.0, 0.5, 16383.5},   // amplitude before the scale
        {2, 96000, -90.0, 1.0, -32767.0}, // rates above 65535 are kept
        {1, 44100, 90.0, 1.0, 0.0},       // no other kind is defined: silence
        {2, 0, 90.0, 1.0, 0.0},           // no rate: silence, not a division by zero
    };
    for (const Case& c : cases) {
        CQvSignalGenerator tone(c.kind, c.rate, 16, 1000.0, c.phase, c.amplitude);
        double s = -1.0;
        tone.Next(s);
        EXPECT_NEAR(s, c.expectedFirst, 1e-9) << c.kind << " " << c.rate << " " << c.phase;
        EXPECT_EQ(tone.GetSampleRate(), c.rate);
    }
    CQvSignalGenerator fast(2, 96000, 16, 1000.0, 0.0, 1.0);
    double s = 0.0;
    for (int i = 0; i < 25; ++i)
        fast.Next(s);
    EXPECT_DOUBLE_EQ(s, SineSample(1000.0, 24, 96000));
}
