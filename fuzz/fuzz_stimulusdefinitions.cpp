// "StimulusDefinitions.xml" of an experiment folder, through the XML reader into definitions.
#include "experiment/qvstimulusdefinitionparser.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = CFuzzInput::Write("StimulusDefinitions.xml", data, size);
    CQvStimulusDefinitionParser parser(path);
    std::size_t named = 0;
    // Adding the size of every key and of its definition's m_Name reads each parsed string, so the
    // parse's results are used.
    for (const auto& [name, definition] : parser.GetDefinitions())
        named += name.size() + definition.m_Name.size();
    CFuzzInput::EndOfInput();
    // Returning -1 makes libFuzzer keep the input out of its corpus.
    return named == static_cast<std::size_t>(-1) ? -1 : 0;
}
