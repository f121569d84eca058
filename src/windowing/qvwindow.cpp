#include "windowing/qvwindow.h"

#include "foundation/qvtrace.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

namespace {
// The initial text of a new window; set-up replaces it with the window's name.
const char* const kInitialText = "Snuffen";

Qt::WindowFlags PopupFlags() {
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}
} // namespace

CQvWindow::CQvWindow(int x, int y, int width, int height, const std::string& name, CWinApp* app,
                     CWnd* parent, QWidget* client, const std::string& flags)
    : CWnd(HasFlag(flags, "Embedded") ? parent : nullptr,
           HasFlag(flags, "Embedded") ? Qt::Widget : PopupFlags()),
      m_Parent(parent), m_Client(client), m_Embedded(HasFlag(flags, "Embedded")) {
    setWindowTitle(kInitialText);
    resize(0, 0);
    if (m_Embedded) {
        SetupWindow(x, y, width, height, name, name, app, this, ";ForcePlacement;");
        return;
    }
    QV_ASSERT(HasFlag(flags, "Popup"));
    if (parent) {
        // Owned by the parent the way a tool window is: kept above it, not inside it.
        QWidget* top = parent->window();
        top->winId();
        winId();
        windowHandle()->setTransientParent(top->windowHandle());
    }
    SetupWindow(x, y, width, height, name, name, app, this, flags);
    if (!HasFlag(flags, "SizeBox"))
        setFixedSize(size());
}

CQvWindow::~CQvWindow() = default;

QRect CQvWindow::ClientRect() const {
    // An embedded window draws a one-pixel border around its client area.
    return m_Embedded ? rect().adjusted(1, 1, -1, -1) : rect();
}

void CQvWindow::SetClientWindow(QWidget* client) {
    m_Client = client;
    FitClient();
}

void CQvWindow::FitClient() {
    if (m_Client && m_Client->parentWidget() == this)
        m_Client->setGeometry(ClientRect());
}

bool CQvWindow::KeepDraggedWindowOnFirstMonitor() {
    if (m_Embedded || !isVisible())
        return false;
    const CRect current = WindowRect(this);
    CRect proposed = current;
    KeepOnFirstMonitor(proposed);
    if (proposed == current)
        return false;
    setGeometry(proposed.left, proposed.top, proposed.Width(), proposed.Height());
    return true;
}

void CQvWindow::moveEvent(QMoveEvent* event) {
    CWnd::moveEvent(event);
    if (!GetManagedWindow())
        return; // not set up yet
    // Only a move the user made is held to the first screen; the program places windows where
    // it wants them (a screen on the second monitor among them).
    if (event->spontaneous() && KeepDraggedWindowOnFirstMonitor())
        return; // the move back comes here again
    SaveCurrentWindowPos();
    if (m_Parent)
        PostMessage(m_Parent.data(), kMsgWindowMoved, 0, 0);
}

void CQvWindow::resizeEvent(QResizeEvent* event) {
    CWnd::resizeEvent(event);
    if (GetManagedWindow())
        SaveCurrentWindowPos();
    FitClient();
}

void CQvWindow::closeEvent(QCloseEvent* event) {
    TraceDebug("Hurra!\n");
    SetShow(false);
    event->ignore();
}

void CQvWindow::paintEvent(QPaintEvent* event) {
    CWnd::paintEvent(event);
    if (!m_Embedded)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
