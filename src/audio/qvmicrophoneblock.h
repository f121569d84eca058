#pragma once

// One block of the microphone (channel A after the gain) with its place on the sample clock,
// handed from the driver's thread to a reader that must know where every sample stands even
// when blocks are lost on the way.
struct TQvMicrophoneBlock {
    static constexpr int kSamples = 64;
    long long sample = 0; // the sample clock at data[0]
    int count = 0;
    int data[kSamples] = {};
};
