#include "experiment/qvzaftestdefinition.h"

#include "components/qvdirect2d.h"
#include "experiment/qvscandecimal.h"
#include "foundation/qvlog.h"
#include "foundation/qvpaths.h"
#include "foundation/qvtextdecoding.h"
#include "foundation/qvtrace.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The path up to the extension of its file name; the whole path when the name has no ".".
// Only the last component counts, so a dot in a folder name is never taken for an extension.
std::string WithoutExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// One column of a trial line: separators (blanks and tabs) in front are dropped when something
// else follows, the column runs to the next separator, and that one separator is removed too.
std::string TakeColumn(std::string_view& rest) {
    const std::size_t first = rest.find_first_not_of(" \t");
    if (first != std::string_view::npos)
        rest.remove_prefix(first);
    const std::size_t separator = rest.find_first_of(" \t");
    const std::string column(rest.substr(0, separator));
    rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 1);
    return column;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// What a flags column holds beyond B, R, P and the prelay number (the characters before
// prelayEnd): letters in the wrong case, typing errors. "-" alone means no flag.
std::string UnknownFlags(const std::string& flags, std::size_t prelayEnd) {
    if (flags == "-")
        return {};
    std::string unknown;
    for (std::size_t i = prelayEnd; i < flags.size(); ++i) {
        const char c = flags[i];
        if (c == 'B' || c == 'R' || c == 'P')
            continue;
        // A number behind a P that is not first is already told as a missing prelay.
        if (prelayEnd == 0 && flags.find('P') < i &&
            (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+'))
            continue;
        unknown += c;
    }
    return unknown;
}

std::string ResolvedFile(const std::string& path) {
    return ResolvePathCaseInsensitive(path);
}

} // namespace

CQvZafTestDefinition::CQvZafTestDefinition(const std::string& folder,
                                           CQvDirect2D* experimenterScreen,
                                           CQvDirect2D* subjectScreen)
    : m_Folder(folder) {
    if (m_Folder.empty() || m_Folder.back() != '/')
        m_Folder += '/';
    // Sounds found beside the pictures are kept as full paths, so they must not depend on the
    // working folder.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(m_Folder, ec);
    if (!ec)
        m_Folder = absolute.string();

    m_pDefinitions = std::make_unique<CQvStimulusDefinitionParser>(
        ResolvedFile(m_Folder + "StimulusDefinitions.xml"));
    MyLoadPictures(experimenterScreen, subjectScreen);
    m_bTrialListRead = ReadTrialList(ResolvedFile(m_Folder + "Experiment.txt"));
    if (!m_bTrialListRead)
        IWR("Error: CQvZafTestDefinition::CQvZafTestDefinition: Experiment.txt is not found!\n");
}

std::string CQvZafTestDefinition::GetMultimediaPath(const std::string& name) const {
    return ResolvedFile(m_Folder + "Multimedia/" + NormalizeSeparators(name));
}

std::string CQvZafTestDefinition::GetSoundPath(const CStimulusDefinition& definition) const {
    if (definition.m_Sound.empty())
        return {};
    // A sound found beside its picture is already a full path inside the experiment folder; any
    // other name, even one that starts with a separator, is looked for under "Multimedia".
    if (definition.m_Sound.compare(0, m_Folder.size(), m_Folder) == 0)
        return definition.m_Sound;
    return GetMultimediaPath(definition.m_Sound);
}

void CQvZafTestDefinition::MyLoadPictures(CQvDirect2D* experimenterScreen,
                                          CQvDirect2D* subjectScreen) {
    for (auto& [name, definition] : m_pDefinitions->GetDefinitions()) {
        if (definition.m_Picture.empty())
            continue;
        const std::string path = GetMultimediaPath(definition.m_Picture);
        if (!FileExists(path)) {
            IWR("Error: CQvZafTestDefinition::CQvZafTestDefinition: Picture file '%s' does not "
                "exist! \n",
                path.c_str());
            continue;
        }
        QV_ASSERT(experimenterScreen);
        if (experimenterScreen) {
            CD2DBitmap* bitmap = nullptr;
            const bool loaded = experimenterScreen->Pigs().LoadBitmapW(path, bitmap);
            definition.m_pExperimenterBitmap = loaded ? bitmap : nullptr;
            if (!definition.m_pExperimenterBitmap)
                IWR("Error: CQvZafTestDefinition::CQvZafTestDefinition: Can't Load Bitmap1: "
                    "'%s'!\n",
                    path.c_str());
        }
        if (subjectScreen) {
            CD2DBitmap* bitmap = nullptr;
            const bool loaded = subjectScreen->Pigs().LoadBitmapW(path, bitmap);
            definition.m_pSubjectBitmap = loaded ? bitmap : nullptr;
            if (!definition.m_pSubjectBitmap)
                IWR("Error: CQvZafTestDefinition::CQvZafTestDefinition: Can't Load Bitmap2: "
                    "'%s'!\n",
                    path.c_str());
        }
        const std::string soundPath = ResolvedFile(WithoutExtension(path) + ".wav");
        if (FileExists(soundPath))
            definition.m_Sound = soundPath;
    }
}

bool CQvZafTestDefinition::ReadTrialList(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open())
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string text = DecodeText(bytes.str());

    // Files from the original lab machines end their lines with CR LF, files written here with
    // LF alone; both read the same, and a last line without a line end is not lost.
    std::vector<std::string_view> lines;
    std::string_view all(text);
    while (!all.empty()) {
        const std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }

    m_RowCount = static_cast<int>(lines.size());
    m_Rows.assign(lines.size(), CQvStimulusRow());
    for (int j = 0; j < m_RowCount; ++j) {
        CQvStimulusRow& row = m_Rows[static_cast<std::size_t>(j)];
        std::string_view rest = lines[static_cast<std::size_t>(j)];
        row.m_RecordingName = TakeColumn(rest);
        const std::string stimulusName = TakeColumn(rest);
        row.m_Text = TakeColumn(rest);
        const std::string flags = TakeColumn(rest);

        // Messages name the line as the listing numbers it, from 1.
        const int line = j + 1;
        row.m_pStimulus = m_pDefinitions->Find(stimulusName);
        if (IsBlank(lines[static_cast<std::size_t>(j)]))
            IWR("Error: Experiment.txt line %d is empty: it stays a trial with nothing to show!\n",
                line);
        else if (!row.m_pStimulus)
            IWR("Error: Experiment.txt line %d: '%s' not found in StimulusDefinitions.xml\n", line,
                stimulusName.c_str());

        row.m_Flags = flags == "-" ? std::string() : flags;
        row.m_bFlagB = flags.find('B') != std::string::npos;
        row.m_bFlagR = flags.find('R') != std::string::npos;
        row.m_bFlagP = flags.find('P') != std::string::npos;
        // The characters of the prelay number, which are no flags.
        std::size_t prelayEnd = 0;
        if (row.m_bFlagP) {
            std::size_t pos = 0;
            int prelay = 0;
            const bool read = ScanDecimal(std::string_view(flags).substr(1), pos, prelay);
            QV_ASSERT(read);
            row.m_PrelayTime = read ? prelay : 0;
            if (!read)
                IWR("Error: Experiment.txt line %d: flags '%s' give no prelay time after P, 0 ms "
                    "used!\n",
                    line, flags.c_str());
            else if (flags[0] == 'P')
                prelayEnd = 1 + pos;
        }
        const std::string unknown = UnknownFlags(flags, prelayEnd);
        if (!unknown.empty())
            IWR("Error: Experiment.txt line %d: flags '%s': '%s' is no flag and is ignored (the "
                "flags are B, R and P followed by ms, or - for none)!\n",
                line, flags.c_str(), unknown.c_str());
        row.m_Comment = std::string(rest);
        row.m_Index = j;
    }
    IWB("%1d Stimuli read from ZafTestDefinition.txt\n", m_RowCount);
    return true;
}

