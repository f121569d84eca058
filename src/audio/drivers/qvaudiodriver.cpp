/*
 * Shared defaults for every driver: opening its control panel, the settings that panel reads and
 * stores, and passing driver messages to the host's callback. ApplySettings stores the change and
 * then asks the host for a reset, so the host loads the driver again with it.
 */
#include "audio/drivers/qvaudiodriver.h"

#include "audio/qvdrivercontrolpanel.h"
#include "foundation/qvregistry.h"

int CQvAudioDriver::ControlPanel() {
    CQvDriverControlPanel* panel = GetQvDriverControlPanel();
    if (!panel) {
        SetError("no control panel available");
        return kQvNotPresent;
    }
    // A panel that exists but fails to open reports kQvHwMalfunction, not kQvNotPresent.
    return panel->Open(*this, GetPanelTitle()) ? kQvOk : kQvHwMalfunction;
}

TQvDriverSettings CQvAudioDriver::GetSettings() const {
    TQvDriverSettings settings;
    settings.deviceName = m_Name;
    // The name is the driver's own, while the buffer size is the stored one (64 when none is
    // stored).
    settings.bufferSize = ReadRegistryInt("Audio", "BufferSize", 64);
    return settings;
}

void CQvAudioDriver::ApplySettings(const TQvDriverSettings& settings) {
    // An empty name or a size of zero or less keeps the stored value, but the reset below is still
    // sent.
    if (!settings.deviceName.empty())
        WriteRegistryString("Audio", "DriverName", settings.deviceName);
    if (settings.bufferSize > 0)
        WriteRegistryInt("Audio", "BufferSize", settings.bufferSize);
    SendDriverMessage(kQvResetRequest, 0);
}

long CQvAudioDriver::SendDriverMessage(long selector, long value) {
    const TQvDriverCallbacks* callbacks = GetCallbacks();
    // Gives 0 while no callbacks have been kept.
    if (!callbacks || !callbacks->driverMessage)
        return 0;
    return callbacks->driverMessage(selector, value, nullptr, nullptr);
}
