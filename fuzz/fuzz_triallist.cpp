// "Experiment.txt", the trial list, read as the program loads an experiment folder: with the
// definitions of the Stroop demo beside it, so names resolve and rows link to stimuli.
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"
#include "fuzzinput.h"

#include <fstream>

namespace {
constexpr const char* kDefinitions =
    "<StimulusList>\n"
    "  <Stimulus Name=\"Red\"><Color>255 0 0</Color><Sound>red.wav</Sound></Stimulus>\n"
    "  <Stimulus Name=\"Blue\"><Color>0 0 255</Color><Picture>blue.png</Picture></Stimulus>\n"
    "  <Stimulus Name=\"W\"><Color>0 0 0</Color></Stimulus>\n"
    "</StimulusList>\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        std::ofstream(CFuzzInput::Folder() + "StimulusDefinitions.xml") << kDefinitions;
        return true;
    }();
    (void)once;
    CFuzzInput::Write("Experiment.txt", data, size);
    CQvZafTestDefinition trials(CFuzzInput::Folder(), nullptr, nullptr);
    std::size_t seen = trials.GetListing().size();
    for (int i = 0; i < trials.GetRowCount(); ++i) {
        const CQvStimulusRow& row = trials.GetRow(i);
        seen += row.m_Text.size() + row.m_RecordingName.size();
        if (row.m_pStimulus)
            seen += trials.GetSoundPath(*row.m_pStimulus).size();
    }
    CFuzzInput::EndOfInput();
    return seen == static_cast<std::size_t>(-1) ? -1 : 0;
}
