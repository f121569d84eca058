/*
 * Keeps an ordered list of sections, each an ordered list of key-value pairs found by linear
 * search; Set creates a section or key on first use and overwrites it later, Text renders the INI
 * form, and Write hands that text to the whole-file writer.
 */
#include "presentation/qvsessionini.h"

#include "foundation/qvfilewriting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

void CQvSessionIni::AddSection(const std::string& section) {
    // A section already present stays where it is, so the first call fixes its place in the file.
    for (const TSection& each : m_Sections)
        if (each.first == section)
            return;
    m_Sections.emplace_back(section, std::vector<std::pair<std::string, std::string>>{});
}

void CQvSessionIni::Set(const std::string& section, const std::string& key,
                        const std::string& value) {
    AddSection(section);
    // AddSection has just made sure the section exists, so the loop always finds it and target is
    // never null below.
    TSection* target = nullptr;
    for (TSection& each : m_Sections)
        if (each.first == section)
            target = &each;
    for (auto& [name, text] : target->second)
        if (name == key) {
            // An existing key is overwritten in place and keeps its first position.
            text = value;
            return;
        }
    target->second.emplace_back(key, value);
}

void CQvSessionIni::Set(const std::string& section, const std::string& key, long long value) {
    Set(section, key, std::to_string(value));
}

std::string CQvSessionIni::Get(const std::string& section, const std::string& key) const {
    for (const TSection& each : m_Sections)
        if (each.first == section)
            for (const auto& [name, text] : each.second)
                if (name == key)
                    return text;
    return {};
}

std::string CQvSessionIni::Text() const {
    std::string text;
    for (const TSection& each : m_Sections) {
        if (!text.empty())
            text += "\n";
        text += "[" + each.first + "]\n";
        for (const auto& [name, value] : each.second)
            text += name + "=" + value + "\n";
    }
    return text;
}

bool CQvSessionIni::Write(const std::string& path, std::string& error) const {
    return QvWriteFileWhole(path, Text(), error);
}
