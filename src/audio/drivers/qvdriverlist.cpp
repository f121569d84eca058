/*
 * Builds the list of drivers the host can load. Its entries come in this order: PortAudio devices
 * (only when its session opens), JACK and PipeWire devices, drivers registered process-wide, and
 * finally the simulated driver, which is always added. Each entry pairs a name with a factory, and
 * LoadDriver runs that factory for a fresh driver object. The registry and the simulated
 * configuration are process-wide and guarded by g_Lock. They are copied when a list is
 * constructed, so later changes reach only lists built afterwards.
 */
#include "audio/drivers/qvdriverlist.h"

#include "audio/drivers/qvjackdriver.h"
#include "audio/drivers/qvpipewiredriver.h"
#include "audio/drivers/qvportaudiodriver.h"
#include "audio/drivers/qvportaudiosession.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace {
struct TRegistered {
    std::string name;
    CQvDriverList::TFactory factory;
};

// Turning this off also skips the JACK and PipeWire devices, not only PortAudio.
std::atomic<bool> g_PortAudioEnabled{true};
std::mutex g_Lock;
std::vector<TRegistered> g_Registered;
// When unset, the simulated driver reads its configuration from the settings each time it is
// loaded.
std::optional<TQvSimulatedDriverConfig> g_SimulatedConfig;
} // namespace

CQvDriverList::CQvDriverList() {
    if (IsPortAudioEnabled()) {
        // The session is kept as a member, so it lives as long as the list and the entries it
        // enumerated.
        m_Session = std::make_unique<CQvPortAudioSession>();
        if (m_Session->IsOk()) {
            for (const auto& [device, name] : CQvPortAudioDriver::EnumerateDevices()) {
                // Plain copies are captured, so the factory does not refer to the loop's
                // structured bindings.
                const int index = device;
                const std::string driverName = name;
                m_Entries.push_back({name, [index, driverName] {
                                         return std::make_unique<CQvPortAudioDriver>(index,
                                                                                     driverName);
                                     }});
            }
        }
    }
    if (IsPortAudioEnabled()) {
        for (const std::string& name : CQvJackDriver::EnumerateDevices()) {
            // Drops the API name and the two characters after it, leaving the device name the
            // driver is made with.
            const std::string device = name.substr(std::string(CQvJackDriver::kApiName).size() + 2);
            m_Entries.push_back(
                {name, [device] { return std::make_unique<CQvJackDriver>(device); }});
        }
        for (const CQvPipeWireDriver::TDevice& device : CQvPipeWireDriver::EnumerateDevices())
            m_Entries.push_back(
                {device.name, [device] { return std::make_unique<CQvPipeWireDriver>(device); }});
    }
    std::lock_guard<std::mutex> guard(g_Lock);
    for (const TRegistered& registered : g_Registered)
        m_Entries.push_back({registered.name, registered.factory});
    // The configuration is copied under the lock, so a later SetSimulatedDriverConfig does not
    // change this list's entry.
    const std::optional<TQvSimulatedDriverConfig> config = g_SimulatedConfig;
    m_Entries.push_back({CQvSimulatedDriver::kName, [config] {
                             return std::make_unique<CQvSimulatedDriver>(
                                 config ? *config : CQvSimulatedDriver::ConfigFromSettings());
                         }});
}

CQvDriverList::~CQvDriverList() = default;

std::string CQvDriverList::GetDriverName(int index) const {
    if (index < 0 || index >= GetNumDrivers())
        return {};
    return m_Entries[static_cast<std::size_t>(index)].name;
}

int CQvDriverList::FindDefaultDriver() const {
    // A JACK server runs only where someone started it for this work, so it comes first; then
    // the desktop's PipeWire, then ALSA devices directly.
    const std::string prefixes[] = {CQvJackDriver::kApiName, CQvPipeWireDriver::kApiName, "ALSA"};
    // The prefix is the outer loop, so any JACK entry wins over an earlier-listed PipeWire or ALSA
    // one. The fallback finds the simulated driver, which every list contains.
    for (const std::string& prefix : prefixes)
        for (int i = 0; i < GetNumDrivers(); ++i)
            if (GetDriverName(i).rfind(prefix + ": ", 0) == 0)
                return i;
    return FindDriver(CQvSimulatedDriver::kName);
}

// The first exact match wins, and -1 means none.
int CQvDriverList::FindDriver(const std::string& name) const {
    for (int i = 0; i < GetNumDrivers(); ++i)
        if (m_Entries[static_cast<std::size_t>(i)].name == name)
            return i;
    return -1;
}

std::unique_ptr<CQvAudioDriver> CQvDriverList::LoadDriver(int index) const {
    if (index < 0 || index >= GetNumDrivers())
        return nullptr;
    // Each call creates a new driver object.
    return m_Entries[static_cast<std::size_t>(index)].factory();
}

void CQvDriverList::EnablePortAudio(bool enable) {
    g_PortAudioEnabled.store(enable, std::memory_order_release);
}

bool CQvDriverList::IsPortAudioEnabled() {
    return g_PortAudioEnabled.load(std::memory_order_acquire);
}

// Registering a name again replaces its factory in place, keeping its position in lists built
// later.
void CQvDriverList::RegisterDriver(const std::string& name, TFactory factory) {
    std::lock_guard<std::mutex> guard(g_Lock);
    for (TRegistered& registered : g_Registered) {
        if (registered.name == name) {
            registered.factory = std::move(factory);
            return;
        }
    }
    g_Registered.push_back({name, std::move(factory)});
}

void CQvDriverList::UnregisterDriver(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_Lock);
    // Removes every entry with this name. Lists that already exist keep theirs.
    std::erase_if(g_Registered, [&](const TRegistered& r) { return r.name == name; });
}

void CQvDriverList::UnregisterAllDrivers() {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Registered.clear();
}

void CQvDriverList::SetSimulatedDriverConfig(const TQvSimulatedDriverConfig& config) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_SimulatedConfig = config;
}

void CQvDriverList::ResetSimulatedDriverConfig() {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_SimulatedConfig.reset();
}
