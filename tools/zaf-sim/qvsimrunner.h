#pragma once

#include <map>
#include <string>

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
};

// Runs the speech exchange over a recorded microphone, as fast as it can, on the simulated driver
// stepped buffer by buffer, and writes the outputs and a report of what happened.
class CQvSimRunner {
public:
    // 0 on success; 2 for bad input (the message is in error).
    int Run(const TQvSimOptions& options, std::string& error);
    long long GetBuffersRun() const { return m_Buffers; }

private:
    long long m_Buffers = 0;
};

// The low-pass weight that a low-pass index selects (0 to 10; anything else gives 0).
double LowPassWeight(int index);
