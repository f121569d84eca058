#pragma once

#include "foundation/qvmessages.h"

#include <QObject>

#include <set>
#include <vector>

class QKeyEvent;

// Turns presses and releases of a fixed set of keys into the messages 1221 (press) and 1222
// (release) to a target, with the key's code (qvvirtualkeys.h) in wParam and 0 in lParam. It is
// an event filter on the whole application, so a key reaches the target whichever of the
// program's windows has the focus, and it never keeps a key from the focused window. Presses
// typed into an editable text or value field are the field's alone and are not passed on, and so
// are presses in a window that keeps its keys for itself (kOwnKeysProperty set on its QWindow:
// the onset check uses the arrows, digits and letters as its own keys).
// Create and destroy it on the GUI thread; it needs a running Qt application.
class CQvKeyboardHook : public QObject {
public:
    static constexpr const char* kOwnKeysProperty = "zafOwnKeys";

    explicit CQvKeyboardHook(CQvMessageTarget* target);
    ~CQvKeyboardHook() override;
    CQvKeyboardHook(const CQvKeyboardHook&) = delete;
    CQvKeyboardHook& operator=(const CQvKeyboardHook&) = delete;

    // Watches one more key (a code of qvvirtualkeys.h).
    void AddKey(int virtualKey);

    // The code that a key event stands for; 0 for keys without one.
    static int VirtualKeyOf(const QKeyEvent& event);
    // The widget with the keyboard focus takes typed text (an editable field).
    static bool FocusTakesText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MyReleaseAll();

    CQvMessageTarget* m_Target;
    std::vector<int> m_WatchedKeys;
    std::set<int> m_Down; // watched keys pressed and not yet released
};
