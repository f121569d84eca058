/*
 * Turns the tags of the stimulus definitions file into the map of definitions. A stack of integer
 * states decides what each start tag means: document, then StimulusList, then Stimulus, whose
 * children fill the current definition. A separate list of open elements with their lines is
 * matched against each end tag to report broken nesting. Unknown elements, short colours and
 * repeated names are reported with the tag's line. The constructor reads and parses in one go;
 * Parse frees the file data at its end, so a second call finds no tags and leaves the map as it
 * was.
 */
#include "experiment/qvstimulusdefinitionparser.h"

#include "foundation/qvlog.h"
#include "foundation/qvtextdecoding.h"
#include "foundation/qvtrace.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace {
// A very large file must not hold the processor for long stretches: pause 1 ms every 2000 tags.
// The count runs on across files, as one program-wide rhythm.
constexpr unsigned kTagsBetweenPauses = 2000;
// fetch_add returns the old count, so the program's very first pass (count 0) pauses too, and
// after that every 2000th pass does.
std::atomic<unsigned> g_TagPasses{0};
} // namespace

// ReadXmlFile's result is dropped: an unreadable file leaves a size of 0, so Parse finds no tags
// and the map stays empty.
CQvStimulusDefinitionParser::CQvStimulusDefinitionParser(const std::string& fileName) {
    ReadXmlFile(fileName);
    Parse();
}

// Points into a std::map node, which does not move when other entries are added.
CStimulusDefinition* CQvStimulusDefinitionParser::Find(const std::string& name) {
    const auto it = m_Definitions.find(name);
    return it == m_Definitions.end() ? nullptr : &it->second;
}

void CQvStimulusDefinitionParser::Push(int state) {
    m_Stack.push_back({state});
}

int CQvStimulusDefinitionParser::Top() const {
    return m_Stack.empty() ? 0 : m_Stack.back().state;
}

int CQvStimulusDefinitionParser::Pop() {
    // An unexpected element at list level pushes nothing, so its end tag pops one level too
    // many; from then on the stack is empty and no state acts.
    QV_ASSERT(!m_Stack.empty());
    if (m_Stack.empty())
        return 0;
    const int state = m_Stack.back().state;
    m_Stack.pop_back();
    return state;
}

std::string CQvStimulusDefinitionParser::ReadTrimmedText() {
    CQvSpeedyString text;
    ReadText(text);
    text.Trim();
    return DecodeText(text.View());
}

// Text past 511 characters is cut by vsnprintf; the line given is that of the tag now being
// handled.
void CQvStimulusDefinitionParser::ReportProblem(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    IWR("Error: %s line %d: %s\n", GetFileLabel().c_str(), GetTagLine(), text);
}

void CQvStimulusDefinitionParser::OpenElement(const CQvSpeedyString& name) {
    m_OpenElements.push_back({std::string(name.View()), GetTagLine()});
}

// The innermost open element is popped whatever its name. Example: <A><B></A> reports </A> against
// <B> and B's line.
void CQvStimulusDefinitionParser::CloseElement(const CQvSpeedyString& name) {
    const std::string closing(name.View());
    if (m_OpenElements.empty()) {
        if (!m_bStructureBroken)
            ReportProblem("end tag </%s> closes no element: the file's structure is broken and "
                          "the stimuli may be read wrong!",
                          closing.c_str());
        m_bStructureBroken = true;
        return;
    }
    const TOpenElement open = m_OpenElements.back();
    m_OpenElements.pop_back();
    if (open.name == closing || m_bStructureBroken)
        return;
    // Only the first break is told: after it every later end tag is off by one as well.
    m_bStructureBroken = true;
    ReportProblem("end tag </%s> does not match <%s> of line %d: the file's structure is broken "
                  "and the stimuli may be read wrong!",
                  closing.c_str(), open.name.c_str(), open.line);
}

// Names only the innermost unclosed element, at its start tag's line.
void CQvStimulusDefinitionParser::ReportUnclosedElements() {
    if (m_bStructureBroken || m_OpenElements.empty())
        return;
    const TOpenElement& open = m_OpenElements.back();
    IWR("Error: %s line %d: <%s> is never closed: the file ends inside it!\n",
        GetFileLabel().c_str(), open.line, open.name.c_str());
}

