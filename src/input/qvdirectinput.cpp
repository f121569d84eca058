#include "input/qvdirectinput.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace {

std::mutex& SdlLock() {
    static std::mutex lock;
    return lock;
}

// The controllers found by the last enumeration, shared by the whole program (under SdlLock).
std::vector<TJoystick>& JoystickList() {
    static std::vector<TJoystick> list;
    return list;
}

// Starts SDL's joystick layer (counted by SDL, so every successful call needs one QuitSdl).
bool InitSdl() {
    // A program with its own event loop keeps Ctrl+C and SIGTERM to itself; without a video
    // subsystem no window focus exists, so controller input is always wanted.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    // Nobody pumps SDL's event queue: the state is read with SDL_JoystickUpdate instead, and
    // queued joystick events would only pile up.
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

void QuitSdl() {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::string GuidText(SDL_JoystickGUID guid) {
    char text[33] = {};
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return text;
}

std::string NameOr(const char* name) {
    return name ? name : "";
}

// Fills the program's joystick list with the controllers attached now (SDL started, under
// SdlLock).
const std::vector<TJoystick>& Enumerate() {
    std::vector<TJoystick>& list = JoystickList();
    list.clear();
    SDL_LockJoysticks();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        TJoystick joystick;
        joystick.name = NameOr(SDL_JoystickNameForIndex(i));
        joystick.guid = GuidText(SDL_JoystickGetDeviceGUID(i));
        if (SDL_Joystick* probe = SDL_JoystickOpen(i)) {
            joystick.forceFeedback = SDL_JoystickIsHaptic(probe) == SDL_TRUE;
            SDL_JoystickClose(probe);
        }
        TraceDebug("======================================================> Joystick found: "
                   "'%s'\n",
                   joystick.name.c_str());
        list.push_back(joystick);
    }
    SDL_UnlockJoysticks();
    return list;
}

} // namespace

struct CQvDirectInput::TDevice {
    bool sdlReady = false;
    int index = 0; // the controller index asked for
    SDL_Joystick* joystick = nullptr;
    SDL_Haptic* haptic = nullptr;
    bool hapticStarted = false;
    int axes = 0;
    int buttons = 0;
    std::string name;
    std::string guid;            // of the controller selected last, to find it again
    SDL_JoystickID refused = -1; // a controller that could not be opened, not tried again

    bool Select(int deviceIndex);
    void Open(int deviceIndex, bool announce);
    void StopAutoCentre();
    void Release();
    void PickUp();
    bool Poll();
};

bool CQvDirectInput::TDevice::Select(int deviceIndex) {
    joystick = SDL_JoystickOpen(deviceIndex);
    if (!joystick) {
        TraceDebug("CQvDirectInput: controller %d cannot be opened: %s\n", deviceIndex,
                   SDL_GetError());
        return false;
    }
    name = NameOr(SDL_JoystickName(joystick));
    guid = GuidText(SDL_JoystickGetGUID(joystick));
    axes = SDL_JoystickNumAxes(joystick);
    buttons = SDL_JoystickNumButtons(joystick);
    TraceDebug("CQvDirectInput: '%s' selected, %d axes, %d buttons\n", name.c_str(), axes, buttons);
    if (SDL_JoystickIsHaptic(joystick) == SDL_TRUE)
        StopAutoCentre();
    return true;
}

void CQvDirectInput::TDevice::StopAutoCentre() {
    // A force-feedback stick would otherwise pull itself back to the middle.
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
        TraceDebug("CQvDirectInput: no force feedback: %s\n", SDL_GetError());
        return;
    }
    hapticStarted = true;
    haptic = SDL_HapticOpenFromJoystick(joystick);
    const bool done = haptic && (SDL_HapticQuery(haptic) & SDL_HAPTIC_AUTOCENTER) != 0 &&
                      SDL_HapticSetAutocenter(haptic, 0) == 0;
    QV_ASSERT(done);
}

void CQvDirectInput::TDevice::Release() {
    if (haptic)
        SDL_HapticClose(haptic);
    haptic = nullptr;
    if (hapticStarted)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    hapticStarted = false;
    if (joystick)
        SDL_JoystickClose(joystick);
    joystick = nullptr;
}

void CQvDirectInput::TDevice::PickUp() {
    SDL_LockJoysticks();
    const int count = SDL_NumJoysticks();
    int chosen = -1;
    // The controller that was pulled out, wherever it is plugged in again; else whatever
    // controller now has the index asked for.
    for (int i = 0; i < count && !guid.empty() && chosen < 0; ++i)
        if (GuidText(SDL_JoystickGetDeviceGUID(i)) == guid)
            chosen = i;
    if (chosen < 0 && index >= 0 && index < count)
        chosen = index;
    if (chosen >= 0 && SDL_JoystickGetDeviceInstanceID(chosen) != refused)
        Open(chosen, true);
    SDL_UnlockJoysticks();
}

