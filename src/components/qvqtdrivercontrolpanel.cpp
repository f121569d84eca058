/*
 * Keeps one record per open driver control panel. Host calls on other threads and the dialog
 * windows on the GUI thread share these records under m_Lock. Open only records a panel and posts
 * CreateDialog, so a panel can exist for a while without a window; RequestClose and ForgetDriver
 * allow for that. Every close ends in OnClosed, which erases the record and calls the user-close
 * listener only when nobody asked for the close. OnApply checks the dialog's choice and writes the
 * settings through the driver while holding the lock, then passes an accepted new rate to the rate
 * function after releasing it.
 */
#include "components/qvqtdrivercontrolpanel.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvjackdriver.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvdriverpaneldialog.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessages.h"
#include "foundation/qvregistry.h"

#include <QCoreApplication>
#include <QObject>

#include <filesystem>

namespace {
// Sample rates in Hz offered by the dialog's rate list; CreateDialog copies all nine.
constexpr int kRates[] = {4000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};

bool IsJack(const std::string& driver) {
    // True only when the name starts with the API name followed by ": ", because rfind from
    // position 0 can match only at the start.
    return driver.rfind(std::string(CQvJackDriver::kApiName) + ": ", 0) == 0;
}
} // namespace

CQvQtDriverControlPanel::CQvQtDriverControlPanel(TRateFunction setRate)
    : m_SetRate(std::move(setRate)), m_pContext(std::make_unique<QObject>()) {
    SetQvDriverControlPanel(this);
}

CQvQtDriverControlPanel::~CQvQtDriverControlPanel() {
    // The process-wide pointer is cleared only if it still points here, so a panel registered
    // later is not unset.
    if (GetQvDriverControlPanel() == this)
        SetQvDriverControlPanel(nullptr);
    m_pContext.reset();
    // Closing now is not the user's doing.
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (auto& [id, panel] : m_Panels) {
            // With closeRequested set and no listener, OnClosed calls nobody for these panels.
            panel.closeRequested = true;
            panel.listener = nullptr;
        }
    }
    // The windows are destroyed after the lock is released, because any close handler that runs
    // reaches OnClosed, which takes m_Lock.
    m_Dialogs.clear();
}

bool CQvQtDriverControlPanel::Open(CQvAudioDriver& driver, const std::string& title) {
    // Without a Qt application there is no GUI thread to make the window on, so nothing is
    // recorded and the host gets false.
    if (!QCoreApplication::instance())
        return false;
    // Pre-increment makes the first id 1, so 0 stays free to mean "none" in FindByTitle; the
    // atomic gives concurrent calls distinct ids.
    const TPanelId id = ++m_LastId;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        TPanel& panel = m_Panels[id];
        panel.title = title;
        panel.driver = &driver;
    }
    // Posted, not awaited: true only means the panel is recorded, and the window comes later.
    RunOnGuiThread(m_pContext.get(), [this, id] { CreateDialog(id); });
    return true;
}

void CQvQtDriverControlPanel::ForgetDriver(const CQvAudioDriver& driver) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto& [id, panel] : m_Panels) {
        if (panel.driver != &driver)
            continue;
        // A null driver makes a pending CreateDialog drop the panel and OnApply report the driver
        // gone. Because the lock is held until return, the host can destroy the driver once this
        // returns.
        panel.driver = nullptr;
        // A copy is made because a structured binding cannot be captured by a lambda before C++20.
        const TPanelId panelId = id;
        RunOnGuiThread(m_pContext.get(), [this, panelId] {
            if (CQvDriverPanelDialog* dialog = GetDialog(panelId))
                dialog->SetDriverGone();
        });
    }
}

// Only panels whose window has been shown are matched. Iteration is in id order, so the oldest
// match wins, and 0 means none.
CQvDriverControlPanel::TPanelId CQvQtDriverControlPanel::FindByTitle(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const auto& [id, panel] : m_Panels)
        if (panel.shown && panel.title.rfind(prefix, 0) == 0)
            return id;
    return 0;
}

bool CQvQtDriverControlPanel::Exists(TPanelId id) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Panels.count(id) != 0;
}

