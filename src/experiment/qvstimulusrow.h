#pragma once

#include <string>

class CStimulusDefinition;

// One trial of the trial list: one line of "Experiment.txt".
//   recording name  stimulus name  text  flags  [comment]
class CQvStimulusRow {
public:
    // The definition the row names; null when "StimulusDefinitions.xml" does not define it.
    CStimulusDefinition* m_pStimulus = nullptr;
    // Third column: what a word stimulus shows.
    std::string m_Text;
    // First column: rows with the same name share one recording; "-" means none.
    std::string m_RecordingName;
    // The flags column contains "B" (a break follows this trial), "R", "P" (prelay).
    bool m_bFlagB = false;
    bool m_bFlagR = false;
    bool m_bFlagP = false;
    // The flags column as the line gives it, letters in their order ("" for "-").
    std::string m_Flags;
    // With flag P: the number after the first flag letter, in ms.
    int m_PrelayTime = 0;
    // Position in the list, from 0.
    int m_Index = -1;
    // The rest of the line after the fourth column, separators included.
    std::string m_Comment;
    // Assigned by the test manager; -1 until then.
    int m_RecordingId = -1;

    // A row names a recording unless its first column is "-" or empty (an empty line): a row
    // without a name has nothing to record, play or exchange.
    bool HasRecording() const { return !m_RecordingName.empty() && m_RecordingName != "-"; }
};