void CQvDirectInput::TDevice::Open(int deviceIndex, bool announce) {
    if (Select(deviceIndex)) {
        refused = -1;
        if (announce)
            IWG("Game controller '%s' connected\n", name.c_str());
        return;
    }
    // Asking again at every poll would only repeat the failure.
    refused = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    IWR("Game controller '%s' cannot be opened: %s\n",
        NameOr(SDL_JoystickNameForIndex(deviceIndex)).c_str(), SDL_GetError());
}

bool CQvDirectInput::TDevice::Poll() {
    if (!sdlReady)
        return false;
    SDL_JoystickUpdate();
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
        IWR("Game controller '%s' disconnected\n", name.c_str());
        Release();
    }
    if (!joystick)
        PickUp();
    return joystick != nullptr;
}

void CQvDirectInput::CountJoysticks(int& count, std::vector<TJoystick>& list) {
    std::lock_guard<std::mutex> guard(SdlLock());
    list.clear();
    if (InitSdl()) {
        list = Enumerate();
        QuitSdl();
    } else {
        TraceDebug("CQvDirectInput: no game controllers: %s\n", SDL_GetError());
    }
    count = static_cast<int>(list.size());
}

CQvDirectInput::CQvDirectInput(int index, int& count) : m_Device(std::make_unique<TDevice>()) {
    std::lock_guard<std::mutex> guard(SdlLock());
    TDevice& device = *m_Device;
    device.index = index;
    count = 0;
    device.sdlReady = InitSdl();
    if (!device.sdlReady) {
        IWR("Game controllers cannot be read: %s\n", SDL_GetError());
        return;
    }
    QV_ASSERT(index >= 0);
    SDL_LockJoysticks(); // the list stays as counted until the choice is made
    count = static_cast<int>(Enumerate().size());
    if (index >= 0 && index < count)
        device.Open(index, false);
    SDL_UnlockJoysticks();
}

CQvDirectInput::~CQvDirectInput() {
    std::lock_guard<std::mutex> guard(SdlLock());
    m_Device->Release();
    if (m_Device->sdlReady)
        QuitSdl();
}

int CQvDirectInput::ScaleAxis(int raw) {
    constexpr long kMin = SDL_JOYSTICK_AXIS_MIN;
    constexpr long kSpan = long{SDL_JOYSTICK_AXIS_MAX} - kMin;
    const long r = std::clamp<long>(raw, kMin, SDL_JOYSTICK_AXIS_MAX);
    // Linear from SDL's range onto -1000..1000, rounded to the nearest step.
    return static_cast<int>(((r - kMin) * 2 * kAxisRange + kSpan / 2) / kSpan) - kAxisRange;
}

bool CQvDirectInput::MyReadState(TState& state) {
    std::lock_guard<std::mutex> guard(SdlLock());
    TDevice& device = *m_Device;
    if (!device.Poll())
        return false;
    state.x = device.axes > 0 ? ScaleAxis(SDL_JoystickGetAxis(device.joystick, 0)) : 0;
    state.y = device.axes > 1 ? ScaleAxis(SDL_JoystickGetAxis(device.joystick, 1)) : 0;
    for (int b = 0; b < kButtons; ++b)
        state.buttons[b] = b < device.buttons && SDL_JoystickGetButton(device.joystick, b) != 0;
    return true;
}

bool CQvDirectInput::MyEdge(std::atomic<bool>& memory, bool fire, bool rearm) {
    if (!memory.load() && fire) {
        memory.store(true);
        return true;
    }
    if (memory.load() && rearm)
        memory.store(false);
    return false;
}

bool CQvDirectInput::ButtonPressed(int button, bool invert) {
    if (button < 0 || button >= kButtons)
        return false;
    TState state;
    if (!MyReadState(state))
        return false;
    const bool down = state.buttons[button] != invert;
    return MyEdge(m_ButtonEdge[button], down, !down);
}

bool CQvDirectInput::ButtonHeld(int button) {
    if (button < 0 || button >= kButtons)
        return false;
    TState state;
    return MyReadState(state) && state.buttons[button];
}

bool CQvDirectInput::RightPressed() {
    TState s;
    return MyReadState(s) && MyEdge(m_RightEdge, s.x > 500, s.x < 500);
}

bool CQvDirectInput::LeftPressed() {
    TState s;
    return MyReadState(s) && MyEdge(m_LeftEdge, s.x < -500, s.x >= -499);
}

bool CQvDirectInput::DownPressed() {
    TState s;
    return MyReadState(s) && MyEdge(m_DownEdge, s.y > 500, s.y < 500);
}

bool CQvDirectInput::UpPressed() {
    TState s;
    return MyReadState(s) && MyEdge(m_UpEdge, s.y < -500, s.y >= -499);
}

bool CQvDirectInput::GetStickPosition(int& x, int& y) {
    TState state;
    if (!MyReadState(state))
        return false;
    x = state.x;
    y = state.y;
    return true;
}

bool CQvDirectInput::IsConnected() {
    std::lock_guard<std::mutex> guard(SdlLock());
    return m_Device->Poll();
}
