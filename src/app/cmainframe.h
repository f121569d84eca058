#pragma once

#include <QMainWindow>

#include <functional>

class QLabel;
class CZAFView;

// The main frame: a status bar with the message pane and the CAP, NUM and SCRL indicators.
// Closing it, by any of the user's ways, first sends the view message 1233 synchronously so the
// view stops its threads and releases its modules before any window goes away.
class CMainFrame : public QMainWindow {
public:
    CMainFrame();
    // Builds the status bar; false when it cannot be made (the frame is then unusable).
    bool OnCreate();
    void SetView(CZAFView* view);
    CZAFView* GetActiveView() const { return m_View; }
    void ShowAbout();
    QLabel* GetMessagePane() const { return m_MessagePane; }
    // Called once the frame has accepted a close: the program ends with its main window, even
    // while other windows of it (log, info, screens) are still open.
    void SetOnClosed(std::function<void()> onClosed) { m_OnClosed = std::move(onClosed); }
    // Closes as the user's Close does but without the question a run in progress asks: for the
    // quit signals and a timed close, which have nobody to answer it.
    void CloseWithoutAsking();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CZAFView* m_View = nullptr;
    QLabel* m_MessagePane = nullptr;
    std::function<void()> m_OnClosed;
    bool m_CloseWithoutAsking = false;
};
