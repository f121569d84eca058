#pragma once

#include <cstdio>
#include <mutex>
#include <string>

// A logger window's file in the debug folder: the prefix ("ZafLog_" or "ZafInfo_") + date and
// time + ".txt", appended line by line and flushed at once so that a crash keeps everything
// written before it.
class CQvLogFile {
public:
    // An empty folder writes no file.
    explicit CQvLogFile(const std::string& folder, const std::string& prefix = "ZafLog_");
    ~CQvLogFile();
    CQvLogFile(const CQvLogFile&) = delete;
    CQvLogFile& operator=(const CQvLogFile&) = delete;

    void Write(const std::string& text);
    const std::string& GetPath() const { return m_Path; }
    bool IsOpen() const { return m_File != nullptr; }

private:
    std::mutex m_Lock;
    std::FILE* m_File = nullptr;
    std::string m_Path;
};
