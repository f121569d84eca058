#include "app/czafview.h"

#include "app/czafdoc.h"
#include "foundation/qvlog.h"
#include "foundation/qvloggerwindow.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvpaths.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"

#include <QPalette>
#include <QShowEvent>

#include <filesystem>
#include <mutex>

namespace {
std::mutex g_ObserverLock;
std::function<void(unsigned)> g_Observer;
} // namespace

void CZAFView::SetMessageObserver(std::function<void(unsigned message)> observer) {
    std::lock_guard<std::mutex> guard(g_ObserverLock);
    g_Observer = std::move(observer);
}

CZAFView::CZAFView(CZAFDoc* document, QWidget* parent) : CWnd(parent), m_Document(document) {
    setObjectName("ZAFView");
    // The form is 834 x 406 dialog units; at the usual 8 pt dialog font that is about this size.
    setMinimumSize(640, 360);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xFF));
    setAutoFillBackground(true);
    setPalette(palette);
}

CZAFView::~CZAFView() {
    if (!m_ShutDown)
        OnEarlyShutdown();
    TraceDebug("CZAFView::~CZAFView\n");
    std::function<void(unsigned)> observer;
    {
        std::lock_guard<std::mutex> guard(g_ObserverLock);
        observer = g_Observer;
    }
    if (observer)
        observer(0); // 0: the view is being destroyed
}

void CZAFView::OnInitialUpdate() {
    if (m_Document)
        m_Document->OnNewDocument();
}

void CZAFView::showEvent(QShowEvent* event) {
    CWnd::showEvent(event);
    if (!m_Initialised) {
        m_Initialised = true;
        FirstInitialisation();
    }
}

void CZAFView::FirstInitialisation() {
    const bool debugMode = ReadRegistryInt("MenuValues", "Tools_Debug_Mode", 0) != 0;
    const std::string debugFolder = GetDocumentsFolder() + "/ZafDebugFiles";
    std::error_code ec;
    if (!std::filesystem::is_directory(debugFolder, ec)) {
        std::filesystem::create_directories(GetDocumentsFolder(), ec);
        if (!CreateFolder(debugFolder))
            QvMessageBox("Error: Can't Create directory 'DebugDir' in 'Document'");
    }
    SetTraceFolder(debugFolder);
    const ColorF background(240.0f / 255.0f, 1.0f, 1.0f, 1.0f);
    m_LogWindow =
        CreateQvLogger({0, 0}, {600, 400}, "Log Window for Debugging", background, nullptr, this,
                       debugFolder, "", debugMode, debugMode, ";Popup;SizeBox;");
    m_InfoWindow = CreateQvLogger({0, 0}, {600, 400}, "Info Window", background, nullptr, this, "",
                                  "", true, false, ";Popup;SizeBox;");
    LWB("CZAFView: first initialisation\n");
}

LRESULT CZAFView::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    std::function<void(unsigned)> observer;
    {
        std::lock_guard<std::mutex> guard(g_ObserverLock);
        observer = g_Observer;
    }
    if (observer)
        observer(message);
    if (message == kMsgEarlyShutdown) {
        TraceDebug("CZAFView::WindowProc: early shut-down (%u)\n", message);
        OnEarlyShutdown();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CZAFView::OnEarlyShutdown() {
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    // Threads first: nothing they use may go away while they run.
    m_ThreadManager.StopMyThreads();
}
