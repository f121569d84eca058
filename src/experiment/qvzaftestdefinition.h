#pragma once

#include "experiment/qvstimulusdefinitionparser.h"
#include "experiment/qvstimulusrow.h"

#include <memory>
#include <string>
#include <vector>

class CQvDirect2D;

// The experiment as the program runs it: the trial rows of "Experiment.txt", each pointing to its
// definition in "StimulusDefinitions.xml". Building it also loads every stimulus picture onto the
// experimenter screen and, when there is one, the subject screen, and takes the ".wav" file beside
// a picture as that stimulus's sound. Every problem is a red line in the info window; the
// construction always completes with what could be read.
//
// Names from the files may use "\" as folder separator, and "Multimedia" and the file names are
// found whatever their letter case on disk.
class CQvZafTestDefinition {
public:
    // folder: the experiment folder (a missing final "/" is added). subjectScreen may be null
    // (one monitor).
    CQvZafTestDefinition(const std::string& folder, CQvDirect2D* experimenterScreen,
                         CQvDirect2D* subjectScreen);
    CQvZafTestDefinition(const CQvZafTestDefinition&) = delete;
    CQvZafTestDefinition& operator=(const CQvZafTestDefinition&) = delete;

    // Reads the trial list; false when the file cannot be opened. A line ends at CR LF or at a
    // lone LF; a last line without a line end is read too.
    bool ReadTrialList(const std::string& fileName);

    int GetRowCount() const { return m_RowCount; }
    // index 0 .. GetRowCount() - 1; any other index is a debug assertion and gives an empty row.
    CQvStimulusRow& GetRow(int index);
    const CQvStimulusRow& GetRow(int index) const;

    // One line per row, for the test manager to show in the info window.
    std::string GetListing() const;

    // True when "Experiment.txt" was read.
    bool IsTrialListRead() const { return m_bTrialListRead; }
    const std::string& GetFolder() const { return m_Folder; }
    const CQvStimulusDefinitionParser& GetDefinitions() const { return *m_pDefinitions; }
    // Where the sound of a definition is on disk: its full path as found beside the picture, or
    // its "Sound" name under "Multimedia". Empty when the definition has no sound.
    std::string GetSoundPath(const CStimulusDefinition& definition) const;
    // folder + "Multimedia/" + name, with "\" as separator and letter case resolved on disk.
    std::string GetMultimediaPath(const std::string& name) const;

private:
    void MyLoadPictures(CQvDirect2D* experimenterScreen, CQvDirect2D* subjectScreen);

    std::vector<CQvStimulusRow> m_Rows;
    int m_RowCount = 0;
    std::unique_ptr<CQvStimulusDefinitionParser> m_pDefinitions;
    std::string m_Folder;
    bool m_bTrialListRead = false;
    CQvStimulusRow m_NoRow;
};
