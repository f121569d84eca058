// The main view's sound-device commands: the driver's control panel ("Show ASIO Dialog") and the
// latency measurement ("Show Latency Measurement Oscilloscope" with "Latency Measurement Mode").

#include "app/czafview.h"

#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"
#include "windowing/qvautomenu.h"

#include <QTimer>
#include <QWidget>

namespace {
constexpr int kLatencyWatchMs = 100;

const char* const kLatencyWarning =
    "The latency measurement sends a FULL-SCALE pulse on both outputs six times a second.\n\n"
    "Take the headphones off and turn the loudspeakers down, then connect output 1 to input 1 "
    "with a cable.\n\n"
    "The experiment's sound stops while the measurement runs and starts again when its "
    "oscilloscope is closed. Start the measurement?";
} // namespace

void CZAFView::OnShowAsioDialog() {
    if (!m_pDriverPanel) {
        // A rate chosen in the panel is the program's rate, as if chosen from its menu.
        m_pDriverPanel = std::make_unique<CQvQtDriverControlPanel>([this](int rate) {
            if (rate == 44100 || rate == 48000 || rate == 96000 || rate == 192000) {
                if (m_pMenu)
                    m_pMenu->CheckRadioByValue("Sample Rate", rate);
                WriteRegistryInt("MenuValues", "Sample Rate", rate);
            }
            if (m_pLatencyModule)
                m_pLatencyModule->SetSampleRate(rate);
            else if (m_pModule)
                m_pModule->GetAudio().CQvBasicAsio::SetSampleRate(rate);
        });
    }
    // The panel belongs to the host that holds the driver now.
    if (m_pLatencyModule)
        m_pLatencyModule->ShowControlPanel();
    else if (m_pModule)
        m_pModule->GetAudio().ShowControlPanel();
}

void CZAFView::OnShowLatencyOscilloscope() {
    if (!m_pMenu || !m_pMenu->IsChecked("Tools", "Latency Measurement Mode"))
        return;
    if (m_pLatencyModule) {
        if (CQvOscilloscope* scope = m_pLatencyModule->GetScope())
            scope->SetShow(true);
        return;
    }
    if (m_pModule && m_pModule->GetAudio().GetControlPanelState() != 0) {
        QvMessageBox("Please close the ASIO dialog first.", "Latency Measurement", kMbIconWarning);
        return;
    }
    if (QvMessageBox(kLatencyWarning, "Latency Measurement", kMbOkCancel | kMbIconWarning) != kIdOk)
        return;

    // One host holds the driver at a time: the experiment's lets go of it until the end.
    int rate = m_SampleRate;
    if (m_pModule) {
        CQvAsioVisual& audio = m_pModule->GetAudio();
        int running = 0;
        audio.GetSampleRateAndBufferSize(&running, nullptr);
        if (running > 0)
            rate = running;
        audio.MyStopAsioLoop();
        audio.MyDisposeBuffers();
        audio.MyUnloadDriver();
    }
    IWB("Latency measurement: connect output 1 to input 1; close its oscilloscope to end it\n");
    m_pLatencyModule = std::make_unique<CQvMyAsioModule>(this, rate);
    m_pLatencyModule->Start();
    m_pLatencyModule->SetPulseMode(true);

    // Closing the scope is how the experimenter ends the measurement.
    m_pLatencyWatch = std::make_unique<QTimer>();
    auto seen = std::make_shared<bool>(false);
    QObject::connect(m_pLatencyWatch.get(), &QTimer::timeout, this, [this, seen] {
        CQvOscilloscope* scope = m_pLatencyModule ? m_pLatencyModule->GetScope() : nullptr;
        QWidget* window = scope ? scope->GetCWnd() : nullptr;
        if (!window)
            return;
        if (window->isVisible()) {
            *seen = true;
            scope->SetCaption(m_pLatencyModule->GetRoundTripMeter().Describe());
            return;
        }
        if (*seen)
            EndLatencyMeasurement(true);
    });
    m_pLatencyWatch->start(kLatencyWatchMs);
}

void CZAFView::EndLatencyMeasurement(bool restartExperimentSound) {
    if (m_pLatencyWatch)
        m_pLatencyWatch->stop();
    // Not from inside the timer's own signal: the timer goes on the next pass of the loop.
    if (QTimer* watch = m_pLatencyWatch.release())
        watch->deleteLater();
    if (!m_pLatencyModule)
        return;
    // The figure goes into the info file too, where a lab finds it again for its methods.
    const std::string figure = m_pLatencyModule->GetRoundTripMeter().Describe();
    m_pLatencyModule.reset();
    IWB("Latency measurement ended. %s\n", figure.c_str());
    if (restartExperimentSound && m_pModule) {
        // Loads the driver again; the oscilloscopes then start the experiment's stream.
        m_pModule->GetAudio().MyReStart(false);
    }
}
