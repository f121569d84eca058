#pragma once

#include <functional>
#include <string>

class CQvAudioDriver;

// The driver's control panel as the host sees it: a window that a driver asks to open, that the
// host finds by its title, asks to close, and hears of when the user closes it. The program's Qt
// dialog implements it; without an implementation installed no panel can be opened.
// Every operation may be called from any thread except the driver's real-time thread, and none
// may wait for the GUI thread: the host calls them while it holds its driver lock, which the GUI
// thread may be waiting for (a sample-rate change). Open queues the window's creation.
class CQvDriverControlPanel {
public:
    using TPanelId = int; // 0: no panel

    virtual ~CQvDriverControlPanel() = default;

    // Opens the panel for the driver under the given title; false when it cannot. The panel may
    // keep the driver to apply its settings, until ForgetDriver names it.
    virtual bool Open(CQvAudioDriver& driver, const std::string& title) = 0;
    // The host is about to unload this driver (a rate change, a reset, the end): from now on the
    // panel must not touch it. Called before the driver is destroyed; must not wait.
    virtual void ForgetDriver(const CQvAudioDriver& driver) = 0;
    // The first open panel whose title starts with the prefix, or 0.
    virtual TPanelId FindByTitle(const std::string& titlePrefix) = 0;
    // True while the panel's window exists.
    virtual bool Exists(TPanelId panel) = 0;
    // Asks the panel to close, the way a close message would; returns at once.
    virtual void RequestClose(TPanelId panel) = 0;
    // The function is called when the user closes the panel (not when RequestClose closes it);
    // an empty function removes the listener. False when the panel does not exist.
    virtual bool SetUserCloseListener(TPanelId panel, std::function<void()> listener) = 0;
};

// The process-wide panel implementation (not owned); null removes it.
void SetQvDriverControlPanel(CQvDriverControlPanel* panel);
CQvDriverControlPanel* GetQvDriverControlPanel();
