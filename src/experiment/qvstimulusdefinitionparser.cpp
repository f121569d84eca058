#include "experiment/qvstimulusdefinitionparser.h"

#include "foundation/qvlog.h"
#include "foundation/qvtextdecoding.h"
#include "foundation/qvtrace.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// A very large file must not hold the processor for long stretches: pause 1 ms every 2000 tags.
// The count runs on across files, as one program-wide rhythm.
constexpr unsigned kTagsBetweenPauses = 2000;
std::atomic<unsigned> g_TagPasses{0};
} // namespace

CQvStimulusDefinitionParser::CQvStimulusDefinitionParser(const std::string& fileName) {
    ReadXmlFile(fileName);
    Parse();
}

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

void CQvStimulusDefinitionParser::ReadColor(CStimulusDefinition& definition) {
    CQvSpeedyString text;
    ReadText(text);
    int red = 0;
    int green = 0;
    int blue = 0;
    ReadRGB(text.View(), red, green, blue);
    definition.m_Red = static_cast<std::uint8_t>(red & 0xFF);
    definition.m_Green = static_cast<std::uint8_t>(green & 0xFF);
    definition.m_Blue = static_cast<std::uint8_t>(blue & 0xFF);
    definition.m_Color =
        ColorF(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
               static_cast<float>(blue) / 255.0f, 1.0f);
}

bool CQvStimulusDefinitionParser::Parse() {
    LWB("CQvStimulusDefinitionParser::Parse()\n");
    m_Stack.clear();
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
        if (EndTag()) {
            ReadTag(name, attributes, nameValue);
            Pop();
            continue;
        }
        ReadTag(name, attributes, nameValue);
        if (name.Equals("?xml"))
            continue;
        switch (Top()) {
        case kStateDocument:
            QV_ASSERT(name.Equals("StimulusList"));
            if (name.Equals("StimulusList"))
                Push(kStateList);
            break;
        case kStateList: {
            QV_ASSERT(name.Equals("Stimulus"));
            if (!name.Equals("Stimulus"))
                break;
            CStimulusDefinition definition;
            definition.m_Name = nameValue;
            const auto [it, inserted] = m_Definitions.emplace(nameValue, definition);
            // A second definition of a name adds to the first one.
            QV_ASSERT(inserted);
            current = &it->second;
            Push(kStateStimulus);
            break;
        }
        case kStateStimulus:
            if (current && name.Equals("Color"))
                ReadColor(*current);
            else if (current && name.Equals("Picture"))
                current->m_Picture = ReadTrimmedText();
            else if (current && name.Equals("Sound"))
                current->m_Sound = ReadTrimmedText();
            Push(kStateStimulus);
            break;
        default:
            break;
        }
    }
    FreeData();
    IWB("%1d Stimulus Definitions read from StimulusDefinitions.xml\n",
        static_cast<int>(m_Definitions.size()));
    return true;
}
