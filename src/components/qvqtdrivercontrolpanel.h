#pragma once

#include "audio/qvdrivercontrolpanel.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CQvDriverPanelDialog;
struct TQvDriverPanelChoice;
class QObject;

// The driver's control panel of the program: a CQvDriverPanelDialog per panel the host opens,
// made and shown on the GUI thread. Applying a change stores it in the settings ("Audio") through
// the driver, which then asks the host for a reset; the host closes the panel, reloads the driver
// and opens the panel again on it. A sample rate the driver refuses is not applied: the old one
// stays and a red line says so. An accepted new rate goes to the rate function, which changes the
// program's rate as its Sample Rate menu does.
//
// Made on the GUI thread, where it installs itself as the process's panel; it removes itself when
// it goes. The host's calls come from its supervisor thread and never wait for the GUI thread.
class CQvQtDriverControlPanel : public CQvDriverControlPanel {
public:
    using TRateFunction = std::function<void(int rate)>;

    explicit CQvQtDriverControlPanel(TRateFunction setRate = {});
    ~CQvQtDriverControlPanel() override;
    CQvQtDriverControlPanel(const CQvQtDriverControlPanel&) = delete;
    CQvQtDriverControlPanel& operator=(const CQvQtDriverControlPanel&) = delete;

    bool Open(CQvAudioDriver& driver, const std::string& title) override;
    void ForgetDriver(const CQvAudioDriver& driver) override;
    TPanelId FindByTitle(const std::string& titlePrefix) override;
    bool Exists(TPanelId panel) override;
    void RequestClose(TPanelId panel) override;
    bool SetUserCloseListener(TPanelId panel, std::function<void()> listener) override;

    // GUI thread: the window of an open panel, or null.
    CQvDriverPanelDialog* GetDialog(TPanelId panel) const;

private:
    struct TPanel {
        std::string title;
        CQvAudioDriver* driver = nullptr; // null once the host has let go of it
        std::function<void()> listener;
        bool shown = false;
        bool closeRequested = false;
    };

    void CreateDialog(TPanelId id);
    void OnApply(TPanelId id, const TQvDriverPanelChoice& choice);
    void OnClosed(TPanelId id);
    // The read-only line of a driver whose rate and period its sound server decides.
    std::string ServerInfo(const std::string& driver);

    const TRateFunction m_SetRate;
    // Guards m_Panels and every use of a panel's driver, so the host never destroys a driver the
    // panel is talking to. Never held while waiting for another thread.
    mutable std::mutex m_Lock;
    std::map<TPanelId, TPanel> m_Panels;
    std::atomic<TPanelId> m_LastId{0};
    // GUI thread only: the windows, and the object queued work is bound to.
    std::map<TPanelId, std::unique_ptr<CQvDriverPanelDialog>> m_Dialogs;
    std::unique_ptr<QObject> m_pContext;
};
