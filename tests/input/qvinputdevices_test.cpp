/*
 * Tests CQvInputDevices, which combines the controller reader with keyboard input fed by the view.
 * Qt key events typed into a CKeyWindow reach the view double, which hands the key messages to the
 * keyboard part. The fixture plugs in a pad, builds the combined input for the view and links the
 * view to its keyboard, so either device can answer a button or direction question. The last test
 * polls from a thread of its own while keys arrive on the GUI thread.
 */
#include "input/qvinputdevices.h"
#include "keytesthelpers.h"
#include "virtualpad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// The view with its combined input, a pad plugged in and one window to type into.
class InputDevices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Pad.Started());
        const int index = m_Pad.PlugIn();
        ASSERT_GE(index, 0) << SDL_GetError();
        int count = -1;
        m_Input = std::make_unique<CQvInputDevices>(&m_View, index, count);
        ASSERT_EQ(count, index + 1);
        // Without this link the view records key messages but never passes them on to the keyboard
        // input.
        m_View.keyboard = &m_Input->GetKeyboard();
    }

    CVirtualPad m_Pad;
    CViewDouble m_View;
    std::unique_ptr<CQvInputDevices> m_Input;
    CKeyWindow m_Window;
};

TEST_F(InputDevices, EitherDeviceAnswersAndEachPressIsReportedOnce) {
    struct TCase {
        const char* name;
        bool pad;
        bool key;
    };
    // In the third case both devices go down before one poll, and the press must still be reported
    // only once.
    for (const TCase& c : {TCase{"pad", true, false}, TCase{"key", false, true},
                           TCase{"both between two polls", true, true}}) {
        if (c.pad) {
            ASSERT_TRUE(m_Pad.SetButton(0, true));
        }
        if (c.key)
            Press(m_Window, Qt::Key_1);
        EXPECT_TRUE(m_Input->ButtonPressed(0)) << c.name;
        EXPECT_FALSE(m_Input->ButtonPressed(0)) << c.name;
        EXPECT_TRUE(m_Input->ButtonHeld(0)) << c.name;
        EXPECT_FALSE(m_Input->ButtonHeld(9)) << c.name;
        if (c.pad) {
            ASSERT_TRUE(m_Pad.SetButton(0, false));
        }
        if (c.key)
            Release(m_Window, Qt::Key_1);
        EXPECT_FALSE(m_Input->ButtonHeld(0)) << c.name;
        EXPECT_FALSE(m_Input->ButtonPressed(0)) << c.name;
    }

    ASSERT_TRUE(m_Pad.SetAxis(0, 32767));
    EXPECT_TRUE(m_Input->RightPressed());
    Click(m_Window, Qt::Key_Right);
    EXPECT_TRUE(m_Input->RightPressed()); // the key, while the stick is still pushed
    // Both the stick push and the key press have now been reported, so the next poll finds no new
    // right press.
    EXPECT_FALSE(m_Input->RightPressed());
    Click(m_Window, Qt::Key_0);
    // Across these tests '1' answers for button 0, '5' for 4, '9' for 8 and '0' for 9.
    EXPECT_TRUE(m_Input->ButtonPressed(9));
}

TEST_F(InputDevices, WithTheControllerPulledOutTheKeyboardStillWorks) {
    m_Pad.Unplug();
    // A click presses and releases the key, yet the press is still reported once with the pad
    // unplugged.
    Click(m_Window, Qt::Key_9);
    EXPECT_TRUE(m_Input->ButtonPressed(8));
    EXPECT_FALSE(m_Input->ButtonPressed(8));
    EXPECT_FALSE(m_Input->GetJoystick().IsConnected());
}

// Waits, handling the GUI's events, until the condition holds; false if it never does.
bool Await(const std::function<bool()>& condition) {
    // Gives up after 20 seconds; between checks it delivers posted GUI events so that key messages
    // reach the input.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        DeliverPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The view's input thread: polls the input device until it goes, counting presses of button 4
// (key "5") and button 6 (the pad's).
class CInputThread {
public:
    // The thread starts in the member initialiser and uses the atomics; they are declared before
    // m_Thread, so they are built before it runs.
    explicit CInputThread(CQvInputDevices& input)
        : m_Thread([this, &input] {
              while (!m_Stop.load()) {
                  if (input.ButtonPressed(4))
                      ++keyPresses;
                  keyHeld.store(input.ButtonHeld(4));
                  if (input.ButtonPressed(6))
                      ++padPresses;
                  padHeld.store(input.ButtonHeld(6));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Stop, then join, so the loop has ended before the members it uses are destroyed.
    ~CInputThread() {
        m_Stop.store(true);
        m_Thread.join();
    }

    std::atomic<int> keyPresses{0};
    std::atomic<int> padPresses{0};
    std::atomic<bool> keyHeld{false};
    std::atomic<bool> padHeld{false};

private:
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

TEST_F(InputDevices, TheInputThreadSeesEveryPressOfKeysAndPad) {
    // Keys arrive on the GUI thread and the pad changes under SDL while the input thread polls.
    constexpr int kPresses = 20;
    {
        // The inner scope joins the thread before the fixture destroys the input it polls.
        CInputThread thread(*m_Input);
        for (int i = 1; i <= kPresses; ++i) {
            Press(m_Window, Qt::Key_5);
            // Each round waits until the thread has seen the press and the held state before
            // releasing, then the same for the pad, so no press is missed or counted twice.
            ASSERT_TRUE(Await([&] { return thread.keyPresses == i && thread.keyHeld; })) << i;
            Release(m_Window, Qt::Key_5);
            ASSERT_TRUE(Await([&] { return !thread.keyHeld; })) << i;
            ASSERT_TRUE(m_Pad.SetButton(6, true));
            ASSERT_TRUE(Await([&] { return thread.padPresses == i && thread.padHeld; })) << i;
            ASSERT_TRUE(m_Pad.SetButton(6, false));
            ASSERT_TRUE(Await([&] { return !thread.padHeld; })) << i;
        }
        EXPECT_EQ(thread.keyPresses.load(), kPresses);
        EXPECT_EQ(thread.padPresses.load(), kPresses);
    }
}

} // namespace
