#include "input/qvkeyboardhook.h"

#include "foundation/qvtrace.h"
#include "input/qvvirtualkeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

CQvKeyboardHook::CQvKeyboardHook(CQvMessageTarget* target) : m_Target(target) {
    QCoreApplication* app = QCoreApplication::instance();
    QV_ASSERT(app != nullptr);
    QV_ASSERT(IsGuiThread());
    if (app)
        app->installEventFilter(this);
}

CQvKeyboardHook::~CQvKeyboardHook() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void CQvKeyboardHook::AddKey(int virtualKey) {
    m_WatchedKeys.push_back(virtualKey);
}

int CQvKeyboardHook::VirtualKeyOf(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // The number pad's digits have codes of their own on the desktop, so only the digit
        // row counts.
        if (event.modifiers() & Qt::KeypadModifier)
            return 0;
        return VK_0 + (key - Qt::Key_0);
    }
    switch (key) {
    case Qt::Key_M:
        return VK_M;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Control:
        return VK_CONTROL;
    default:
        return 0;
    }
}

bool CQvKeyboardHook::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Every key event from the window system is delivered to its window first and then
        // handed down to widgets, each step passing this filter again: the window step alone
        // sees each event exactly once.
        if (!watched->isWindowType())
            break;
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The keyboard's auto-repeat is not a new press (and on X11 comes as release/press
        // pairs that would end a held key).
        if (key->isAutoRepeat())
            break;
        int code = VirtualKeyOf(*key);
        if (code == VK_LCONTROL || code == VK_RCONTROL)
            code = VK_CONTROL;
        if (code == 0 ||
            std::find(m_WatchedKeys.begin(), m_WatchedKeys.end(), code) == m_WatchedKeys.end())
            break;
        const bool press = event->type() == QEvent::KeyPress;
        // A key typed into a text or value field is the field's: "1" there is a digit, not a
        // go. So is a key in a popup: a file name's completion list takes the focus from its
        // field while the name is typed on, and an open menu or list is being chosen from.
        // Releases still pass, so a key pressed elsewhere never stays held.
        if (press && code != VK_CONTROL &&
            (FocusTakesText() || static_cast<const QWindow*>(watched)->type() == Qt::Popup)) {
            TraceDebug("Code %d typed into a text field: no run key\n", code);
            break;
        }
        if (press && watched->property(kOwnKeysProperty).toBool()) {
            TraceDebug("Code %d in a window with keys of its own: no run key\n", code);
            break;
        }
        TraceDebug("Code = '%c' %d %d\n", code >= 0x20 && code < 0x7F ? code : '?', code, press);
        if (press)
            m_Down.insert(code);
        else
            m_Down.erase(code);
        PostMessage(m_Target, press ? kMsgKeyDown : kMsgKeyUp, static_cast<WPARAM>(code), 0);
        break;
    }
    case QEvent::ApplicationDeactivate:
        MyReleaseAll();
        break;
    case QEvent::ApplicationStateChange:
        if (static_cast<const QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            MyReleaseAll();
        break;
    default:
        break;
    }
    return false; // keys are never swallowed
}

bool CQvKeyboardHook::FocusTakesText() {
    // Every widget that takes typed text (line and text edits that are not read-only, spin
    // boxes, the settings panel's value fields) says so to the input method.
    QObject* focus = QGuiApplication::focusObject();
    if (!focus)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

void CQvKeyboardHook::MyReleaseAll() {
    // Keys released while another program has the keyboard never reach us: end them here so
    // that no key stays held for good.
    for (int code : m_Down)
        PostMessage(m_Target, kMsgKeyUp, static_cast<WPARAM>(code), 0);
    m_Down.clear();
}
