/*
 * Opens one time-stamped file for appending and writes each text to it under a lock.
 */
#include "foundation/qvlogfile.h"

#include "foundation/qvdateandtimes.h"

CQvLogFile::CQvLogFile(const std::string& folder, const std::string& prefix) {
    if (folder.empty())
        return;
    std::string path = folder;
    // Adds the separator, so "logs" and "logs/" give the same path.
    if (path.back() != '/')
        path += '/';
    CQvDateAndTimes now;
    // Style 1 gives YYYYMMDD_hhmmss. Two files made in the same second share a name, and "a"
    // appends to the existing one.
    path += prefix + now.GetDateAndTimeString(1) + ".txt";
    m_File = std::fopen(path.c_str(), "a");
    // m_Path stays empty when the open fails, and Write then does nothing.
    if (m_File)
        m_Path = path;
}

CQvLogFile::~CQvLogFile() {
    if (m_File)
        std::fclose(m_File);
}

void CQvLogFile::Write(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_File)
        return;
    std::fputs(text.c_str(), m_File);
    std::fflush(m_File);
}
