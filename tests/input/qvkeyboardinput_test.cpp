/*
 * Checks how CQvKeyboardInput turns Qt key events in the program's windows into key messages for
 * the view and into button and stick answers. Each test drives a CKeyWindow through the helpers
 * Press, Release and Click, then compares the messages the view recorded and polls the keyboard.
 * The tests rely on two kinds of answer. ButtonPressed and the arrow queries report a press once
 * and then false until a new press comes. ButtonHeld follows the key until it is released, or
 * until it is ended by Control or by the program losing the keyboard.
 */
#include "foundation/qvtrace.h"
#include "input/qvkeyboardinput.h"
#include "input/qvvirtualkeys.h"
#include "keytesthelpers.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <vector>

namespace {

using TMessage = CViewDouble::TMessage;

// The view, its keyboard input and two top-level windows: the experimenter's and a frameless
// subject screen.
class Keyboard : public ::testing::Test {
protected:
    // m_Keyboard is constructed with the view's address, so m_View is declared before it; the body
    // then points the view back at the keyboard, so both directions are wired before any test
    // sends a key.
    Keyboard() { m_View.keyboard = &m_Keyboard; }

    // True when no button and no arrow answers. It polls the pressed answers, which report a press
    // only once, so calling it also consumes any press not yet asked; a held button short-circuits
    // the pressed check for that button.
    bool NoButtonAnswers() {
        // Digits cover buttons 0 to 9, but buttons 10 and 11 are checked as well and must stay
        // silent too.
        for (int button = 0; button < 12; ++button)
            if (m_Keyboard.ButtonHeld(button) || m_Keyboard.ButtonPressed(button))
                return false;
        return !m_Keyboard.RightPressed() && !m_Keyboard.LeftPressed() &&
               !m_Keyboard.DownPressed() && !m_Keyboard.UpPressed();
    }

