#pragma once

#include <string>
#include <vector>

struct TQvLatencyRunOptions {
    std::string driverText; // "" = the program's own choice (setting "Audio"/"DriverName")
    double seconds = 3.0;
    // Connect the first output to the first input inside the sound server (JACK or PipeWire).
    bool loopback = false;
};

// What one run of the latency module saw: input 1 sample after sample from the moment pulses
// began, where each pulse went out, and what the driver reports.
struct TQvLatencyRunResult {
    std::string error; // not empty: the run could not be made
    std::string driverName;
    int rate = 0;
    int bufferSize = 0;
    long inputLatency = 0;
    long outputLatency = 0;
    std::vector<int> input;
    std::vector<long> pulseStarts;
    long long overflows = 0; // buffers that did not fit the recording (none expected)
    // What the program's latency oscilloscope showed at the end of the same run.
    std::string shownRoundTrip;

    // With --loopback: the ports connected and the server that connects them.
    std::string loopbackFrom;
    std::string loopbackTo;
    std::string loopbackServer;
};

// Runs the latency measurement module on the driver the program would use (or the one named):
// pulses on for the given time, every buffer of input 1 kept.
class CQvLatencyRun {
public:
    static TQvLatencyRunResult Run(const TQvLatencyRunOptions& options);
};
