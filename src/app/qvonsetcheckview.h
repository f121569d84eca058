#pragma once

#include "onsets/qvonsetcheck.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CQvOnsetSegmentPlot;
class CQvSegmentPlayer;
class QLabel;
class QLineEdit;
class QTimer;

// The window in which a person checks every trial's speech onset after a session, one trial at
// a time: the trial's microphone (waveform, spectrogram, close-up) with the stimulus onset, the
// live voice key, the speech onset found, the checked onset and the exchange drawn on it; the
// word and recording; trial n of N and the decision so far. The keys (shown in the window):
// Enter or Space accept and go on; Left/Right move the onset by 1 ms, with Shift by 10 ms; a
// click sets it; N no response; E error; P plays the trial; Backspace or Page Up go back. The
// note field takes typed text (Enter there returns to the keys). Every decision is saved at
// once (CQvOnsetCheck); the status line shows the summary and any problem.
class CQvOnsetCheckView : public QWidget {
public:
    // A loaded experiment holds the sound driver: take lets go of it for a playback and names
    // it, so the playback loads the same (false with the reason when it cannot now); giveBack
    // takes it again when the playback is over.
    struct TDriverHandover {
        std::function<bool(std::string& driver, std::string& why)> take;
        std::function<void()> giveBack;
    };

    static constexpr const char* kHelp =
        "Enter/Space accept and next  |  Left/Right move 1 ms, Shift+Left/Right 10 ms  |  click "
        "sets the onset  |  N no response  |  E error  |  P play  |  Backspace/PgUp back  |  "
        "Note: click the field, type, Enter returns to the keys";

    // Opens the session log (and resumes its check); null with the reason when it cannot be read.
    static std::unique_ptr<CQvOnsetCheckView> Open(const std::string& csvPath, std::string& error);
    explicit CQvOnsetCheckView(std::unique_ptr<CQvOnsetCheck> check, QWidget* parent = nullptr);
    ~CQvOnsetCheckView() override;

    void SetDriverHandover(TDriverHandover handover) { m_Handover = std::move(handover); }

    CQvOnsetCheck& GetCheck() { return *m_Check; }
    CQvOnsetSegmentPlot* GetPlot() const { return m_Plot; }
    QLineEdit* GetNoteField() const { return m_Note; }
    QString GetTrialText() const;
    QString GetStatusText() const;
    bool IsPlaying() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowTrial();
    // After a decision: the next trial (or the same), and the result in the status line.
    void Done(bool ok, const std::string& error);
    void Status(const QString& text, bool problem);
    void TogglePlayback();
    void EndPlayback();

    std::unique_ptr<CQvOnsetCheck> m_Check;
    CQvOnsetSegmentPlot* m_Plot = nullptr;
    QLabel* m_Trial = nullptr;
    QLabel* m_Facts = nullptr;
    QLabel* m_Warnings = nullptr;
    QLineEdit* m_Note = nullptr;
    QLabel* m_Help = nullptr;
    QLabel* m_Status = nullptr;
    std::size_t m_ShownTrial = static_cast<std::size_t>(-1); // whose segment the plot holds
    TDriverHandover m_Handover;
    std::unique_ptr<CQvSegmentPlayer> m_Player;
    bool m_DriverTaken = false;
    std::unique_ptr<QTimer> m_PlaybackWatch;
};
