#pragma once

#include <optional>
#include <string>
#include <vector>

// A CSV file with a header line, as a session log is written: fields quoted when they hold a
// comma, a quote or a line break, quotes doubled inside. Columns are found by their header name,
// so columns added at the end of a line by a later version change nothing for a reader.
class CQvCsvTable {
public:
    // False, and the reason in error, when the file is missing, empty or a line is broken (an
    // unclosed quote).
    bool Load(const std::string& path, std::string& error);
    // The column's index, or nullopt when the header has no such name.
    std::optional<std::size_t> Column(const std::string& name) const;
    const std::vector<std::string>& GetHeader() const { return m_Header; }
    std::size_t GetRowCount() const { return m_Rows.size(); }
    // The field, or empty when the row is shorter than the header.
    std::string Field(std::size_t row, std::size_t column) const;

private:
    std::vector<std::string> m_Header;
    std::vector<std::vector<std::string>> m_Rows;
};
