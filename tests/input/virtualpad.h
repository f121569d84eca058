#pragma once

#include <SDL.h>

#include <string>

// A game controller made of software: SDL's virtual joystick, two axes (x, y) and 16 buttons.
// It keeps SDL's joystick layer started while it lives, as a plugged-in controller keeps its
// driver.
class CVirtualPad {
public:
    explicit CVirtualPad(std::string name = "ZAF test pad") : m_Name(std::move(name)) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        m_Started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }
    ~CVirtualPad() {
        Unplug();
        if (m_Started)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    CVirtualPad(const CVirtualPad&) = delete;
    CVirtualPad& operator=(const CVirtualPad&) = delete;

    // Plugs the pad in; returns its controller index, -1 when SDL refused.
    int PlugIn() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 16;
        desc.name = m_Name.c_str();
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0)
            m_Joystick = SDL_JoystickOpen(index);
        return m_Joystick ? index : -1;
    }

    void Unplug() {
        if (!m_Joystick)
            return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(m_Joystick);
        SDL_JoystickClose(m_Joystick);
        m_Joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
    }

    // Takes effect at the reader's next poll.
    bool SetButton(int button, bool down) {
        return SDL_JoystickSetVirtualButton(m_Joystick, button, down ? 1 : 0) == 0;
    }
    bool SetAxis(int axis, int raw) {
        return SDL_JoystickSetVirtualAxis(m_Joystick, axis, static_cast<Sint16>(raw)) == 0;
    }

    bool Started() const { return m_Started; }

private:
    std::string m_Name;
    bool m_Started = false;
    SDL_Joystick* m_Joystick = nullptr;
};
