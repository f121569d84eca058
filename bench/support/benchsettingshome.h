#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// What every benchmark with Qt's windows starts with: offscreen unless QT_QPA_PLATFORM says
// otherwise, and its settings in a temporary folder (never the user's own), removed at the end.
class CBenchSettingsHome {
public:
    explicit CBenchSettingsHome(const char* platform = "offscreen") {
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", platform, 1);
        std::string path = (std::filesystem::temp_directory_path() / "zaf-bench-XXXXXX").string();
        if (mkdtemp(path.data())) {
            m_Path = path;
            setenv("XDG_CONFIG_HOME", m_Path.c_str(), 1);
        }
    }
    ~CBenchSettingsHome() {
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path);
    }
    CBenchSettingsHome(const CBenchSettingsHome&) = delete;
    CBenchSettingsHome& operator=(const CBenchSettingsHome&) = delete;

    // False when the folder could not be made; the benchmark must not run on the user's settings.
    bool Ok() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};
