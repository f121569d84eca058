#pragma once

// What the speech exchange did in a buffer, reported from the driver's thread through a lock-free
// ring so that displays, tools and tests can follow a run to the buffer.
struct TQvExchangeEvent {
    enum EKind : int {
        Trigger,       // value: the level that crossed the threshold (16-bit units)
        ExchangeStart, // index: the recording; value: its block count
        FadeStart,     // the fade back to the microphone begins
        ExchangeEnd,
        CaptureStart, // index: the recording
        CaptureEnd,   // value: the block count captured
        PlaybackStart,
        PlaybackEnd,
        RequestIgnored, // index: a recording index outside the store
    };
    long long buffer = 0; // buffers processed before this one
    EKind kind = Trigger;
    int index = -1;
    double value = 0.0;
};
