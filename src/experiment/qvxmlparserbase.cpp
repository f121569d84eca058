/*
 * Loads a whole file into one buffer ending in 0 and walks it with a single read position. NextTag
 * finds a '<', EndTag takes a '/', ReadTag consumes up to '>' and ReadText up to the next '<', so
 * the caller advances through the file with them in turn. A UTF-16 file with a byte-order mark is
 * converted to UTF-8 on load, and tag lines are counted lazily for messages.
 */
#include "experiment/qvxmlparserbase.h"

#include "experiment/qvscandecimal.h"
#include "foundation/qvlog.h"
#include "foundation/qvtextdecoding.h"
#include "foundation/qvtrace.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
constexpr int kTagTextReserve = 1000;
constexpr auto kPauseBeforeReading = std::chrono::milliseconds(50);
} // namespace

CQvXmlParserBase::CQvXmlParserBase() = default;

void CQvXmlParserBase::FreeData() {
    m_Data.reset();
    m_FileSize = 0;
    m_ReadPosition = 0;
    m_TagStart = 0;
    m_LineCountedTo = 0;
    m_LineNumber = 1;
}

int CQvXmlParserBase::GetTagLine() {
    if (m_TagStart < m_LineCountedTo) {
        m_LineCountedTo = 0;
        m_LineNumber = 1;
    }
    for (; m_LineCountedTo < m_TagStart && m_LineCountedTo < m_FileSize; ++m_LineCountedTo)
        if (m_Data[static_cast<std::size_t>(m_LineCountedTo)] == '\n')
            ++m_LineNumber;
    return m_LineNumber;
}

bool CQvXmlParserBase::ReadXmlFile(const std::string& fileName) {
    m_TagText.Reserve(kTagTextReserve);
    TraceDebug("CQvXmlParserBase::ReadXmlFile: File reading started...\n");
    std::this_thread::sleep_for(kPauseBeforeReading);
    // Freed first, so any failure below leaves no data and NextTag finds nothing.
    FreeData();
    m_FileLabel = std::filesystem::path(fileName).filename().string();

    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    QV_ASSERT(file.is_open());
    if (!file.is_open()) {
        IWR("Error: CQvXmlParserBase::ReadXmlFile: Can't open '%s'!\n", fileName.c_str());
        return false;
    }
    const std::streamoff size = file.tellg();
    // Positions are int and the buffer needs one extra byte for its 0.
    if (size < 0 || size >= INT_MAX) {
        QV_ASSERT(size >= 0 && size < INT_MAX);
        IWR("Error: CQvXmlParserBase::ReadXmlFile: Can't read '%s'!\n", fileName.c_str());
        return false;
    }
    const int fileSize = static_cast<int>(size);
    auto data = std::make_unique<char[]>(static_cast<std::size_t>(fileSize) + 1);
    data[0] = 0;
    file.seekg(0);
    file.read(data.get(), fileSize);
    const bool complete = file.gcount() == fileSize;
    QV_ASSERT(complete);
    if (!complete) {
        // A half-read file would parse as a truncated list without anyone noticing.
        IWR("Error: CQvXmlParserBase::ReadXmlFile: Can't read '%s'!\n", fileName.c_str());
        return false;
    }
    data[static_cast<std::size_t>(fileSize)] = 0;
    int dataSize = fileSize;
    if (HasUtf16ByteOrderMark(std::string_view(data.get(), static_cast<std::size_t>(fileSize)))) {
        // The scan works on bytes: UTF-16 becomes UTF-8 first. Names and texts then pass the
        // decoding of each piece unchanged.
        const std::string text =
            DecodeText(std::string_view(data.get(), static_cast<std::size_t>(fileSize)));
        if (text.size() >= INT_MAX) {
            IWR("Error: CQvXmlParserBase::ReadXmlFile: Can't read '%s'!\n", fileName.c_str());
            return false;
        }
        data = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(data.get(), text.data(), text.size());
        data[text.size()] = 0;
        dataSize = static_cast<int>(text.size());
    }
    m_Data = std::move(data);
    m_FileSize = dataSize;
    TraceDebug("CQvXmlParserBase::ReadXmlFile: File reading finished\n");
    m_ReadPosition = 0;
    return true;
}

bool CQvXmlParserBase::NextTag() {
    // Stops one byte short of the end, so a '<' as the last byte is no tag; with size 0 the loop
    // never runs.
    while (m_ReadPosition < m_FileSize - 1) {
        if (m_Data[static_cast<std::size_t>(m_ReadPosition)] == '<') {
            m_TagStart = m_ReadPosition;
            ++m_ReadPosition;
            return true;
        }
        ++m_ReadPosition;
    }
    return false;
}

bool CQvXmlParserBase::EndTag() {
    if (m_ReadPosition < m_FileSize && m_Data[static_cast<std::size_t>(m_ReadPosition)] == '/') {
        ++m_ReadPosition;
        return true;
    }
    return false;
}

void CQvXmlParserBase::ReadTag(CQvSpeedyString& name, CQvSpeedyString& attributes,
                               std::string& nameValue) {
    const int start = m_ReadPosition;
    int end = start;
    while (end < m_FileSize && m_Data[static_cast<std::size_t>(end)] != '>')
        ++end;
    // A tag that runs past the end of the data stops there: nothing beyond the buffer is read.
    QV_ASSERT(end < m_FileSize);
    const int length = end - start;
    m_TagText.Reserve(length);
    if (m_Data)
        m_TagText.AppendBytes(m_Data.get() + start, length);
    // With no '>' left the position stays at the file size, so the next NextTag returns false.
    m_ReadPosition = end < m_FileSize ? end + 1 : m_FileSize;

    // 'Stimulus Name="Red"' splits into 'Stimulus' and 'Name="Red"'; an end tag, already past its
    // '/', gives just its name.
    m_TagText.SplitAt(' ', m_TagName, m_AttributeText);
    name.Assign(m_TagName);
    attributes.Assign(m_AttributeText);

    nameValue.clear();
    CQvSpeedyString key;
    CQvSpeedyString value;
    // Split at the first '=': key 'Name' and value '"Red"', whose quotes are removed before
    // decoding; any other key leaves nameValue empty.
    m_AttributeText.SplitAt('=', key, value);
    if (key.Equals("Name")) {
        value.RemoveQuotes();
        nameValue = DecodeText(value.View());
    }
}

void CQvXmlParserBase::ReadText(CQvSpeedyString& text) {
    const int start = m_ReadPosition;
    int end = start;
    while (end < m_FileSize && m_Data[static_cast<std::size_t>(end)] != '<')
        ++end;
    // The position stays on the next '<' so that NextTag finds it.
    text.Assign(std::string_view(m_Data ? m_Data.get() + start : "",
                                 static_cast<std::size_t>(end - start)));
    m_ReadPosition = end;
}

int CQvXmlParserBase::ReadRGB(std::string_view text, int& red, int& green, int& blue) {
    red = 0;
    green = 0;
    blue = 0;
    std::size_t pos = 0;
    int* outputs[3] = {&red, &green, &blue};
    int count = 0;
    // Stops at the first failure, with later ones staying 0: '255 0' gives 2, and '12,5,7' gives 1
    // because the scan halts at the comma.
    for (int* out : outputs) {
        if (!ScanDecimal(text, pos, *out))
            break;
        ++count;
    }
    return count;
}