void CQvQtDriverControlPanel::RequestClose(TPanelId id) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto it = m_Panels.find(id);
        if (it == m_Panels.end())
            return;
        // Setting closeRequested under the lock makes a CreateDialog that has not yet run drop the
        // panel, and keeps OnClosed from calling the listener.
        it->second.closeRequested = true;
    }
    RunOnGuiThread(m_pContext.get(), [this, id] {
        if (CQvDriverPanelDialog* dialog = GetDialog(id))
            dialog->reject();
        else
            OnClosed(id); // asked to close before its window was made
    });
}

// False for an id that is unknown or already closed.
bool CQvQtDriverControlPanel::SetUserCloseListener(TPanelId id, std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const auto it = m_Panels.find(id);
    if (it == m_Panels.end())
        return false;
    it->second.listener = std::move(listener);
    return true;
}

CQvDriverPanelDialog* CQvQtDriverControlPanel::GetDialog(TPanelId id) const {
    // No lock is taken: m_Dialogs is used only on the GUI thread.
    const auto it = m_Dialogs.find(id);
    return it == m_Dialogs.end() ? nullptr : it->second.get();
}

// Runs on the GUI thread, posted by Open.
void CQvQtDriverControlPanel::CreateDialog(TPanelId id) {
    // The list is built without the lock: finding the devices takes a while.
    CQvDriverList list;
    TQvDriverPanelState state;
    for (int i = 0; i < list.GetNumDrivers(); ++i)
        state.drivers.push_back(list.GetDriverName(i));
    state.rates.assign(std::begin(kRates), std::end(kRates));
    std::string title;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto it = m_Panels.find(id);
        // A panel closed or orphaned before its window existed is dropped silently; no listener
        // runs.
        if (it == m_Panels.end() || it->second.closeRequested || !it->second.driver) {
            if (it != m_Panels.end())
                m_Panels.erase(it);
            return;
        }
        CQvAudioDriver& driver = *it->second.driver;
        const TQvDriverSettings settings = driver.GetSettings();
        state.driver = driver.GetName();
        state.bufferSize = settings.bufferSize;
        state.inputFile = settings.inputFile;
        double rate = 0.0;
        // The result is ignored: if the call fails, rate stays 0.0 and the dialog shows 0.
        driver.GetSampleRate(rate);
        state.rate = static_cast<int>(rate);
        title = it->second.title;
    }
    auto dialog = std::make_unique<CQvDriverPanelDialog>(
        title, state, [this](const std::string& driver) { return ServerInfo(driver); });
    dialog->SetApplyHandler(
        [this, id](const TQvDriverPanelChoice& choice) { OnApply(id, choice); });
    // OnClosed runs at once, so the record and listener are handled now, while the window's own
    // removal is deferred.
    dialog->SetCloseHandler([this, id] {
        // The window goes once its close has finished.
        RunOnGuiThread(m_pContext.get(), [this, id] { m_Dialogs.erase(id); });
        OnClosed(id);
    });
    dialog->show();
    m_Dialogs[id] = std::move(dialog);
    // The lock is taken only after the window is stored. shown is set last, so FindByTitle never
    // returns a panel without a window; the find allows for a record that is already gone.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (const auto it = m_Panels.find(id); it != m_Panels.end())
        it->second.shown = true;
}

void CQvQtDriverControlPanel::OnClosed(TPanelId id) {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto it = m_Panels.find(id);
        if (it == m_Panels.end())
            return;
        // The listener is copied here and called after the lock is released, so a listener that
        // calls back into this object cannot deadlock on the non-recursive mutex.
        if (!it->second.closeRequested)
            listener = it->second.listener;
        m_Panels.erase(it);
    }
    if (listener)
        listener();
}