    CViewDouble m_View;
    CQvKeyboardInput m_Keyboard{&m_View};
    CKeyWindow m_Main;
    CKeyWindow m_Subject{Qt::FramelessWindowHint};
};

TEST_F(Keyboard, AKeyInAnyOfTheProgramsWindowsReachesTheViewAndStillTheWindow) {
    // The framed main window and the frameless subject window must both forward the key to the
    // view and still let the window itself see it.
    for (CKeyWindow* window : {&m_Main, &m_Subject}) {
        m_View.messages.clear();
        Click(*window, Qt::Key_5);
        const std::vector<TMessage> expected = {{kMsgKeyDown, '5', 0}, {kMsgKeyUp, '5', 0}};
        EXPECT_EQ(m_View.messages, expected);
        EXPECT_EQ(window->pressed, std::vector<int>{Qt::Key_5});
        EXPECT_EQ(window->released, std::vector<int>{Qt::Key_5});
        // Key 5 is button 4, since digits 1 to 9 are buttons 0 to 8.
        EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
    }
}

TEST_F(Keyboard, EachDigitStandsForItsButtonAndZeroForButtonNine) {
    struct TCase {
        int button;
        Qt::Key key;
        WPARAM code;
    };
    const std::vector<TCase> cases = {
        {0, Qt::Key_1, '1'}, {1, Qt::Key_2, '2'}, {2, Qt::Key_3, '3'}, {3, Qt::Key_4, '4'},
        {4, Qt::Key_5, '5'}, {5, Qt::Key_6, '6'}, {6, Qt::Key_7, '7'}, {7, Qt::Key_8, '8'},
        {8, Qt::Key_9, '9'}, {9, Qt::Key_0, '0'},
    };
    for (const TCase& c : cases) {
        m_View.messages.clear();
        // Only a press is sent, so the view gets a lone key-down and the key stays held until the
        // release below.
        Press(m_Subject, c.key);
        ASSERT_EQ(m_View.messages, (std::vector<TMessage>{{kMsgKeyDown, c.code, 0}}));
        for (int other = 0; other < 12; ++other)
            if (other != c.button) {
                EXPECT_FALSE(m_Keyboard.ButtonHeld(other)) << c.button << " " << other;
                EXPECT_FALSE(m_Keyboard.ButtonPressed(other)) << c.button << " " << other;
            }
        // The first poll reports the press; the second proves the answer was consumed while
        // ButtonHeld still reports the key down.
        EXPECT_TRUE(m_Keyboard.ButtonPressed(c.button)) << c.button;
        EXPECT_FALSE(m_Keyboard.ButtonPressed(c.button)) << c.button;
        EXPECT_TRUE(m_Keyboard.ButtonHeld(c.button)) << c.button;
        Release(m_Subject, c.key);
        EXPECT_FALSE(m_Keyboard.ButtonHeld(c.button)) << c.button;
        EXPECT_FALSE(m_Keyboard.ButtonPressed(c.button)) << c.button;
    }
}

TEST_F(Keyboard, ArrowKeysStandForTheStick) {
    struct TCase {
        Qt::Key key;
        WPARAM code;
        // The query for that arrow, called through .* so each case polls its own direction.
        bool (CQvKeyboardInput::*question)();
    };
    const std::vector<TCase> cases = {
        {Qt::Key_Right, VK_RIGHT, &CQvKeyboardInput::RightPressed},
        {Qt::Key_Left, VK_LEFT, &CQvKeyboardInput::LeftPressed},
        {Qt::Key_Down, VK_DOWN, &CQvKeyboardInput::DownPressed},
        {Qt::Key_Up, VK_UP, &CQvKeyboardInput::UpPressed},
    };
    for (const TCase& c : cases) {
        m_View.messages.clear();
        Press(m_Main, c.key);
        EXPECT_EQ(m_View.messages, (std::vector<TMessage>{{kMsgKeyDown, c.code, 0}}));
        EXPECT_TRUE((m_Keyboard.*c.question)()) << c.code;
        EXPECT_FALSE((m_Keyboard.*c.question)()) << c.code;
        Release(m_Main, c.key);
        // After the release every answer, arrows included, must be quiet; the press itself was
        // already consumed above.
        EXPECT_TRUE(NoButtonAnswers()) << c.code;
    }
}

TEST_F(Keyboard, KeyMIsAskedOnItsOwn) {
    Click(m_Main, Qt::Key_M);
    EXPECT_EQ(m_View.messages.front(), (TMessage{kMsgKeyDown, VK_M, 0}));
    EXPECT_TRUE(NoButtonAnswers());
    // M has no button; it is answered only through KeyPressed, which reports once like the other
    // pressed queries.
    EXPECT_TRUE(m_Keyboard.KeyPressed(109, 77));
    EXPECT_FALSE(m_Keyboard.KeyPressed(109, 77));
}

TEST_F(Keyboard, KeysTypedWithControlCountForNothing) {
    Press(m_Main, Qt::Key_5, Qt::ControlModifier); // Control goes down first
    Release(m_Main, Qt::Key_5, Qt::ControlModifier);
    // The view still receives all four messages, but a key typed under Control must become neither
    // a button press nor a hold.
    const std::vector<TMessage> passedOn = {{kMsgKeyDown, VK_CONTROL, 0},
                                            {kMsgKeyDown, '5', 0},
                                            {kMsgKeyUp, '5', 0},
                                            {kMsgKeyUp, VK_CONTROL, 0}};
    EXPECT_EQ(m_View.messages, passedOn);
    EXPECT_FALSE(m_Keyboard.ButtonPressed(4));
    EXPECT_FALSE(m_Keyboard.ButtonHeld(4));

    // Control pressed while a key is held ends that key too.
    Press(m_Main, Qt::Key_5);
    // Consuming this press here means the later NoButtonAnswers check only tests whether the hold
    // ended.
    EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
    Press(m_Main, Qt::Key_Control);
    EXPECT_FALSE(m_Keyboard.ButtonHeld(4));
    Release(m_Main, Qt::Key_Control);
    Release(m_Main, Qt::Key_5);
    EXPECT_TRUE(NoButtonAnswers());

    // With Control up again, a plain click counts as a press, so Control leaves no lasting block.
    Click(m_Main, Qt::Key_5);
    EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
}

TEST_F(Keyboard, OtherKeysChangeNothingAndStillReachTheWindow) {
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_A, {}},
        {Qt::Key_F5, {}},
        {Qt::Key_Space, {}},
        {Qt::Key_1, Qt::KeypadModifier}, // the number pad's digits have codes of their own
    };
    for (const auto& [key, modifiers] : keys)
        Click(m_Subject, key, modifiers);
    // None of these keys produce a view message, yet the subject window receives every press.
    EXPECT_TRUE(m_View.messages.empty());
    EXPECT_EQ(m_Subject.pressed.size(), keys.size());
    EXPECT_TRUE(NoButtonAnswers());

    // Sending a message id that is not a key message must raise GetAssertionCount by exactly one
    // and leave every answer unchanged.
    const std::size_t assertions = GetAssertionCount();
    m_Keyboard.OnKeyMessage(kMsgEarlyShutdown, '5'); // not a key message: a programming error
    EXPECT_EQ(GetAssertionCount(), assertions + 1);
    EXPECT_TRUE(NoButtonAnswers());
}