CQvStimulusRow& CQvZafTestDefinition::GetRow(int index) {
    QV_ASSERT(index >= 0 && index < m_RowCount);
    if (index < 0 || index >= m_RowCount) {
        m_NoRow = CQvStimulusRow();
        return m_NoRow;
    }
    return m_Rows[static_cast<std::size_t>(index)];
}

const CQvStimulusRow& CQvZafTestDefinition::GetRow(int index) const {
    QV_ASSERT(index >= 0 && index < m_RowCount);
    if (index < 0 || index >= m_RowCount)
        return m_NoRow;
    return m_Rows[static_cast<std::size_t>(index)];
}

std::string CQvZafTestDefinition::GetListing() const {
    // The identity column: the definition's place in name order, the same in every listing.
    std::unordered_map<const CStimulusDefinition*, unsigned> identities;
    unsigned next = 0;
    for (const auto& entry : m_pDefinitions->GetDefinitions())
        identities.emplace(&entry.second, ++next);

    std::string listing;
    for (const CQvStimulusRow& row : m_Rows) {
        if (!row.m_pStimulus) {
            listing += Format("%3d Illegal!\n", row.m_Index);
            continue;
        }
        std::string flags;
        if (row.m_bFlagR)
            flags += 'R';
        if (row.m_bFlagB)
            flags += 'B';
        const std::string comment = "'" + row.m_Comment + "'";
        listing +=
            Format("%3d %-8s %-8s %-8s (%2d) %1s %-8s 0x%x\n", row.m_Index + 1,
                   row.m_RecordingName.c_str(), row.m_pStimulus->m_Name.c_str(), row.m_Text.c_str(),
                   row.m_RecordingId, flags.c_str(), comment.c_str(), identities[row.m_pStimulus]);
    }
    return listing;
}
