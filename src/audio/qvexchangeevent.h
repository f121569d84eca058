#pragma once

// What the speech exchange did in a buffer, reported from the driver's thread through a lock-free
// ring so that displays, tools and tests can follow a run to the buffer.
struct TQvExchangeEvent {
    enum EKind : int {
        Trigger,       // value: the level that crossed the threshold (16-bit units); -1: manual
        ExchangeStart, // index: the recording; value: its block count
        FadeStart,     // the fade back to the microphone begins
        ExchangeEnd,
        CaptureStart, // index: the recording
        CaptureEnd,   // value: the block count captured
        PlaybackStart,
        PlaybackEnd,
        RequestIgnored, // index: a recording index outside the store
        OnsetBeep,      // index: the trial whose onset the beep marks
        VoiceOnset,     // value: the level that rose above the active threshold (armed or not)
        WindowOpen,     // the manual-trigger window opened
        WindowClose,
        WaveLogStart, // the first frames of a newly opened wave log (waveLog: its id)
        PilotVoice,   // index: the trial; sample: the first sample of the simulated response
        // The first block after the stream (re)started. index: the rate it runs at now; value:
        // how long it was stopped, in ms of the steady clock (-1: it never ran before).
        StreamStart,
    };
    long long buffer = 0; // buffers processed before this one
    // The sample clock at the first sample of the block (PilotVoice: of the response itself).
    long long sample = 0;
    EKind kind = Trigger;
    int index = -1;
    double value = 0.0;
    // Stamps given on the driver's thread, so a reader never has to guess what an event belongs
    // to: the count of trial onsets the stream had made when it happened (the event belongs to
    // the trial of that onset; 0: before the first), and for WaveLogStart the log's own id.
    long long onsetSerial = 0;
    int waveLog = 0;
};
