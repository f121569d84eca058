#pragma once

#include "experiment/cstimulusdefinition.h"
#include "experiment/qvxmlparserbase.h"
#include "experiment/tparserstackelement.h"

#include <map>
#include <string>
#include <vector>

// Reads "StimulusDefinitions.xml" into a map from stimulus name to definition:
//
//   <StimulusList>
//     <Stimulus Name="Red"><Color>255 0 0</Color><Picture>red.png</Picture>
//       <Sound>red.wav</Sound></Stimulus>
//   </StimulusList>
//
// Other elements inside a "Stimulus" are read past. The file is read and parsed by the
// constructor; the trial list keeps pointers into the map, which never changes afterwards.
//
// Whatever the parse reads past or cannot make sense of is a red info line with the file's line
// number: an end tag that does not match its element (the structure is broken, so stimuli may be
// read wrong), an element that is never closed, an unknown element, a colour with fewer than
// three numbers, a name defined twice. The definitions are read as before all the same.
class CQvStimulusDefinitionParser : public CQvXmlParserBase {
public:
    using TDefinitions = std::map<std::string, CStimulusDefinition>;

    explicit CQvStimulusDefinitionParser(const std::string& fileName);
    CQvStimulusDefinitionParser(const CQvStimulusDefinitionParser&) = delete;
    CQvStimulusDefinitionParser& operator=(const CQvStimulusDefinitionParser&) = delete;

    bool Parse();

    const TDefinitions& GetDefinitions() const { return m_Definitions; }
    TDefinitions& GetDefinitions() { return m_Definitions; }
    // Exact (case-sensitive) name; null when it is not defined.
    CStimulusDefinition* Find(const std::string& name);

private:
    enum { kStateDocument = 1, kStateList = 2, kStateStimulus = 3 };

    void Push(int state);
    int Top() const;
    int Pop();
    void ReadColor(CStimulusDefinition& definition);
    std::string ReadTrimmedText();
    // Keeps the open elements in step with the tags and says where the nesting breaks.
    void OpenElement(const CQvSpeedyString& name);
    void CloseElement(const CQvSpeedyString& name);
    void ReportUnclosedElements();
    void ReportProblem(const char* format, ...) __attribute__((format(printf, 2, 3)));

    struct TOpenElement {
        std::string name;
        int line = 0;
    };

    TDefinitions m_Definitions;
    std::vector<TParserStackElement> m_Stack;
    std::vector<TOpenElement> m_OpenElements;
    std::map<std::string, int> m_DefinitionLines;
    bool m_bStructureBroken = false;
};
