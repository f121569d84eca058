#pragma once

#include "threading/qvthreadmanager.h"
#include "windowing/cwnd.h"

#include <functional>
#include <memory>
#include <vector>

class CQvLoggerWindow;
class CZAFDoc;

// The main view. It builds the program's modules, windows and threads itself, once, when it is
// first shown, and tears them down when the frame tells it the program is closing (1233).
class CZAFView : public CWnd {
public:
    explicit CZAFView(CZAFDoc* document, QWidget* parent = nullptr);
    ~CZAFView() override;

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    void OnInitialUpdate();

    CZAFDoc* GetDocument() const { return m_Document; }
    CQvThreadManager& GetThreadManager() { return m_ThreadManager; }
    bool HasShutDown() const { return m_ShutDown; }

    // Called with every message WindowProc receives (tests watch the order of events here).
    static void SetMessageObserver(std::function<void(unsigned message)> observer);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FirstInitialisation();
    void OnEarlyShutdown();

    CZAFDoc* m_Document;
    CQvThreadManager m_ThreadManager;
    std::unique_ptr<CQvLoggerWindow> m_LogWindow;
    std::unique_ptr<CQvLoggerWindow> m_InfoWindow;
    bool m_Initialised = false;
    bool m_ShutDown = false;
};
