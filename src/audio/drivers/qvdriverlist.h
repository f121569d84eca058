#pragma once

#include "audio/drivers/qvaudiodriver.h"
#include "audio/drivers/qvsimulateddriver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQvPortAudioSession;

// The list of drivers the host can load, built when the object is made: every PortAudio device
// with at least two inputs and two outputs ("API: device"), every JACK client with at least two
// physical capture and playback ports ("JACK Audio Connection Kit: system"), every pair of a
// PipeWire capture node and playback node ("PipeWire: device"), then the drivers registered by
// the program, then the built-in "ZAF Simulated Loopback", always last.
class CQvDriverList {
public:
    using TFactory = std::function<std::unique_ptr<CQvAudioDriver>()>;

    CQvDriverList();
    ~CQvDriverList();
    CQvDriverList(const CQvDriverList&) = delete;
    CQvDriverList& operator=(const CQvDriverList&) = delete;

    int GetNumDrivers() const { return static_cast<int>(m_Entries.size()); }
    // "" for an index out of range.
    std::string GetDriverName(int index) const;
    // The index of the driver with exactly this name, or -1.
    int FindDriver(const std::string& name) const;
    // The driver used when none is configured: the first JACK device (a running jackd), else
    // the first PipeWire device, else the first ALSA device, else the built-in driver.
    int FindDefaultDriver() const;
    // A new driver object, not yet initialised; null for an index out of range.
    std::unique_ptr<CQvAudioDriver> LoadDriver(int index) const;

    // Offline runs and tests that must not touch the sound system switch PortAudio, JACK and
    // PipeWire off.
    static void EnablePortAudio(bool enable);
    static bool IsPortAudioEnabled();
    // Further drivers under their own names (a name given twice replaces the first).
    static void RegisterDriver(const std::string& name, TFactory factory);
    static void UnregisterDriver(const std::string& name);
    static void UnregisterAllDrivers();
    // The built-in driver's configuration; without one it is read from the settings when the
    // driver is loaded (real-time mode).
    static void SetSimulatedDriverConfig(const TQvSimulatedDriverConfig& config);
    static void ResetSimulatedDriverConfig();

private:
    struct TEntry {
        std::string name;
        TFactory factory;
    };
    std::unique_ptr<CQvPortAudioSession> m_Session;
    std::vector<TEntry> m_Entries;
};
