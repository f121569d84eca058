#pragma once

#include <string>
#include <vector>

// One line of a zaf-sim control script: "AT EVENT [ARGS]", AT a buffer number ("12") or a time
// ("250ms", "2.5s", rounded down to its buffer); "#" starts a comment.
struct TQvSimEvent {
    enum EKind {
        Arm,
        Manual,
        WindowOpen,
        WindowClose,
        RecordOn,
        RecordOff,
        Select,
        Playback,
        Tone,
        Tone200,
        Tone800,
        Beep,
        Threshold,
        LogStart,
        LogStop,
    };
    long long buffer = 0;
    EKind kind = Arm;
    int number = 0;       // select: index; tone, beep: buffers; threshold: 1 to 4
    double frequency = 0; // tone
    std::string file;     // log-start
    int line = 0;         // where it stands in the script
};

class CQvSimScript {
public:
    // The longest run a script can reach into, so that no time overflows in the arithmetic.
    static constexpr long long kMaxSeconds = 24 * 3600;

    // Reads and checks the whole script; false with a message naming the file and line.
    bool Load(const std::string& path, int sampleRate, int bufferSize, int storeSize,
              std::string& error);
    bool Parse(const std::string& text, const std::string& name, int sampleRate, int bufferSize,
               int storeSize, std::string& error);
    // In buffer order; events of one buffer in file order.
    const std::vector<TQvSimEvent>& GetEvents() const { return m_Events; }

    static const char* EventName(TQvSimEvent::EKind kind);

private:
    std::vector<TQvSimEvent> m_Events;
};
