#pragma once

#include <csignal>
#include <sys/resource.h>

// A disk that is full as far as this process can tell: no file may grow beyond `bytes`
// (RLIMIT_FSIZE), and a write past it fails with EFBIG instead of raising SIGXFSZ. Both are put
// back when the object goes, so the rest of the test program writes as before.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_Saved);
        m_SavedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Saved;
        limit.rlim_cur = bytes;
        m_Set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~CFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Saved);
        std::signal(SIGXFSZ, m_SavedHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsSet() const { return m_Set; }

private:
    rlimit m_Saved{};
    void (*m_SavedHandler)(int) = SIG_DFL;
    bool m_Set = false;
};
