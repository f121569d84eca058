// The main view's "Check Speech Onsets...": a session log picked in the result folder and the
// check window on it, which may borrow the sound driver to play a trial.

#include "app/czafview.h"

#include "app/qvonsetcheckview.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"

#include <QFileDialog>
#include <QTimer>

#include <filesystem>

void CZAFView::OnCheckSpeechOnsets() {
    if (m_pOnsetPicker) {
        m_pOnsetPicker->raise();
        return;
    }
    std::error_code ec;
    std::string folder = GetResultFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = GetExperimentFolder();
    m_pOnsetPicker = std::make_unique<QFileDialog>(this, "Check Speech Onsets: pick a session log",
                                                   QString::fromStdString(folder),
                                                   "Session logs (Run_*.csv);;CSV files (*.csv)");
    m_pOnsetPicker->setObjectName("OnsetCheckPicker");
    m_pOnsetPicker->setFileMode(QFileDialog::ExistingFile);
    // The same dialog everywhere, and one that tests can answer through its widgets.
    m_pOnsetPicker->setOption(QFileDialog::DontUseNativeDialog, true);
    QFileDialog* picker = m_pOnsetPicker.get();
    // Not modal: the program goes on while the experimenter looks for the log.
    QObject::connect(picker, &QDialog::finished, this, [this, picker](int result) {
        const QStringList files = picker->selectedFiles();
        const std::string path =
            result == QDialog::Accepted && !files.isEmpty() ? files.first().toStdString() : "";
        // The dialog goes after its own signal has returned.
        QTimer::singleShot(0, this, [this, path] {
            m_pOnsetPicker.reset();
            if (!path.empty() && !m_ShutDown)
                OpenOnsetCheck(path);
        });
    });
    picker->open();
}

bool CZAFView::OpenOnsetCheck(const std::string& csvPath) {
    std::string error;
    std::unique_ptr<CQvOnsetCheckView> view = CQvOnsetCheckView::Open(csvPath, error);
    if (!view) {
        IWR("Check Speech Onsets: %s\n", error.c_str());
        QvMessageBox(error, "Check Speech Onsets", kMbIconWarning);
        return false;
    }
    for (const std::string& warning : view->GetCheck().GetWarnings())
        IWR("Check Speech Onsets: %s\n", warning.c_str());
    // One host holds the driver at a time: the experiment's lets go of it while a trial plays,
    // as for the latency measurement, and takes it back after.
    view->SetDriverHandover({[this](std::string& driver, std::string& why) {
                                 if (IsRunInProgress()) {
                                     why = "a run is in progress";
                                     return false;
                                 }
                                 if (m_pLatencyModule) {
                                     why = "the latency measurement holds the sound driver";
                                     return false;
                                 }
                                 if (m_pModule) {
                                     CQvAsioVisual& audio = m_pModule->GetAudio();
                                     driver = audio.GetDriverName();
                                     audio.MyStopAsioLoop();
                                     audio.MyDisposeBuffers();
                                     audio.MyUnloadDriver();
                                 }
                                 return true;
                             },
                             [this] {
                                 // Loads the driver again; the oscilloscopes then start the
                                 // experiment's stream.
                                 if (m_pModule && !m_ShutDown)
                                     m_pModule->GetAudio().MyReStart(false);
                             }});
    m_pOnsetCheck = std::move(view);
    m_pOnsetCheck->show();
    m_pOnsetCheck->raise();
    m_pOnsetCheck->activateWindow();
    IWB("Check Speech Onsets: %s\n", csvPath.c_str());
    return true;
}
