/*
 * Counts presses of the fifteen keys in kKeys from the hook's messages and answers polls about
 * them. A key's index in kKeys is its slot in the held, press-count and seen arrays, and each
 * Pressed question asks whether that count has moved since the key was last asked. Control has no
 * slot and only sets the flag that mutes the other keys.
 */
#include "input/qvkeyboardinput.h"

#include "foundation/qvtrace.h"
#include "input/qvkeyboardhook.h"
#include "input/qvvirtualkeys.h"

namespace {
// The watched keys in the order they are registered; Control is watched besides them.
constexpr std::array<int, 15> kKeys = {VK_M, '1', '2',  '3',     '4',      '5',   '6',    '7',
                                       '8',  '9', VK_0, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
} // namespace

CQvKeyboardInput::CQvKeyboardInput(CQvMessageTarget* target)
    : m_Hook(std::make_unique<CQvKeyboardHook>(target)) {
    for (int code : kKeys)
        m_Hook->AddKey(code);
    // All three Control codes are watched, and OnKeyMessage folds them into one.
    m_Hook->AddKey(VK_CONTROL);
    m_Hook->AddKey(VK_LCONTROL);
    m_Hook->AddKey(VK_RCONTROL);
}

// Defined here, where CQvKeyboardHook is a complete type, so the unique_ptr can destroy it.
CQvKeyboardInput::~CQvKeyboardInput() = default;

// Button 0 gives '1' and button 8 gives '9'. Button 9 gives VK_0, and any other button gives 0,
// which has no slot.
int CQvKeyboardInput::KeyForButton(int button) {
    if (button >= 0 && button <= 8)
        return '1' + button;
    if (button == 9)
        return VK_0;
    return 0;
}

int CQvKeyboardInput::MySlot(int code) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == code)
            return static_cast<int>(i);
    return -1;
}

void CQvKeyboardInput::OnKeyMessage(unsigned message, WPARAM wParam) {
    QV_ASSERT(message == kMsgKeyDown || message == kMsgKeyUp);
    if (message != kMsgKeyDown && message != kMsgKeyUp)
        return;
    const bool press = message == kMsgKeyDown;
    int code = static_cast<int>(wParam);
    if (code == VK_LCONTROL || code == VK_RCONTROL)
        code = VK_CONTROL;
    if (code == VK_CONTROL) {
        m_ControlHeld.store(press);
        if (press)
            for (auto& held : m_Held)
                held.store(false);
        return;
    }
    const int slot = MySlot(code);
    // Releases are dropped as well while Control is held. That does no harm, because pressing
    // Control already cleared every held flag.
    if (slot < 0 || m_ControlHeld.load())
        return;
    if (!press) {
        m_Held[slot].store(false);
        return;
    }
    // A press of a key that is already down (a repeated message) is no new press.
    if (!m_Held[slot].exchange(true))
        m_Presses[slot].fetch_add(1, std::memory_order_acq_rel);
}

// Several presses between two calls give one true. With seen at 1 and the count at 3, the call
// stores 3 and returns true, and the next call returns false until another press.
bool CQvKeyboardInput::MyPressedEdge(int code) {
    const int slot = MySlot(code);
    if (slot < 0)
        return false;
    const std::uint32_t presses = m_Presses[slot].load(std::memory_order_acquire);
    return m_Seen[slot].exchange(presses) != presses;
}

bool CQvKeyboardInput::ButtonPressed(int button) {
    const int code = KeyForButton(button);
    return code != 0 && MyPressedEdge(code);
}

bool CQvKeyboardInput::ButtonHeld(int button) const {
    const int slot = MySlot(KeyForButton(button));
    return slot >= 0 && m_Held[slot].load();
}

bool CQvKeyboardInput::RightPressed() {
    return MyPressedEdge(VK_RIGHT);
}

bool CQvKeyboardInput::LeftPressed() {
    return MyPressedEdge(VK_LEFT);
}

bool CQvKeyboardInput::DownPressed() {
    return MyPressedEdge(VK_DOWN);
}

bool CQvKeyboardInput::UpPressed() {
    return MyPressedEdge(VK_UP);
}

bool CQvKeyboardInput::KeyPressed(int codeA, int codeB) {
    const bool first = MyPressedEdge(codeA);
    // Both keys are asked before the results are combined, so one call consumes the pending
    // presses of both. The same code given twice is asked only once.
    const bool second = codeB != codeA && MyPressedEdge(codeB);
    return first || second;
}
