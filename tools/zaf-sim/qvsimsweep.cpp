/*
 * Stores one smoothed trigger level per whole block as samples are fed. From those levels it
 * finds, for each arm and threshold, the first block whose level is above the threshold, and
 * formats the results as a table in milliseconds. FirstFire and Table read only the levels stored
 * so far, so they belong after the whole run has been fed.
 */
#include "qvsimsweep.h"

#include "audio/qvzafasio.h"

#include <algorithm>
#include <cstdio>

void CQvSimSweep::Feed(const int* samples, std::size_t count) {
    constexpr std::size_t kBlock = CQvZafAsio::kBlockSize;
    // Only whole blocks are taken; a remainder of count % kBlockSize samples at the end is
    // dropped, not carried into the next call.
    for (std::size_t start = 0; start + kBlock <= count; start += kBlock) {
        // As the trigger measures it: the block's largest sample, negative as it may be.
        int maximum = samples[start];
        for (std::size_t i = start + 1; i < start + kBlock; ++i)
            maximum = std::max(maximum, samples[i]);
        m_Smoother.Feed(static_cast<double>(maximum));
        double smoothed = 0.0;
        m_Smoother.GetValue(smoothed);
        // One level per block, so a block index is also an index into m_Levels.
        m_Levels.push_back(smoothed / CQvZafAsio::kLevelDivisor);
    }
}

long long CQvSimSweep::FirstFire(const std::vector<TArm>& arms, std::size_t arm,
                                 int threshold) const {
    // The search window ends at the next arm's block, or at the last stored block. If the next arm
    // comes no later than this one, the window is empty and the result is -1.
    const long long end =
        arm + 1 < arms.size() ? std::min(arms[arm + 1].block, GetBlocks()) : GetBlocks();
    const double above = static_cast<double>(threshold) * CQvZafAsio::kThresholdUnit;
    // A negative arm block is clamped to 0. The comparison is strictly above, so a level exactly
    // equal to threshold * kThresholdUnit does not fire.
    for (long long block = std::max(arms[arm].block, 0LL); block < end; ++block)
        if (m_Levels[static_cast<std::size_t>(block)] > above)
            return block;
    return -1;
}

std::string CQvSimSweep::Table(const std::vector<TArm>& arms, int minimum, int maximum,
                               int rate) const {
    // Block to milliseconds: with 64-sample blocks at 48000 Hz, block 750 is 750 * 64 * 1000 /
    // 48000 = 1000 ms.
    const auto ms = [rate](long long block) {
        return static_cast<double>(block) * CQvZafAsio::kBlockSize * 1000.0 / rate;
    };
    char text[160];
    std::string table = "# sweep: where the sound trigger first fires after each arm, in ms "
                        "(- : not before the next arm or the end)\n";
    for (std::size_t a = 0; a < arms.size(); ++a) {
        if (arms[a].line > 0)
            std::snprintf(text, sizeof text, "# arm %zu: script line %d, %.2f ms\n", a + 1,
                          arms[a].line, ms(arms[a].block));
        else
            std::snprintf(text, sizeof text, "# arm %zu: at the start (the script arms nothing)\n",
                          a + 1);
        table += text;
    }
    // "threshold" is nine characters wide, matching the %9d row labels; each arm column is a space
    // plus ten characters.
    table += "threshold";
    for (std::size_t a = 0; a < arms.size(); ++a) {
        std::snprintf(text, sizeof text, " %10s", ("arm" + std::to_string(a + 1)).c_str());
        table += text;
    }
    table += "\n";
    // When minimum exceeds maximum the table holds only its header lines.
    for (int threshold = minimum; threshold <= maximum; ++threshold) {
        std::snprintf(text, sizeof text, "%9d", threshold);
        table += text;
        for (std::size_t a = 0; a < arms.size(); ++a) {
            const long long block = FirstFire(arms, a, threshold);
            if (block < 0)
                std::snprintf(text, sizeof text, " %10s", "-");
            else
                std::snprintf(text, sizeof text, " %10.2f", ms(block));
            table += text;
        }
        table += "\n";
    }
    return table;
}
