#pragma once

#include "dsp/qvintegrator.h"

#include <string>
#include <vector>

// Where the sound trigger would first fire after each arm, for a range of thresholds, from one
// run: it follows the trigger's level block by block (the positive peak of each 64-sample block
// of the amplified channel A, through the same smoother, in 16-bit units) and compares it with
// every threshold afterwards.
class CQvSimSweep {
public:
    struct TArm {
        long long block = 0; // the first block the arm can fire in
        int line = 0;        // its script line; 0 for the arm a script without one gets
    };

    // Feeds the samples of whole 64-sample blocks, in order.
    void Feed(const int* samples, std::size_t count);
    long long GetBlocks() const { return static_cast<long long>(m_Levels.size()); }

    // The block in which the level first lies above threshold x 100, from the arm's block up to
    // (not including) the next arm's; -1 when it does not.
    long long FirstFire(const std::vector<TArm>& arms, std::size_t arm, int threshold) const;

    // The table, one line per threshold from minimum to maximum, one column per arm (ms).
    std::string Table(const std::vector<TArm>& arms, int minimum, int maximum, int rate) const;

private:
    CQvIntegrator m_Smoother{1, 0.0, 0.0};
    std::vector<double> m_Levels;
};
