/*
 * Tests CQvDirectInput, the game controller reader, against a CVirtualPad driven through SDL that
 * the tests plug in, unplug and set button by button and axis by axis. The Joystick fixture plugs
 * in one pad and builds a reader for its index. ButtonPressed and the direction questions report
 * each change once, while ButtonHeld reports the current state. Losing the pad is logged once in
 * red on the Info channel, and the same reader takes the pad up again when it returns.
 */
#include "foundation/qvlog.h"
#include "input/qvdirectinput.h"
#include "virtualpad.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

int RedInfoLinesWith(const std::string& fragment) {
    int count = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        if (line.colour == EQvTextColour::Red && line.text.find(fragment) != std::string::npos)
            ++count;
    return count;
}

// The raw axis value that reads as the given position.
int RawFor(int position) {
    for (int raw = SDL_JOYSTICK_AXIS_MIN; raw <= SDL_JOYSTICK_AXIS_MAX; ++raw)
        if (CQvDirectInput::ScaleAxis(raw) == position)
            return raw;
    // ADD_FAILURE marks the test failed but lets it go on, with 0 returned as the centre.
    ADD_FAILURE() << "no raw value for " << position;
    return 0;
}

// One pad plugged in at start, and the reader that selected it.
class Joystick : public ::testing::Test {
protected:
    void SetUp() override {
        // Started() is false when the pad could not be made; SDL_GetError shows why.
        ASSERT_TRUE(m_Pad.Started()) << SDL_GetError();
        m_Index = m_Pad.PlugIn();
        ASSERT_GE(m_Index, 0) << SDL_GetError();
        int count = -1;
        // The constructor reports the controller count through count, which must be this pad's
        // index + 1 because it was plugged in last.
        m_Input = std::make_unique<CQvDirectInput>(m_Index, count);
        ASSERT_EQ(count, m_Index + 1);
        ASSERT_TRUE(m_Input->IsConnected());
    }

    CVirtualPad m_Pad;
    int m_Index = -1;
    std::unique_ptr<CQvDirectInput> m_Input;
};

// One poll: the state set on the pad, then the expected ButtonPressed and ButtonHeld answers.
struct TButtonStep {
    bool down;
    bool pressed;
    bool held;
};

TEST_F(Joystick, OnePressPerPushAndHeldWhileDown) {
    // Pressed is true only on the first poll after the button goes down (steps 1 and 6), while
    // held is true on every poll while it is down.
    const std::vector<TButtonStep> steps = {
        {false, false, false}, {true, true, true},    {true, false, true}, {true, false, true},
        {false, false, false}, {false, false, false}, {true, true, true},  {false, false, false},
    };
    // Button 0, a middle button and 11, the highest one reported.
    for (int button : {0, 4, 11}) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            ASSERT_TRUE(m_Pad.SetButton(button, steps[i].down));
            EXPECT_EQ(m_Input->ButtonPressed(button), steps[i].pressed)
                << "button " << button << " step " << i;
            EXPECT_EQ(m_Input->ButtonHeld(button), steps[i].held)
                << "button " << button << " step " << i;
        }
    }
}

TEST_F(Joystick, InvertReportsTheReleaseInsteadOfThePress) {
    ASSERT_TRUE(m_Pad.SetButton(2, true));
    // With invert set, ButtonPressed reports the release instead: false while the button is down,
    // then true once on the first poll after it comes up.
    EXPECT_FALSE(m_Input->ButtonPressed(2, true)); // down, read inverted: not "pressed"
    EXPECT_FALSE(m_Input->ButtonPressed(2, true));
    ASSERT_TRUE(m_Pad.SetButton(2, false));
    EXPECT_TRUE(m_Input->ButtonPressed(2, true));
    EXPECT_FALSE(m_Input->ButtonPressed(2, true));
    EXPECT_FALSE(m_Input->ButtonHeld(2));
}

