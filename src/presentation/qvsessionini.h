#pragma once

#include <string>
#include <utility>
#include <vector>

// The facts of a run as an INI file: sections in the order they were first set, keys in the
// order they were first set. Written whole each time, through a temporary file that replaces the
// old one, so a reader never sees half a file.
class CQvSessionIni {
public:
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void Set(const std::string& section, const std::string& key, long long value);
    // The section, empty until keys are set in it.
    void AddSection(const std::string& section);
    // The value, or empty when not set.
    std::string Get(const std::string& section, const std::string& key) const;
    std::string Text() const;
    // False (and the reason in error) when the file cannot be written.
    bool Write(const std::string& path, std::string& error) const;

private:
    using TSection = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
    std::vector<TSection> m_Sections;
};
