/*
 * Builds a control panel window whose spin buttons and static lines are created on the GUI thread,
 * even when a worker thread asks for them, and then filed by the caller's id. Each add blocks
 * until the GUI thread has made the control, then records it in a map guarded by a mutex, so any
 * thread can look it up with GetControlPointer. Spin steps and mouse activity go to the notify
 * window as messages. Moves and resizes store the window's placement only once setup is done and
 * the window is visible.
 */
#include "components/qvpanelwindow.h"

#include "components/qvcomponentwindow.h"
#include "components/qvqtspinbutton.h"
#include "components/qvqtstatic.h"
#include "foundation/qvtrace.h"

#include <QMouseEvent>

#include <algorithm>

CQvPanelWindow::CQvPanelWindow(const TQvSuperWindowParams& params)
    : CWnd(nullptr, QvComponentWindow::WindowFlagsFor(params.windowFlags)), m_Name(params.name),
      m_Notify(params.notify) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QvComponentWindow::ToQColor(params.background));
    setPalette(palette);
    setAutoFillBackground(true);
    setMouseTracking(true);
    SetupWindow(params.position.x, params.position.y, params.size.cx, params.size.cy, params.name,
                params.caption, params.app, this, params.windowFlags);
    // Set only after SetupWindow, so the move and resize events raised while placing the window do
    // not save its placement.
    m_SetUp = true;
}

CQvPanelWindow::~CQvPanelWindow() = default;

void CQvPanelWindow::Register(int id, void* control) {
    // Lookups may come from any thread, so the map is only touched under this lock.
    std::lock_guard<std::mutex> guard(m_ControlsLock);
    // Ids are the caller's own; a repeated one is a mistake, and the newer control answers to it.
    QV_ASSERT(m_Controls.count(id) == 0);
    m_Controls[id] = control;
}

CQvSpinButton* CQvPanelWindow::AddSpinButton(int id, const std::string& label, double minimum,
                                             double maximum, double step, double value,
                                             int decimals, const std::string& unit, ColorF text,
                                             ColorF background, CPoint position, CSize labelSize,
                                             CSize valueSize) {
    CQvQtSpinButton* spin = nullptr;
    // The call waits for the GUI thread, so capturing locals by reference is valid and spin is set
    // before it is registered below.
    RunOnGuiThreadAndWait([&] {
        CQvQtSpinButton::TSetup setup{id,       label, minimum, maximum,    step,      value,
                                      decimals, unit,  text,    background, labelSize, valueSize};
        spin = new CQvQtSpinButton(this, setup, [this](CQvQtSpinButton* s) { SpinChanged(s); });
        spin->move(position.x, position.y);
        spin->show();
        // The panel grows to hold a button whose texts needed more room than asked for.
        const int right = position.x + spin->width() + std::max(position.x, 0);
        if (right > width())
            resize(right, height());
    });
    // The base-class pointer is what gets stored as void*, so callers of GetControlPointer must
    // cast back to CQvSpinButton*, not to the Qt class.
    CQvSpinButton* result = spin;
    Register(id, result);
    return result;
}

CQvStatic* CQvPanelWindow::AddStatic(int id, const std::string& text, const std::string& font,
                                     int size, bool flag, ColorF textColour, ColorF background,
                                     CPoint position, CSize size2) {
    CQvQtStatic* line = nullptr;
    RunOnGuiThreadAndWait([&] {
        line = new CQvQtStatic(this, id, text, QvComponentWindow::CellHeightFont(font, size, flag),
                               textColour, background, position, size2, &m_StaticUpdates);
        m_StaticUpdates.Add(line);
        line->show();
    });
    CQvStatic* result = line;
    Register(id, result);
    return result;
}

void* CQvPanelWindow::GetControlPointer(int id) {
    std::lock_guard<std::mutex> guard(m_ControlsLock);
    auto it = m_Controls.find(id);
    // An unknown id gives null.
    return it == m_Controls.end() ? nullptr : it->second;
}

void CQvPanelWindow::SpinChanged(CQvQtSpinButton* spin) {
    CQvSpinButton* control = spin;
    SendMessage(m_Notify, kMsgSpinChanged, static_cast<WPARAM>(spin->GetId()),
                reinterpret_cast<LPARAM>(control));
}

void CQvPanelWindow::PassMouse(unsigned message, QMouseEvent* event) {
    // Without a notify window, mouse activity goes nowhere.
    if (!m_Notify)
        return;
    const QPoint at = event->position().toPoint();
    // Only the left button's state is reported in wParam.
    const WPARAM keys = (event->buttons() & Qt::LeftButton) ? kMouseLeftButton : 0;
    // Announces the panel's name before the mouse message itself, so the receiver knows which
    // panel the next message is from.
    SendMessage(m_Notify, kMsgPanelMouse, 0, reinterpret_cast<LPARAM>(m_Name.c_str()));
    SendMessage(m_Notify, message, keys, MakeMouseLParam(at.x(), at.y()));
}

void CQvPanelWindow::mousePressEvent(QMouseEvent* event) {
    // Other buttons are not forwarded, but the base class still sees every press.
    if (event->button() == Qt::LeftButton)
        PassMouse(kMsgLButtonDown, event);
    CWnd::mousePressEvent(event);
}

void CQvPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        PassMouse(kMsgLButtonUp, event);
    CWnd::mouseReleaseEvent(event);
}

void CQvPanelWindow::mouseMoveEvent(QMouseEvent* event) {
    PassMouse(kMsgMouseMove, event);
    CWnd::mouseMoveEvent(event);
}

void CQvPanelWindow::moveEvent(QMoveEvent* event) {
    CWnd::moveEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}

void CQvPanelWindow::resizeEvent(QResizeEvent* event) {
    CWnd::resizeEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}