// Called on the GUI thread by the dialog's apply handler; nothing happens if its window is already
// gone.
void CQvQtDriverControlPanel::OnApply(TPanelId id, const TQvDriverPanelChoice& choice) {
    CQvDriverPanelDialog* dialog = GetDialog(id);
    if (!dialog)
        return;
    const bool simulated = choice.driver == CQvSimulatedDriver::kName;
    if (simulated && !choice.inputFile.empty()) {
        std::error_code ec;
        // The error_code overload makes a bad path give false instead of throwing, and the check
        // runs before anything is written.
        if (!std::filesystem::is_regular_file(choice.inputFile, ec)) {
            dialog->ShowError("There is no file '" + choice.inputFile + "'; nothing was changed.");
            return;
        }
    }
    int newRate = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        const auto it = m_Panels.find(id);
        CQvAudioDriver* driver = it == m_Panels.end() ? nullptr : it->second.driver;
        if (!driver) {
            dialog->SetDriverGone();
            return;
        }
        double current = 0.0;
        driver->GetSampleRate(current);
        const int oldRate = static_cast<int>(current);
        // A server-driven driver keeps the server's rate and period whatever the fields say.
        const bool server = IsJack(choice.driver);
        // A rate of 0 or equal to the current one is no change. Example: the driver runs at 48000
        // and the user chooses 44100, so the new rate is checked.
        if (!server && choice.rate > 0 && choice.rate != oldRate) {
            // Only the loaded driver can be asked; another one is asked when the host loads it.
            if (choice.driver == driver->GetName() && driver->CanSampleRate(choice.rate) != kQvOk) {
                // The dialog's rate field is put back to the rate still in use.
                dialog->SetRate(oldRate);
                dialog->ShowError("The driver does not run at " + std::to_string(choice.rate) +
                                  " Hz; the sample rate stays " + std::to_string(oldRate) +
                                  " Hz and nothing was changed.");
                return;
            }
            newRate = choice.rate;
        }
        TQvDriverSettings settings = driver->GetSettings();
        settings.deviceName = choice.driver;
        // A JACK driver keeps its existing buffer size.
        if (!server)
            settings.bufferSize = choice.bufferSize;
        if (simulated) {
            settings.inputFile = choice.inputFile;
            // The capture file is taken from the registry only when the settings have none.
            if (settings.captureFile.empty())
                settings.captureFile = ReadRegistryString("Audio", "SimulatedCaptureFile", "");
            // The driver being left may not know the simulated driver's settings.
            WriteRegistryString("Audio", "SimulatedInputFile", choice.inputFile);
        }
        LW("Control panel: driver '%s', %d Hz, %d frames, input '%s'\n", choice.driver.c_str(),
           newRate > 0 ? newRate : oldRate, settings.bufferSize, settings.inputFile.c_str());
        // Called under the lock, so the host cannot destroy the driver during the call.
        driver->ApplySettings(settings);
    }
    // Outside the lock: the rate function reloads the driver, and the host then calls back here.
    if (newRate > 0 && m_SetRate)
        m_SetRate(newRate);
    dialog->ShowNote("Applied: the driver is being loaded again.");
}

// Passed to the dialog, which calls it on the GUI thread; non-JACK names give an empty string and
// so no line.
std::string CQvQtDriverControlPanel::ServerInfo(const std::string& driverName) {
    if (!IsJack(driverName))
        return {};
    long period = 0;
    double rate = 0.0;
    // Writes period and rate through the captures; the minimum, maximum and granularity are
    // discarded, and both calls must return kQvOk.
    const auto ask = [&](CQvAudioDriver& driver) {
        long minSize = 0, maxSize = 0, granularity = 0;
        return driver.GetBufferSize(minSize, maxSize, period, granularity) == kQvOk &&
               driver.GetSampleRate(rate) == kQvOk;
    };
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const auto& [id, panel] : m_Panels) {
            // The first panel using a driver of that name is asked, under the lock so the driver
            // cannot go away meanwhile.
            if (panel.driver && panel.driver->GetName() == driverName) {
                known = ask(*panel.driver);
                break;
            }
        }
    }
    if (!known) {
        // Not the loaded driver: ask the server through a driver of its own for a moment.
        CQvDriverList list;
        // The probe is made outside the lock. A null driver or a failed Init leaves known false,
        // and Exit runs whenever a driver was loaded, even after a failed Init.
        std::unique_ptr<CQvAudioDriver> probe = list.LoadDriver(list.FindDriver(driverName));
        known = probe && probe->Init() == kQvOk && ask(*probe);
        if (probe)
            probe->Exit();
    }
    if (!known)
        return "The JACK server does not answer.";
    // Example: a period of 256 and a rate of 48000.0 give "Set by the JACK server: period 256
    // frames, 48000 Hz".
    return "Set by the JACK server: period " + std::to_string(period) + " frames, " +
           std::to_string(static_cast<int>(rate)) + " Hz";
}
