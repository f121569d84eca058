#pragma once

#include <cstdint>
#include <functional>

class QObject;

// Window messages between the program's parts. A target answers in WindowProc; SendMessage runs it
// synchronously on the GUI thread (directly when already there), PostMessage queues it there.
// Without a running Qt application both call the target directly on the caller's thread.

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// The fixed message numbers.
constexpr unsigned kMsgKeyDown = 1221;         // key press from the keyboard filter
constexpr unsigned kMsgKeyUp = 1222;           // key release from the keyboard filter
constexpr unsigned kMsgEarlyShutdown = 1233;   // frame -> view before the windows go
constexpr unsigned kMsgOscilloscope = 1234;    // oscilloscope event to its parent
constexpr unsigned kMsgSpinChanged = 1235;     // a control panel's spin button changed
constexpr unsigned kMsgPanelMouse = 1236;      // a panel's mouse messages follow
constexpr unsigned kMsgRecordingPicked = 1237; // recording picked in the grid

class CQvMessageTarget {
public:
    virtual ~CQvMessageTarget();
    virtual LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    CQvMessageTarget();
    CQvMessageTarget(const CQvMessageTarget&) = delete;
    CQvMessageTarget& operator=(const CQvMessageTarget&) = delete;
};

LRESULT SendMessage(CQvMessageTarget* target, unsigned message, WPARAM wParam, LPARAM lParam);
bool PostMessage(CQvMessageTarget* target, unsigned message, WPARAM wParam, LPARAM lParam);
// Runs a function on the GUI thread and waits for it (directly when already there).
void RunOnGuiThreadAndWait(const std::function<void()>& function);
// Queues a function to the GUI thread (directly run when there is no Qt application).
void RunOnGuiThread(std::function<void()> function);
// The same, dropped when context is gone by the time it would run (a window closed meanwhile).
void RunOnGuiThread(QObject* context, std::function<void()> function);
bool IsGuiThread();
