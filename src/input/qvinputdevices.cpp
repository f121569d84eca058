/*
 * Combines the keyboard and the game controller into one input. Each question is put to the
 * controller and then to the keyboard, and the two answers are ORed. ForgetPresses reuses these
 * questions to consume pending edges.
 */
#include "input/qvinputdevices.h"

#include "input/qvvirtualkeys.h"

CQvInputDevices::CQvInputDevices(CQvMessageTarget* target, int index, int& count)
    : m_Keyboard(std::make_unique<CQvKeyboardInput>(target)),
      m_Joystick(std::make_unique<CQvDirectInput>(index, count)) {}

CQvInputDevices::~CQvInputDevices() {
    // The controller is released before the keyboard, explicitly rather than by member order.
    m_Joystick.reset();
    m_Keyboard.reset();
}

bool CQvInputDevices::ButtonPressed(int button, bool invert) {
    // Both answers are taken before combining, since || would skip the keyboard and leave its edge
    // memory unconsumed.
    const bool joystick = m_Joystick->ButtonPressed(button, invert);
    const bool keyboard = m_Keyboard->ButtonPressed(button);
    return joystick || keyboard;
}

bool CQvInputDevices::ButtonHeld(int button) {
    const bool joystick = m_Joystick->ButtonHeld(button);
    const bool keyboard = m_Keyboard->ButtonHeld(button);
    return joystick || keyboard;
}

bool CQvInputDevices::RightPressed() {
    const bool joystick = m_Joystick->RightPressed();
    const bool keyboard = m_Keyboard->RightPressed();
    return joystick || keyboard;
}

bool CQvInputDevices::LeftPressed() {
    const bool joystick = m_Joystick->LeftPressed();
    const bool keyboard = m_Keyboard->LeftPressed();
    return joystick || keyboard;
}

bool CQvInputDevices::DownPressed() {
    const bool joystick = m_Joystick->DownPressed();
    const bool keyboard = m_Keyboard->DownPressed();
    return joystick || keyboard;
}

bool CQvInputDevices::UpPressed() {
    const bool joystick = m_Joystick->UpPressed();
    const bool keyboard = m_Keyboard->UpPressed();
    return joystick || keyboard;
}

void CQvInputDevices::ForgetPresses() {
    for (int button = 0; button <= 9; ++button)
        ButtonPressed(button);
    RightPressed();
    LeftPressed();
    DownPressed();
    UpPressed();
    m_Keyboard->KeyPressed(VK_M, 'm');
}
