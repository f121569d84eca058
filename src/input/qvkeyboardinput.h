#pragma once

#include "foundation/qvmessages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CQvKeyboardHook;

// The keyboard as a second game controller: the digit keys stand for buttons 0 to 9 ("1" is
// button 0, ..., "9" is button 8, "0" is button 9) and the arrow keys for the stick; M is asked
// on its own with KeyPressed.
//
// The key hook posts 1221/1222 to the target window, whose WindowProc hands them to
// OnKeyMessage on the GUI thread; the questions come from the input thread. Each key keeps its
// own held flag and a count of its presses, all atomic: a question sees every press once, even
// one that was pressed and released between two polls or overlapped by another key.
// Keys pressed while Control is held count for nothing, and pressing Control ends the keys held
// at that moment.
class CQvKeyboardInput {
public:
    explicit CQvKeyboardInput(CQvMessageTarget* target);
    ~CQvKeyboardInput();
    CQvKeyboardInput(const CQvKeyboardInput&) = delete;
    CQvKeyboardInput& operator=(const CQvKeyboardInput&) = delete;

    // Fed with every 1221 (press) and 1222 (release) the target receives; wParam is the code.
    void OnKeyMessage(unsigned message, WPARAM code);

    // True once per press of the key that stands for the button (buttons 0 to 9).
    bool ButtonPressed(int button);
    // The key that stands for the button is down now.
    bool ButtonHeld(int button) const;
    // True once per press of the arrow key.
    bool RightPressed();
    bool LeftPressed();
    bool DownPressed();
    bool UpPressed();
    // True once per press of either key (codes of qvvirtualkeys.h); unwatched codes never are.
    bool KeyPressed(int codeA, int codeB);

    // The code of the key that stands for a button, 0 for buttons without one.
    static int KeyForButton(int button);

private:
    static constexpr std::size_t kKeyCount = 15;
    static int MySlot(int code);
    bool MyPressedEdge(int code);

    std::unique_ptr<CQvKeyboardHook> m_Hook;
    std::array<std::atomic<bool>, kKeyCount> m_Held{};
    std::array<std::atomic<std::uint32_t>, kKeyCount> m_Presses{};
    std::array<std::atomic<std::uint32_t>, kKeyCount> m_Seen{};
    std::atomic<bool> m_ControlHeld{false};
};