TEST_F(Joystick, ButtonsAboveElevenAreNeverReported) {
    for (int button = 0; button < 16; ++button)
        ASSERT_TRUE(m_Pad.SetButton(button, true));
    // Button 11 is still reported, while 12 and above, and negative numbers, give false even with
    // every pad button down.
    EXPECT_TRUE(m_Input->ButtonPressed(11));
    EXPECT_TRUE(m_Input->ButtonHeld(11));
    for (int button : {-1, 12, 13, 15, 100}) {
        EXPECT_FALSE(m_Input->ButtonPressed(button)) << button;
        EXPECT_FALSE(m_Input->ButtonHeld(button)) << button;
    }
}

TEST_F(Joystick, AxesAreScaledToPlusMinusThousand) {
    // ScaleAxis maps the SDL range onto -1000..1000: -32768 gives -1000, 16384 gives 500 and 16401
    // already gives 501.
    const std::vector<std::pair<int, int>> table = {
        {-32768, -1000}, {-16384, -500}, {0, 0}, {16384, 500}, {16401, 501}, {32767, 1000},
    };
    for (const auto& [raw, position] : table) {
        EXPECT_EQ(CQvDirectInput::ScaleAxis(raw), position) << raw;
        ASSERT_TRUE(m_Pad.SetAxis(0, raw));
        ASSERT_TRUE(m_Pad.SetAxis(1, -raw - 1)); // the mirror image of raw in SDL's range
        int x = 0;
        int y = 0;
        ASSERT_TRUE(m_Input->GetStickPosition(x, y));
        EXPECT_EQ(x, position) << raw;
        // Axis 1 holds -raw-1, which scales to the negated position, so y must read -position.
        EXPECT_EQ(y, -position) << raw;
    }
}

struct TDirectionCase {
    const char* name;
    int axis;
    // The reader's member function that answers for this direction.
    bool (CQvDirectInput::*question)();
    std::vector<std::pair<int, bool>> steps; // stick position, expected answer
};

TEST_F(Joystick, DirectionsFireOnceAtHalfTravelAndRearmOnlyWhenBack) {
    // Right and down re-arm below 500; left and up at -499 or above; exactly +-500 does neither.
    const std::vector<std::pair<int, bool>> positive = {
        {0, false},   {500, false}, {501, true}, {1000, false},  {500, false},
        {501, false}, {499, false}, {501, true}, {-1000, false}, {600, true},
    };
    const std::vector<std::pair<int, bool>> negative = {
        {0, false},    {-500, false}, {-501, true}, {-1000, false}, {-500, false},
        {-501, false}, {-499, false}, {-501, true}, {1000, false},  {-600, true},
    };
    const std::vector<TDirectionCase> cases = {
        {"right", 0, &CQvDirectInput::RightPressed, positive},
        {"left", 0, &CQvDirectInput::LeftPressed, negative},
        {"down", 1, &CQvDirectInput::DownPressed, positive},
        {"up", 1, &CQvDirectInput::UpPressed, negative},
    };
    for (const TDirectionCase& c : cases) {
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // RawFor turns the wanted scaled position into the raw value the pad is given.
            ASSERT_TRUE(m_Pad.SetAxis(c.axis, RawFor(c.steps[i].first)));
            EXPECT_EQ((m_Input.get()->*c.question)(), c.steps[i].second)
                << c.name << " step " << i << " at " << c.steps[i].first;
        }
        // Centring the axis re-arms it, so the next case starts from rest.
        ASSERT_TRUE(m_Pad.SetAxis(c.axis, 0));
    }
}

