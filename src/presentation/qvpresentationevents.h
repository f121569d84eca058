#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// What the presentation did and when, in order: the moments a run consists of, stamped on the
// steady clock and on the audio clock (blocks of 64 samples the exchange had processed), so a
// run can be followed to the block afterwards. Written by the presentation thread, read by any.
struct TQvPresentationEvent {
    enum EKind : int {
        State,             // value: the new state
        CountdownDigit,    // value: the digit drawn
        Trial,             // trial: the row now shown (MarkRow); value: the recording index
        SubjectDrawn,      // the stimulus is on the subject screen
        Beep,              // a marker beep was requested
        ExperimenterDrawn, // the stimulus is on the experimenter screen
        WindowOpened,      // the exchange window
        WindowClosed,
        Tone,        // value: buffers; frequency
        Cleared,     // both screens white again
        PrelayError, // value: the prelay
        Text,        // value: 0 introduction, 1 break, 2 completion
    };
    EKind kind = State;
    int trial = -1;
    int value = 0;
    double frequency = 0.0;
    std::int64_t steadyNs = 0;
    long long audioBlock = 0;
};

class CQvPresentationEvents {
public:
    void Add(const TQvPresentationEvent& event);
    std::vector<TQvPresentationEvent> Snapshot() const;
    void Clear();

private:
    mutable std::mutex m_Lock;
    std::vector<TQvPresentationEvent> m_Events;
};
