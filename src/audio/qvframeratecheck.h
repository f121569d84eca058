#pragma once

#include <optional>

// Measures the frames a stream really delivers per second of the steady clock during its first
// seconds and compares them with the rate its driver claims. Everything in the session log and
// the wave files' headers is converted at the claimed rate: a device that runs at another rate
// (a card at 48000 Hz that says 44100, an ALSA plugin with no clock of its own) would put every
// time and every file off without a sound to tell.
//
// Not thread-safe: one thread arms, cancels and polls it (the host's supervisor, under its lock).
// The frame count it is given comes from the driver's thread through an atomic.
class CQvFrameRateCheck {
public:
    // How long it measures, from the first frames that arrive. One buffer more or less at either
    // end, or a burst of buffers from a device with a large period (1024 frames), is under 0.6 %
    // of four seconds at 44100 Hz, well inside the tolerance.
    static constexpr double kSeconds = 4.0;
    // The measured rate may differ this much from the claimed one (a fraction). Crystals differ by
    // hundredths of a percent; the mistakes that matter differ by far more (44100 against 48000
    // is 8.8 %, an unclocked device by orders of magnitude).
    static constexpr double kTolerance = 0.02;

    struct TResult {
        double claimedRate = 0.0;
        double measuredRate = 0.0; // frames per second
        double seconds = 0.0;      // over how long
        bool mismatch = false;     // off by more than the tolerance
        // Frames per second the driver counted as lost in dropouts while it measured. Too few
        // frames that the dropouts make up for are lost buffers (a loaded machine, a starved
        // graph), not a clock at another rate: those are no mismatch, and are reported as
        // dropouts on their own.
        double lostRate = 0.0;
    };

    // A stream (re)starts at this claimed rate; frames is the count delivered so far.
    void Arm(double claimedRate, long long frames);
    // The stream stopped before the measurement ended: nothing is reported.
    void Cancel() { m_Armed = false; }
    bool IsArmed() const { return m_Armed; }
    // One look at the count at steady-clock time nowNs: the result once the measurement is over
    // (then it is disarmed), nothing before.
    // lostFrames: the frames the device's clock ran on without the driver so far (any origin).
    std::optional<TResult> Poll(long long nowNs, long long frames, long long lostFrames = 0);

private:
    bool m_Armed = false;
    double m_ClaimedRate = 0.0;
    long long m_ArmedFrames = 0;
    long long m_StartNs = -1; // when the first frames were seen; -1 before
    long long m_StartFrames = 0;
    long long m_StartLost = 0;
};
