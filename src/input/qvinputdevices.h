#pragma once

#include "foundation/qvmessages.h"
#include "input/qvdirectinput.h"
#include "input/qvkeyboardinput.h"

#include <memory>

// The experimenter's one input device: the game controller and the keyboard together. Every
// question asks both (so both edge memories stay in step) and answers true when either does.
// The controller part always exists, so that a controller plugged in after the start is used.
class CQvInputDevices {
public:
    // Made on the GUI thread; the key messages go to target. Writes the number of controllers
    // found to count and selects the controller at index.
    CQvInputDevices(CQvMessageTarget* target, int index, int& count);
    ~CQvInputDevices();
    CQvInputDevices(const CQvInputDevices&) = delete;
    CQvInputDevices& operator=(const CQvInputDevices&) = delete;

    bool ButtonPressed(int button, bool invert = false);
    bool ButtonHeld(int button);
    bool RightPressed();
    bool LeftPressed();
    bool DownPressed();
    bool UpPressed();
    // Uses up every press made so far, on both devices, so that a press made while nothing
    // could act on it is not taken as a request later. Call it while no other thread asks.
    void ForgetPresses();

    // For KeyPressed and for OnKeyMessage with every 1221/1222 the target receives.
    CQvKeyboardInput& GetKeyboard() { return *m_Keyboard; }
    CQvDirectInput& GetJoystick() { return *m_Joystick; }

private:
    // Declared in this order so that the controller goes first, then the keyboard.
    std::unique_ptr<CQvKeyboardInput> m_Keyboard;
    std::unique_ptr<CQvDirectInput> m_Joystick;
};
