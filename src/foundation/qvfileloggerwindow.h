#pragma once

#include "foundation/qvlogfile.h"
#include "foundation/qvloggerwindow.h"

#include <atomic>

// A logger without a window: what LW and IW write goes to the log file (when the creation call
// named a folder) and to the in-memory record. Used by tools, tests and offscreen runs.
class CQvFileLoggerWindow : public CQvLoggerWindow {
public:
    explicit CQvFileLoggerWindow(const TQvLoggerParams& params);
    ~CQvFileLoggerWindow() override;

    void AppendText(EQvTextColour colour, const std::string& text) override;
    void SetShow(bool show) override { m_Shown.store(show, std::memory_order_relaxed); }
    bool IsShown() const { return m_Shown.load(std::memory_order_relaxed); }
    std::string GetFilePath() const { return m_File.GetPath(); }

private:
    CQvLogFile m_File;
    std::atomic<bool> m_Shown{false};
};