TEST_F(Joystick, PulledOutAnswersFalseWithOneRedLineAndWorksAgainWhenBack) {
    ASSERT_TRUE(m_Pad.SetButton(0, true));
    EXPECT_TRUE(m_Input->ButtonPressed(0));
    ClearLogLines();
    m_Pad.Unplug();
    // All 25 polls with the pad gone must answer false and together log only one red line, which
    // names the pad.
    for (int poll = 0; poll < 25; ++poll) {
        EXPECT_FALSE(m_Input->ButtonHeld(0));
        EXPECT_FALSE(m_Input->ButtonPressed(1));
        EXPECT_FALSE(m_Input->RightPressed());
    }
    EXPECT_FALSE(m_Input->IsConnected());
    EXPECT_EQ(RedInfoLinesWith("disconnected"), 1);
    EXPECT_EQ(RedInfoLinesWith("ZAF test pad"), 1);

    // Plugged back in, the pad gets the same index, and the existing reader logs a green connected
    // line.
    ASSERT_EQ(m_Pad.PlugIn(), m_Index);
    EXPECT_TRUE(m_Input->IsConnected());
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "connected", EQvTextColour::Green));
    EXPECT_FALSE(m_Input->ButtonPressed(0)); // the press before the loss was already reported
    ASSERT_TRUE(m_Pad.SetButton(0, true));
    EXPECT_TRUE(m_Input->ButtonPressed(0));
    EXPECT_TRUE(m_Input->ButtonHeld(0));
    EXPECT_EQ(RedInfoLinesWith("disconnected"), 1);
}

TEST(JoystickPlugging, AControllerPluggedInAfterTheStartIsTakenUp) {
    CVirtualPad pad;
    ASSERT_TRUE(pad.Started());
    const int index = SDL_NumJoysticks(); // where the next controller will be
    int count = -1;
    CQvDirectInput input(index, count);
    // With no pad at that index yet, the count equals the index, so the reader starts unconnected
    // and answers false.
    EXPECT_EQ(count, index);
    EXPECT_FALSE(input.IsConnected());
    EXPECT_FALSE(input.ButtonPressed(0));
    EXPECT_FALSE(input.ButtonHeld(0));

    ClearLogLines();
    ASSERT_EQ(pad.PlugIn(), index);
    ASSERT_TRUE(pad.SetButton(3, true));
    // The reader takes the pad up on its next poll without being rebuilt, and the pad's name is
    // logged in green only.
    EXPECT_TRUE(input.ButtonPressed(3));
    EXPECT_TRUE(input.ButtonHeld(3));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "ZAF test pad", EQvTextColour::Green));
    EXPECT_EQ(RedInfoLinesWith("ZAF test pad"), 0);
}

TEST(JoystickPlugging, EachEnumerationListsEveryControllerOnce) {
    CVirtualPad first("First pad");
    CVirtualPad second("Second pad");
    const int firstIndex = first.PlugIn();
    ASSERT_GE(firstIndex, 0);
    ASSERT_EQ(second.PlugIn(), firstIndex + 1);

    int counted = -1;
    std::vector<TJoystick> list;
    // Fills counted and one TJoystick per controller, each with a name and a non-empty guid, in
    // index order.
    CQvDirectInput::CountJoysticks(counted, list);
    ASSERT_EQ(counted, firstIndex + 2);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(counted));
    EXPECT_EQ(list[firstIndex].name, "First pad");
    EXPECT_EQ(list[firstIndex + 1].name, "Second pad");
    EXPECT_FALSE(list[firstIndex].guid.empty());

    // Counting again when the reader is made does not list them twice, and the index still
    // picks the controller it named.
    int again = -1;
    CQvDirectInput input(firstIndex, again);
    EXPECT_EQ(again, counted);
    ASSERT_TRUE(second.SetButton(0, true));
    // A press on the second pad is not seen by the reader that was built for the first pad's
    // index.
    EXPECT_FALSE(input.ButtonPressed(0));
    ASSERT_TRUE(first.SetButton(0, true));
    EXPECT_TRUE(input.ButtonPressed(0));
}

TEST(JoystickPlugging, ReadingControllersLeavesTheProgramsSignalsAlone) {
    // SDL events must not be running yet, so the reader's own start-up is what this test checks.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
    SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS); // as in a program that never set it
    int count = -1;
    CQvDirectInput input(0, count);
    struct sigaction action {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    // The default actions for SIGINT and SIGTERM must still be in place once the reader has
    // started SDL.
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

} // namespace
