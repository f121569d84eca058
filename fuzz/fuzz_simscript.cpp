// A zaf-sim control script, checked against a run of 44.1 kHz, 64-sample buffers and 8
// recordings, and at a rate and buffer size where the time arithmetic is tightest.
#include "fuzzinput.h"
#include "qvsimscript.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t seen = 0;
    for (const auto& [rate, buffer] : {std::pair{44100, 64}, std::pair{192000, 1}}) {
        CQvSimScript script;
        std::string error;
        if (script.Parse(text, "fuzz.txt", rate, buffer, 8, error))
            for (const TQvSimEvent& event : script.GetEvents())
                seen += static_cast<std::size_t>(event.buffer) + event.file.size() +
                        std::string(CQvSimScript::EventName(event.kind)).size();
        else
            seen += error.size();
    }
    CFuzzInput::EndOfInput();
    return seen == static_cast<std::size_t>(-1) ? -1 : 0;
}
