#pragma once

// A sample-by-sample sine generator for guide tones, playback markers and beeps. Used by one
// thread at a time; computing a sample neither allocates nor locks, so it may run on the sound
// driver's callback.
class CQvSignalGenerator {
public:
    // The one waveform kind: a sine computed by formula.
    static constexpr int kSineByFormula = 2;

    // The rate is a plain int: a 16-bit argument would turn 96000 Hz into 30464 Hz.
    CQvSignalGenerator(int kind, int sampleRate, int bits, double frequency, double phase,
                       double amplitude);

    // Changes f only: n keeps counting, so the tone goes on at the phase the new frequency
    // would have reached at sample n.
    void SetFrequency(double frequency) { m_Frequency = frequency; }
    // Start phase in degrees.
    void SetPhase(double phase) { m_Phase = phase; }

    // sin(2 pi f n / fs + 2 pi / 360 * phase) * amplitude * (2^(bits-1) - 1), then n += 1.
    // A kind other than the sine, or a rate of 0 or below, gives 0 (and n still counts).
    void Next(double& sample);
    // Next, truncated toward zero.
    void NextInt(int& sample);

    int GetSampleIndex() const { return m_SampleIndex; }
    double GetFrequency() const { return m_Frequency; }
    int GetSampleRate() const { return m_SampleRate; }

private:
    int m_Type;
    int m_SampleIndex = 0;
    int m_SampleRate;
    int m_Bits;
    double m_Frequency;
    double m_Phase;
    double m_Amplitude;
};