// A popup has the keys: the completion list a file dialog opens under its name field while a
// path is typed ("Run_20261213..."), an open menu. Digits there are no go and no wave log.
TEST_F(Keyboard, AKeyInAPopupIsThePopupsNotARunKey) {
    // A Qt::Popup window gets the keys typed into it, but no key-down may reach the view and no
    // button may answer.
    CKeyWindow popup{Qt::Popup};
    Click(popup, Qt::Key_1);
    Click(popup, Qt::Key_0);
    EXPECT_EQ(popup.pressed, (std::vector<int>{Qt::Key_1, Qt::Key_0}));
    for (const TMessage& message : m_View.messages)
        EXPECT_NE(message.message, static_cast<unsigned>(kMsgKeyDown));
    EXPECT_TRUE(NoButtonAnswers());
    popup.close();

    // The same keys in a window of the program count again.
    Click(m_Main, Qt::Key_1);
    EXPECT_TRUE(m_Keyboard.ButtonPressed(0));
}

TEST_F(Keyboard, EveryPressCountsOnceEvenOverlappedOrBetweenTwoPolls) {
    Press(m_Main, Qt::Key_1);
    EXPECT_TRUE(m_Keyboard.ButtonPressed(0));
    // Pressing 2 while 1 is held gives 2 its own press and leaves 1 held.
    Press(m_Main, Qt::Key_2); // while "1" is still down
    EXPECT_TRUE(m_Keyboard.ButtonPressed(1));
    EXPECT_TRUE(m_Keyboard.ButtonHeld(0));
    Release(m_Main, Qt::Key_1);
    EXPECT_TRUE(m_Keyboard.ButtonHeld(1)); // releasing "1" does not end "2"
    EXPECT_FALSE(m_Keyboard.ButtonHeld(0));
    Release(m_Main, Qt::Key_2);

    // Held "5" (record) stays held while "6" is pressed, so the manual trigger stays gated.
    Press(m_Main, Qt::Key_5);
    Press(m_Main, Qt::Key_6);
    EXPECT_TRUE(m_Keyboard.ButtonHeld(4));
    EXPECT_TRUE(m_Keyboard.ButtonPressed(5));
    Release(m_Main, Qt::Key_6);
    Release(m_Main, Qt::Key_5);

    Click(m_Main, Qt::Key_8); // pressed and released before the next poll
    // Two full clicks before one poll give a single pressed answer, then nothing, and no hold,
    // since both keys were released.
    Click(m_Main, Qt::Key_8);
    EXPECT_TRUE(m_Keyboard.ButtonPressed(7));
    EXPECT_FALSE(m_Keyboard.ButtonPressed(7));
    EXPECT_FALSE(m_Keyboard.ButtonHeld(7));
}

TEST_F(Keyboard, AutoRepeatIsNoNewPress) {
    Press(m_Main, Qt::Key_5);
    EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
    // Each round injects a release and a press through qt_handleKeyEvent with the auto-repeat flag
    // set; DeliverPosted then runs the posted events.
    for (int repeat = 0; repeat < 3; ++repeat) {
        // X11 repeats a held key as release/press pairs marked as repeats.
        qt_handleKeyEvent(m_Main.windowHandle(), QEvent::KeyRelease, Qt::Key_5, {}, "5", true);
        qt_handleKeyEvent(m_Main.windowHandle(), QEvent::KeyPress, Qt::Key_5, {}, "5", true);
        DeliverPosted();
        EXPECT_TRUE(m_Keyboard.ButtonHeld(4));
        EXPECT_FALSE(m_Keyboard.ButtonPressed(4));
    }
    // Only one key-down in all, because repeats send no view message, while the window saw the
    // first press plus three repeated presses, hence four.
    EXPECT_EQ(m_View.messages.size(), 1u);
    EXPECT_EQ(m_Main.pressed.size(), 4u); // the window still gets the repeats
}

TEST_F(Keyboard, KeysHeldWhenTheProgramLosesTheKeyboardAreLetGo) {
    Press(m_Main, Qt::Key_5);
    Press(m_Main, Qt::Key_Right);
    ASSERT_TRUE(m_Keyboard.ButtonHeld(4));
    m_View.messages.clear();
    // Deactivating the application stands for losing the keyboard; each key still held must then
    // get a key-up to the view.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    DeliverPosted();
    std::vector<TMessage> released = m_View.messages;
    // Sorting by key code makes the check independent of the order in which the held keys are let
    // go.
    std::sort(released.begin(), released.end(),
              [](const TMessage& a, const TMessage& b) { return a.wParam < b.wParam; });
    EXPECT_EQ(released, (std::vector<TMessage>{{kMsgKeyUp, VK_RIGHT, 0}, {kMsgKeyUp, '5', 0}}));
    EXPECT_FALSE(m_Keyboard.ButtonHeld(4));
    // The press of 5 was never polled in this test, so it survives the forced release and is still
    // reported once.
    EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
    Press(m_Main, Qt::Key_5); // back in the program, a new press counts
    EXPECT_TRUE(m_Keyboard.ButtonPressed(4));
}

} // namespace
