#pragma once

#include "foundation/qvlogfile.h"
#include "foundation/qvloggerwindow.h"
#include "windowing/cwnd.h"
#include "windowing/qvwindowutilsex.h"

#include <QColor>

#include <mutex>
#include <string>
#include <vector>

class QPlainTextEdit;

// The log or info window: coloured text appended from any thread. A writer never waits for the GUI
// thread: its text joins a pending batch, and one queued call per batch moves everything pending
// into the window, so thousands of lines a minute cost one repaint per event-loop pass. The log
// window also writes every text to its log file at once (when it was given a folder), so the file
// keeps everything even when the GUI thread is stuck.
//
// The first flag of the creation call says whether the window starts shown (the info window
// always, the log window in debug mode); the second keeps it above other windows.
class CQvLogWindow : public CWnd, public CQvWindowUtilsEx, public CQvLoggerWindow {
public:
    // Lines the window keeps; older ones scroll away (the log file keeps them all).
    static constexpr int kMaxLines = 20000;
    // Texts that may wait for the GUI thread; beyond this the oldest are dropped and counted.
    static constexpr std::size_t kMaxPending = 50000;

    explicit CQvLogWindow(const TQvLoggerParams& params);
    ~CQvLogWindow() override;

    void AppendText(EQvTextColour colour, const std::string& text) override;
    void SetShow(bool show) override { CQvWindowUtilsEx::SetShow(show); }

    static QColor TextColour(EQvTextColour colour);
    QPlainTextEdit* GetTextView() const { return m_View; }
    // The view keeps the newest line in sight until the user scrolls up, and again once the
    // user scrolls back to the end.
    bool IsFollowingNewLines() const { return m_Follow; }
    std::string GetFilePath() const { return m_File.GetPath(); }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TPending {
        EQvTextColour colour;
        std::string text;
    };
    void Flush();

    QPlainTextEdit* m_View = nullptr; // owned by this widget
    CQvLogFile m_File;
    std::mutex m_PendingLock;
    std::vector<TPending> m_Pending;
    std::size_t m_Dropped = 0;
    bool m_FlushQueued = false;
    bool m_SetUp = false;
    bool m_Follow = true;        // GUI thread only
    bool m_UserScrolled = false; // a scroll bar action of the user is under way
};
