/*
 * Stands in for the driver control panel without opening windows. The constructor installs the
 * object as the global panel and the destructor removes it, so one instance covers one test. Each
 * Open appends a record with a new id and remembers the driver. The host's calls find these
 * records by id, and UserClosesPanel and ApplyThroughPanel let the test act as the user. Records,
 * titles and the driver pointer are guarded by m_Lock, while the counters are atomics that can be
 * read without it.
 */
#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/qvdrivercontrolpanel.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A control panel without windows: it records what the host asks of it, and lets a test play the
// user who closes the panel.
class CPanelDouble : public CQvDriverControlPanel {
public:
    CPanelDouble() { SetQvDriverControlPanel(this); }
    ~CPanelDouble() override { SetQvDriverControlPanel(nullptr); }

    bool Open(CQvAudioDriver& driver, const std::string& title) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Ids start at 1 because of the pre-increment, which leaves 0 free as FindByTitle's
        // "none". Records are never removed, only marked closed.
        m_Panels.push_back({++m_LastId, title, {}, true});
        m_DriverName = driver.GetName();
        m_Driver = &driver;
        ++m_Opens;
        return true;
    }
    void ForgetDriver(const CQvAudioDriver& driver) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The pointer is cleared only when this exact driver is being unloaded. A later
        // ApplyThroughPanel then returns false instead of reaching a destroyed driver.
        if (m_Driver == &driver)
            m_Driver = nullptr;
        ++m_Forgets;
    }
    TPanelId FindByTitle(const std::string& prefix) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const TPanel& p : m_Panels)
            if (p.open && p.title.rfind(prefix, 0) == 0)
                return p.id;
        return 0;
    }
    bool Exists(TPanelId id) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        const TPanel* p = Find(id);
        return p && p->open;
    }
    void RequestClose(TPanelId id) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_CloseRequests;
        // The request is counted even for an unknown id.
        if (TPanel* p = Find(id))
            p->open = false;
    }
    bool SetUserCloseListener(TPanelId id, std::function<void()> listener) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        TPanel* p = Find(id);
        // A closed or unknown panel takes no listener, and the call returns false.
        if (!p || !p->open)
            return false;
        p->listener = std::move(listener);
        return true;
    }

    // The user closes the open panel: its close listener hears of it.
    bool UserClosesPanel() {
        std::function<void()> listener;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            TPanel* open = nullptr;
            // No break, so the last open record in the vector (the most recently opened one still
            // open) is chosen.
            for (TPanel& p : m_Panels)
                if (p.open)
                    open = &p;
            if (!open)
                return false;
            open->open = false;
            // The listener is copied out and called after the lock is released, so a listener that
            // calls back into this panel does not deadlock on m_Lock.
            listener = open->listener;
        }
        if (listener)
            listener();
        return true;
    }

    // The user presses Apply: the settings go to the panel's driver, if it still has one.
    bool ApplyThroughPanel(const TQvDriverSettings& settings) {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!m_Driver)
            return false;
        // ApplySettings runs under m_Lock, so a ForgetDriver on another thread waits until it
        // returns.
        m_Driver->ApplySettings(settings);
        return true;
    }
    bool HoldsADriver() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Driver != nullptr;
    }
    int Forgets() const { return m_Forgets.load(); }
    int Opens() const { return m_Opens.load(); }
    int CloseRequests() const { return m_CloseRequests.load(); }
    int OpenPanels() {
        std::lock_guard<std::mutex> guard(m_Lock);
        int n = 0;
        for (const TPanel& p : m_Panels)
            n += p.open ? 1 : 0;
        return n;
    }
    std::string LastTitle() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Panels.empty() ? std::string() : m_Panels.back().title;
    }

private:
    struct TPanel {
        TPanelId id;
        std::string title;
        std::function<void()> listener;
        bool open;
    };
    // Callers hold m_Lock. The pointer stays valid only until the next push_back, which can
    // reallocate m_Panels.
    TPanel* Find(TPanelId id) {
        for (TPanel& p : m_Panels)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    std::mutex m_Lock;
    std::vector<TPanel> m_Panels;
    TPanelId m_LastId = 0;
    std::string m_DriverName;
    CQvAudioDriver* m_Driver = nullptr;
    std::atomic<int> m_Forgets{0};
    std::atomic<int> m_Opens{0};
    std::atomic<int> m_CloseRequests{0};
};
