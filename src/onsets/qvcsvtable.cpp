/*
 * Reads the whole file into memory and splits it in one pass over its characters, switching
 * between quoted and unquoted states. The first line becomes the header and the rest the rows. A
 * failed load leaves the previous header and rows as they were.
 */
#include "onsets/qvcsvtable.h"

#include <fstream>
#include <sstream>

bool CQvCsvTable::Load(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "'" + path + "' cannot be opened";
        return false;
    }
    std::stringstream whole;
    whole << file.rdbuf();
    const std::string text = whole.str();
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool any = false;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
                line += c == '\n';
            }
            continue;
        }
        any = true;
        // A quote opens quoting only at a field's start; anywhere else it is kept as a plain
        // character.
        if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            // A CR LF pair ends a single line, and a lone CR ends one too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            fields.push_back(field);
            field.clear();
            lines.push_back(std::move(fields));
            fields.clear();
            any = false;
            ++line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        error = "'" + path + "' is broken: a quote opened on line " + std::to_string(line) +
                " is never closed";
        return false;
    }
    // The last line had no break after it; a file ending in a break adds no empty line here.
    if (any) {
        fields.push_back(field);
        lines.push_back(std::move(fields));
    }
    // A blank first line reads as one empty field.
    if (lines.empty() || lines[0].empty() || (lines[0].size() == 1 && lines[0][0].empty())) {
        error = "'" + path + "' is empty: it has no header line";
        return false;
    }
    m_Header = lines[0];
    m_Rows.assign(lines.begin() + 1, lines.end());
    // Blank lines, read as one empty field, are dropped wherever they stand.
    std::erase_if(m_Rows,
                  [](const std::vector<std::string>& r) { return r.size() == 1 && r[0].empty(); });
    return true;
}

std::optional<std::size_t> CQvCsvTable::Column(const std::string& name) const {
    // With duplicate header names the first one wins.
    for (std::size_t i = 0; i < m_Header.size(); ++i)
        if (m_Header[i] == name)
            return i;
    return std::nullopt;
}

std::string CQvCsvTable::Field(std::size_t row, std::size_t column) const {
    // An index past the rows, or a row shorter than the header, gives an empty field rather than
    // failing.
    if (row >= m_Rows.size() || column >= m_Rows[row].size())
        return {};
    return m_Rows[row][column];
}
