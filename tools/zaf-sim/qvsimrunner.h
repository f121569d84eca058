#pragma once

#include <map>
#include <string>
#include <vector>

struct TQvSimOptions {
    std::string input;
    std::map<int, std::string> recordings; // index -> prepared sound
    int storeSize = 0;                     // 0: enough for the highest recording index
    std::string script;
    std::string output;
    std::string report;
    double gainDb = 0.0;
    int lowPass = 0;
    int thresholds[4] = {5, 4, 3, 2};
    bool experimenterChannel = false;
    double tailSeconds = 10.0; // after the input ends, at most this long for what still runs
    int bufferSize = 64;       // the driver's buffer, a multiple of 64 samples
    int sweepMinimum = -1;     // --sweep: the thresholds to compare, or -1
    int sweepMaximum = -1;
};

// The ranges the options must keep to.
struct TQvSimLimits {
    static constexpr int kMaxLowPass = 10;
    // The level is at most 32767.99 (16-bit units): a threshold above 327 can never be passed.
    static constexpr int kMaxThreshold = 327;
    static constexpr int kMaxStore = 256;
    static constexpr int kMaxBufferSize = 8192;
    static constexpr double kMaxTailSeconds = 3600.0;
    static constexpr int kMinRate = 4000;
    static constexpr int kMaxRate = 192000;
};

// Runs the speech exchange over a recorded microphone, as fast as it can, on the simulated driver
// stepped buffer by buffer, and writes the outputs and a report of what happened.
class CQvSimRunner {
public:
    // 0 on success; 2 for bad input (the message is in error).
    int Run(const TQvSimOptions& options, std::string& error);
    long long GetBuffersRun() const { return m_Buffers; }
    // What the run could do but the user may not have meant, one line each.
    const std::vector<std::string>& GetWarnings() const { return m_Warnings; }
    // A few lines on what happened, and the sweep's table when one was asked for.
    const std::string& GetSummary() const { return m_Summary; }
    const std::string& GetSweepTable() const { return m_SweepTable; }

private:
    long long m_Buffers = 0;
    std::vector<std::string> m_Warnings;
    std::string m_Summary;
    std::string m_SweepTable;
};

// The low-pass weight that a low-pass index selects (0 to 10; anything else gives 0).
double LowPassWeight(int index);
