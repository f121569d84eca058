#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// One game controller found by an enumeration.
struct TJoystick {
    std::string name;
    bool forceFeedback = false;
    std::string guid; // the controller's model and bus, as text
};

// Reads one game controller through SDL's joystick layer and answers the questions of the
// experimenter's input loop: was a button just pressed, is it held, was the stick just pushed to
// one side. Every question reads the controller at that moment; a question that cannot read it
// answers false and leaves its edge memory as it was.
//
// The controller may come and go while the program runs: one plugged in later is taken up at the
// next question, one pulled out is reported once in red and answers false until it (or another
// at the chosen index) is back.
//
// Threads: the object is made and destroyed on the GUI thread and asked from the input thread.
// SDL's joystick list can change between a count and a use of an index, and opening, updating and
// closing devices must not overlap, so every SDL call of this class is made under one
// process-wide lock (with SDL's own joystick lock around sequences that walk the device list).
// The edge memories are atomic so that a question may come from any thread.
class CQvDirectInput {
public:
    static constexpr int kButtons = 12; // buttons 0 to 11 are read, the others never
    static constexpr int kAxisRange = 1000;

    // Enumerates the attached controllers: count and list of what is attached now.
    static void CountJoysticks(int& count, std::vector<TJoystick>& list);

    // Enumerates again, writes the number of controllers to count and selects the one at index
    // (or, when there is none yet, the first to appear there).
    CQvDirectInput(int index, int& count);
    ~CQvDirectInput();
    CQvDirectInput(const CQvDirectInput&) = delete;
    CQvDirectInput& operator=(const CQvDirectInput&) = delete;

    // True once per press of the button; with invert, once per release instead.
    bool ButtonPressed(int button, bool invert = false);
    // The button is down now.
    bool ButtonHeld(int button);
    // True once each time the stick passes half its travel to that side; armed again only when
    // it has come back (to below 500 right and down, to -499 or more left and up).
    bool RightPressed();
    bool LeftPressed();
    bool DownPressed();
    bool UpPressed();

    // The stick's position, each axis -1000..1000 (x grows to the right, y downward).
    bool GetStickPosition(int& x, int& y);
    // A controller is selected and attached now.
    bool IsConnected();

    // SDL's axis value (-32768..32767) on the range -1000..1000.
    static int ScaleAxis(int raw);

private:
    struct TState {
        int x = 0;
        int y = 0;
        std::array<bool, kButtons> buttons{};
    };
    struct TDevice;

    bool MyReadState(TState& state);
    static bool MyEdge(std::atomic<bool>& memory, bool fire, bool rearm);

    std::unique_ptr<TDevice> m_Device; // SDL's side, touched under the SDL lock only
    std::array<std::atomic<bool>, kButtons> m_ButtonEdge{};
    std::atomic<bool> m_RightEdge{false};
    std::atomic<bool> m_LeftEdge{false};
    std::atomic<bool> m_DownEdge{false};
    std::atomic<bool> m_UpEdge{false};
};
