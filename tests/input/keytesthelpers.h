#pragma once

#include "foundation/qvmessages.h"
#include "input/qvkeyboardinput.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <vector>

// The view's part in the key path: it records every message it gets and hands 1221/1222 to its
// keyboard input, as the main view's WindowProc does.
class CViewDouble : public CQvMessageTarget {
public:
    struct TMessage {
        unsigned message;
        WPARAM wParam;
        LPARAM lParam;
        friend bool operator==(const TMessage&, const TMessage&) = default;
    };

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        if (keyboard && (message == kMsgKeyDown || message == kMsgKeyUp))
            keyboard->OnKeyMessage(message, wParam);
        return 0;
    }

    std::vector<TMessage> messages;
    CQvKeyboardInput* keyboard = nullptr;
};

// A top-level window that records the keys it is given.
class CKeyWindow : public QWidget {
public:
    explicit CKeyWindow(Qt::WindowFlags flags = {}) : QWidget(nullptr, flags) {
        resize(200, 150);
        show();
    }
    std::vector<int> pressed;
    std::vector<int> released;

protected:
    void keyPressEvent(QKeyEvent* event) override { pressed.push_back(event->key()); }
    void keyReleaseEvent(QKeyEvent* event) override { released.push_back(event->key()); }
};

// Typing goes through the window system's path, as a real keyboard's events do; the messages the
// filter posts are delivered before the typing call returns.
inline void DeliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyPress(window.windowHandle(), key, modifiers);
    DeliverPosted();
}

inline void Release(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyRelease(window.windowHandle(), key, modifiers);
    DeliverPosted();
}

inline void Click(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window.windowHandle(), key, modifiers);
    DeliverPosted();
}