// ScanDecimal skips white space itself, so trimming is only for the message. Example: '300 -1'
// reads 2 numbers, giving bytes 44, 255 and 0, and m_Color (300/255, -1/255, 0, 1), which lies
// outside 0..1.
void CQvStimulusDefinitionParser::ReadColor(CStimulusDefinition& definition) {
    CQvSpeedyString text;
    ReadText(text);
    int red = 0;
    int green = 0;
    int blue = 0;
    const int count = ReadRGB(text.View(), red, green, blue);
    if (count < 3) {
        CQvSpeedyString shown;
        shown.Assign(text);
        shown.Trim();
        ReportProblem("<Color> '%s' of stimulus '%s' holds %d of its three numbers (red green "
                      "blue); the missing ones are 0!",
                      DecodeText(shown.View()).c_str(), definition.m_Name.c_str(), count);
    }
    definition.m_Red = static_cast<std::uint8_t>(red & 0xFF);
    definition.m_Green = static_cast<std::uint8_t>(green & 0xFF);
    definition.m_Blue = static_cast<std::uint8_t>(blue & 0xFF);
    definition.m_Color =
        ColorF(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
               static_cast<float>(blue) / 255.0f, 1.0f);
}

// m_Definitions is not cleared, so entries from an earlier parse stay.
bool CQvStimulusDefinitionParser::Parse() {
    LWB("CQvStimulusDefinitionParser::Parse()\n");
    m_Stack.clear();
    m_OpenElements.clear();
    m_DefinitionLines.clear();
    m_bStructureBroken = false;
    Push(kStateDocument);

    CQvSpeedyString name;
    CQvSpeedyString attributes;
    std::string nameValue;
    CStimulusDefinition* current = nullptr;
    for (;;) {
        if (g_TagPasses.fetch_add(1, std::memory_order_relaxed) % kTagsBetweenPauses == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!NextTag())
            break;
        // Closing and popping happen even when the names disagree.
        if (EndTag()) {
            ReadTag(name, attributes, nameValue);
            CloseElement(name);
            Pop();
            continue;
        }
        ReadTag(name, attributes, nameValue);
        // The declaration opens no element and pushes no state, as it has no end tag.
        if (name.Equals("?xml"))
            continue;
        OpenElement(name);
        const std::string tag(name.View());
        // Top is the enclosing element's state: Document at stack size 1, List at 2, Stimulus at 3
        // and deeper; an empty stack gives 0 and no case acts.
        switch (Top()) {
        case kStateDocument:
            QV_ASSERT(name.Equals("StimulusList"));
            if (name.Equals("StimulusList"))
                Push(kStateList);
            else
                ReportProblem("<%s> where <StimulusList> is expected: nothing in it is read!",
                              tag.c_str());
            break;
        case kStateList: {
            QV_ASSERT(name.Equals("Stimulus"));
            if (!name.Equals("Stimulus")) {
                ReportProblem("<%s> inside <StimulusList>, where only <Stimulus> may stand: "
                              "nothing in it is read!",
                              tag.c_str());
                break;
            }
            CStimulusDefinition definition;
            definition.m_Name = nameValue;
            // emplace leaves an existing entry alone and returns it, so current then points to the
            // first definition; a Stimulus without Name is keyed by the empty name.
            const auto [it, inserted] = m_Definitions.emplace(nameValue, definition);
            // A second definition of a name adds to the first one.
            QV_ASSERT(inserted);
            if (inserted)
                m_DefinitionLines[nameValue] = GetTagLine();
            else
                ReportProblem("stimulus '%s' is defined again (first on line %d): this "
                              "definition's Color, Picture and Sound change the first one!",
                              nameValue.c_str(), m_DefinitionLines[nameValue]);
            current = &it->second;
            Push(kStateStimulus);
            break;
        }
        case kStateStimulus:
            // Color, Picture and Sound are taken at any depth inside a stimulus, a later one
            // overwriting an earlier one; stack size 3 marks a direct child, so deeper unknown
            // tags pass silently.
            if (current && name.Equals("Color"))
                ReadColor(*current);
            else if (current && name.Equals("Picture"))
                current->m_Picture = ReadTrimmedText();
            else if (current && name.Equals("Sound"))
                current->m_Sound = ReadTrimmedText();
            else if (m_Stack.size() == 3 && name.Equals("Stimulus"))
                ReportProblem("<Stimulus> inside stimulus '%s': its end tag </Stimulus> is "
                              "missing, so what follows is read into '%s'!",
                              current ? current->m_Name.c_str() : "",
                              current ? current->m_Name.c_str() : "");
            else if (m_Stack.size() == 3)
                ReportProblem("unknown element <%s> in stimulus '%s' is ignored (a stimulus "
                              "holds Color, Picture and Sound)!",
                              tag.c_str(), current ? current->m_Name.c_str() : "");
            // Every child pushes a state so that its end tag pops that one and </Stimulus> returns
            // to List.
            Push(kStateStimulus);
            break;
        default:
            break;
        }
    }
    ReportUnclosedElements();
    FreeData();
    // Counts distinct names, so a repeated one is counted once.
    IWB("%1d Stimulus Definitions read from StimulusDefinitions.xml\n",
        static_cast<int>(m_Definitions.size()));
    return true;
}
