/*
 * Shows the trials of one session log one at a time, so a person can decide each speech onset by
 * eye and ear. The decisions themselves live in CQvOnsetCheck. Key presses on the plot, or a click
 * on it, call its decision methods with the note text. Each call then goes through Done, which
 * stops playback, redraws the trial and reports the summary or the error. P plays the trial's
 * segment through a CQvSegmentPlayer, borrowing a driver through m_Handover when set, and a
 * polling timer ends the playback. m_ShownTrial keeps a decision on the same trial from reloading
 * its sound.
 */
#include "app/qvonsetcheckview.h"

#include "app/qvonsetsegmentplot.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "audio/qvsegmentplayer.h"
#include "input/qvkeyboardhook.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The interval at which playback is polled for its end.
constexpr int kPlaybackWatchMs = 50;
// The same colours are used for the fact text and the plot marks, so each text matches its line.
const QColor kStimulusColour(0x20, 0x50, 0xD0);
const QColor kVoiceKeyColour(0xE0, 0x80, 0x00);
const QColor kSpeechColour(0x10, 0x90, 0x30);
const QColor kCheckedColour(0xD0, 0x10, 0x10);
const QColor kExchangeColour(0x80, 0x30, 0xA0);
const QColor kProblemColour(0xC0, 0x10, 0x10);

} // namespace

// Null with error filled when the log cannot be opened.
std::unique_ptr<CQvOnsetCheckView> CQvOnsetCheckView::Open(const std::string& csvPath,
                                                           std::string& error) {
    auto check = std::make_unique<CQvOnsetCheck>();
    if (!check->Open(csvPath, error))
        return nullptr;
    return std::make_unique<CQvOnsetCheckView>(std::move(check));
}

CQvOnsetCheckView::CQvOnsetCheckView(std::unique_ptr<CQvOnsetCheck> check, QWidget* parent)
    : QWidget(parent, Qt::Window), m_Check(std::move(check)) {
    setObjectName("OnsetCheckView");
    setWindowTitle("Check Speech Onsets - " +
                   QFileInfo(QString::fromStdString(m_Check->GetLogPath())).fileName());
    auto* layout = new QVBoxLayout(this);
    m_Trial = new QLabel(this);
    m_Trial->setObjectName("OnsetCheckTrial");
    QFont big = m_Trial->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_Trial->setFont(big);
    m_Facts = new QLabel(this);
    m_Facts->setObjectName("OnsetCheckFacts");
    m_Facts->setTextFormat(Qt::RichText);
    m_Warnings = new QLabel(this);
    m_Warnings->setObjectName("OnsetCheckWarnings");
    m_Warnings->setWordWrap(true);
    m_Warnings->setStyleSheet("color: #c01010");
    m_Plot = new CQvOnsetSegmentPlot(this);
    // A click sets the onset at the clicked sample, with the note as typed.
    m_Plot->SetOnClick([this](long long sample) {
        std::string error;
        const bool ok = m_Check->SetOnset(sample, m_Note->text().toStdString(), error);
        Done(ok, error);
    });
    // The click handler above reads m_Note only when called, after this line has run.
    m_Note = new QLineEdit(this);
    m_Note->setObjectName("OnsetCheckNote");
    m_Note->setPlaceholderText("Note for this trial (optional): click here and type; Enter "
                               "returns to the keys");
    // Enter hands the focus back to the plot, since keys are only handled there.
    QObject::connect(m_Note, &QLineEdit::returnPressed, m_Plot, [this] { m_Plot->setFocus(); });
    m_Help = new QLabel(kHelp, this);
    m_Help->setObjectName("OnsetCheckHelp");
    m_Help->setWordWrap(true);
    m_Status = new QLabel(this);
    m_Status->setObjectName("OnsetCheckStatus");
    m_Status->setFrameShape(QFrame::StyledPanel);
    m_Status->setFrameShadow(QFrame::Sunken);
    layout->addWidget(m_Trial);
    layout->addWidget(m_Facts);
    layout->addWidget(m_Warnings);
    layout->addWidget(m_Plot, 1);
    layout->addWidget(m_Note);
    layout->addWidget(m_Help);
    layout->addWidget(m_Status);
    // The filter watches the plot only, so letters typed in the note never count as decisions.
    m_Plot->installEventFilter(this);
    resize(1200, 760);

    QString warnings;
    for (const std::string& w : m_Check->GetWarnings())
        warnings += QString::fromStdString(w) + "\n";
    m_Warnings->setText(warnings.trimmed());
    // The warnings line takes no space when there are none.
    m_Warnings->setVisible(!warnings.isEmpty());

    // The program's run keys (digits, arrows, M) are this window's own while it has the focus.
    winId();
    if (QWindow* window = windowHandle())
        window->setProperty(CQvKeyboardHook::kOwnKeysProperty, true);

    // ShowTrial fills the status with the summary; a resumed check then overwrites it with the
    // resume message.
    ShowTrial();
    if (m_Check->WasResumed())
        Status(QString("Resumed from %1: %2")
                   .arg(QFileInfo(QString::fromStdString(m_Check->GetCheckedPath())).fileName(),
                        QString::fromStdString(m_Check->Summary().Text())),
               false);
    m_Plot->setFocus();
}

CQvOnsetCheckView::~CQvOnsetCheckView() {
    // Stops sound and gives back a borrowed driver.
    EndPlayback();
}

QString CQvOnsetCheckView::GetTrialText() const {
    return m_Trial->text();
}

QString CQvOnsetCheckView::GetStatusText() const {
    return m_Status->text();
}

bool CQvOnsetCheckView::IsPlaying() const {
    // False when there is no player.
    return m_Player && m_Player->IsPlaying();
}

void CQvOnsetCheckView::ShowTrial() {
    CQvOnsetCheck& check = *m_Check;
    const int rate = check.GetRate();
    const auto count = static_cast<int>(check.GetTrialCount());
    if (check.IsAtEnd()) {
        const QString summary = QString::fromStdString(check.Summary().Text());
        m_Trial->setText(QString("Done: all %1 trials").arg(count));
        m_Facts->setText("Written to " +
                         QString::fromStdString(check.GetCheckedPath()).toHtmlEscaped());
        // The end position is recorded, so the trial shown after Backspace differs from it and its
        // sound is loaded again.
        m_ShownTrial = check.GetCurrent();
        m_Plot->SetSegment({}, 0, 0, rate,
                           "Every trial is checked.\n" + summary +
                               "\n\nBackspace goes back to the last trial.");
        m_Plot->SetMarks({}, std::nullopt);
        m_Note->clear();
        m_Note->setEnabled(false);
        Status(summary, false);
        return;
    }
    m_Note->setEnabled(true);
    const TQvCheckTrial& t = check.GetTrial(check.GetCurrent());
    // The offset of a sample from the stimulus onset in ms, empty when either is missing. At 48000
    // Hz, 24000 samples after the onset gives "+500.0 ms".
    const auto ms = [&](std::optional<long long> sample) {
        return t.onsetSample && sample
                   ? QString::asprintf("%+.1f ms", static_cast<double>(*sample - *t.onsetSample) *
                                                       1000.0 / rate)
                   : QString();
    };
    m_Trial->setText(
        QString("Trial %1 of %2   word: %3   recording: %4")
            .arg(check.GetCurrent() + 1)
            .arg(count)
            .arg(QString::fromStdString(t.word).isEmpty() ? "-" : QString::fromStdString(t.word),
                 QString::fromStdString(t.recording).isEmpty()
                     ? "-"
                     : QString::fromStdString(t.recording)));
    QString decision = "not checked yet";
    if (t.check == CQvOnsetCheck::kAccepted)
        decision = "accepted at " + ms(t.checkedOnsetSample);
    else if (t.check == CQvOnsetCheck::kMoved)
        decision =
            "moved to " + ms(t.checkedOnsetSample) +
            (t.speechOnsetSample && t.checkedOnsetSample
                 ? QString::asprintf(" (%+.1f ms)", static_cast<double>(*t.checkedOnsetSample -
                                                                        *t.speechOnsetSample) *
                                                        1000.0 / rate)
                 : QString());
    else if (t.check == CQvOnsetCheck::kNoResponse)
        decision = "no response";
    else if (t.check == CQvOnsetCheck::kError)
        decision = "error" + (t.checkedOnsetSample ? " at " + ms(t.checkedOnsetSample) : QString());
    // The text is HTML-escaped, because m_Facts shows rich text.
    const auto coloured = [](const QColor& colour, const QString& text) {
        return QString("<span style='color:%1'>%2</span>").arg(colour.name(), text.toHtmlEscaped());
    };
    QString facts =
        coloured(kStimulusColour, t.onsetSample
                                      ? QString("stimulus onset: sample %1").arg(*t.onsetSample)
                                      : QString("no stimulus onset")) +
        " &nbsp; " +
        coloured(kVoiceKeyColour,
                 "live key: " + (t.voiceOnsetSample ? ms(t.voiceOnsetSample) : QString("-"))) +
        " &nbsp; " +
        coloured(kSpeechColour,
                 "speech onset: " +
                     (t.speechOnsetSample
                          ? ms(t.speechOnsetSample) +
                                (t.speechQuality.empty()
                                     ? QString()
                                     : " (" + QString::fromStdString(t.speechQuality) + " dB)")
                          : QString("none found"))) +
        " &nbsp; " + coloured(kCheckedColour, "decision: " + decision);
    m_Facts->setText(facts);
    m_Note->setText(QString::fromStdString(t.note));

    const TQvCheckSegment& segment = check.GetSegment();
    // The first that applies wins: a segment error, then a missing stimulus onset, then a missing
    // wave. Otherwise the message is empty.
    QString message;
    if (!check.GetSegmentError().empty())
        message = QString::fromStdString(check.GetSegmentError());
    else if (!t.onsetSample)
        message = "This trial has no stimulus onset (the run stopped in it).\nN or E mark it.";
    else if (!t.hasWave)
        message = "No wave log holds this trial (the wave log was off, or is missing).\n"
                  "N or E mark it; Enter accepts the onset found, if there is one.";
    // A decision that stays on the trial (a move) changes its marks, not its sound.
    if (m_ShownTrial != check.GetCurrent()) {
        // The plot's origin is the stimulus onset, or 0 without one.
        m_ShownTrial = check.GetCurrent();
        m_Plot->SetSegment(segment.samples, segment.firstSample, t.onsetSample.value_or(0), rate,
                           message);
    }
    std::vector<CQvOnsetSegmentPlot::TMark> marks;
    if (t.onsetSample)
        marks.push_back({"stimulus", *t.onsetSample, kStimulusColour, false});
    if (t.voiceOnsetSample)
        marks.push_back({"live key", *t.voiceOnsetSample, kVoiceKeyColour, false});
    for (const TQvCheckMark& mark : t.marks)
        marks.push_back({QString::fromStdString(mark.label), mark.sample, kExchangeColour, false});
    // An error counts as checked only when it carries an onset.
    const bool checked = t.check == CQvOnsetCheck::kAccepted || t.check == CQvOnsetCheck::kMoved ||
                         (t.check == CQvOnsetCheck::kError && t.checkedOnsetSample);
    // At most one mark has its last field set: the checked mark when there is one, otherwise the
    // speech onset.
    if (t.speechOnsetSample)
        marks.push_back({"speech onset", *t.speechOnsetSample, kSpeechColour, !checked});
    if (checked && t.checkedOnsetSample)
        marks.push_back({"checked", *t.checkedOnsetSample, kCheckedColour, true});
    // The plot centres on the current onset, else on the live key, else on the stimulus onset.
    std::optional<long long> around = t.CurrentOnset();
    if (!around)
        around = t.voiceOnsetSample ? t.voiceOnsetSample : t.onsetSample;
    m_Plot->SetMarks(std::move(marks), around);
    // Only an empty status gets the summary, so an error or resume message stays until Done
    // replaces it.
    if (m_Status->text().isEmpty())
        Status(QString::fromStdString(check.Summary().Text()), false);
}

void CQvOnsetCheckView::Status(const QString& text, bool problem) {
    m_Status->setText(text);
    // An empty style sheet restores the default colour.
    m_Status->setStyleSheet(problem ? QString("color: %1").arg(kProblemColour.name()) : QString());
}

void CQvOnsetCheckView::Done(bool ok, const std::string& error) {
    // Playback ends first, so no decision leaves sound running. A failure with an empty error
    // leaves the status unchanged.
    EndPlayback();
    ShowTrial();
    if (ok)
        Status(QString::fromStdString(m_Check->Summary().Text()), false);
    else if (!error.empty())
        Status(QString::fromStdString(error), true);
}

bool CQvOnsetCheckView::eventFilter(QObject* watched, QEvent* event) {
    // Other objects and events other than key presses pass through.
    if (watched != m_Plot || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    CQvOnsetCheck& check = *m_Check;
    // The note is read at the moment of the key and sent with each decision.
    const std::string note = m_Note->text().toStdString();
    std::string error;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Done(check.Accept(note, error), error);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Shift multiplies the step by ten: Shift+Left moves by -10 ms, which Samples turns into
        // samples at the log's rate.
        const double ms = (shift ? 10.0 : 1.0) * (key->key() == Qt::Key_Left ? -1.0 : 1.0);
        Done(check.Move(check.Samples(ms), note, error), error);
        return true;
    }
    case Qt::Key_N:
        Done(check.NoResponse(note, error), error);
        return true;
    case Qt::Key_E:
        Done(check.MarkError(note, error), error);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
        // Back has no failure, so Done always shows the summary.
        check.Back();
        Done(true, {});
        return true;
    case Qt::Key_P:
        TogglePlayback();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void CQvOnsetCheckView::TogglePlayback() {
    // P toggles playback: a second P stops it.
    if (IsPlaying()) {
        EndPlayback();
        Status("Playback stopped", false);
        return;
    }
    // Clears any finished player and its timer before a new start.
    EndPlayback();
    if (m_Check->IsAtEnd())
        return;
    const TQvCheckSegment& segment = m_Check->GetSegment();
    if (segment.samples.empty()) {
        Status("Nothing to play: no wave log holds this trial", true);
        return;
    }
    std::string why;
    std::string driver;
    // With a handover the driver name comes from take, and m_DriverTaken makes EndPlayback give it
    // back. Without one the player gets an empty driver name.
    if (m_Handover.take) {
        if (!m_Handover.take(driver, why)) {
            Status(QString::fromStdString("Cannot play now: " + why), true);
            return;
        }
        m_DriverTaken = true;
    }
    m_Player = std::make_unique<CQvSegmentPlayer>(m_Check->GetRate(), driver);
    // EndPlayback destroys the player and returns any borrowed driver.
    if (!m_Player->Play(segment.samples, m_Check->GetRate(), why)) {
        EndPlayback();
        Status(QString::fromStdString("Cannot play: " + why), true);
        return;
    }
    // The driver actually used is reported; the simulated one plays into silence.
    const std::string playing = m_Player->GetDriverName();
    Status(QString("Playing the trial on output 2 of %1%2; P stops")
               .arg(QString::fromStdString(playing), playing == CQvSimulatedDriver::kName
                                                         ? " (no sound device: nothing is heard)"
                                                         : ""),
           false);
    m_PlaybackWatch = std::make_unique<QTimer>();
    // Not from inside the timer's own signal; and only this playback.
    const auto ended = [this, player = m_Player.get()] {
        if (m_Player.get() != player)
            return;
        EndPlayback();
        Status(QString::fromStdString(m_Check->Summary().Text()), false);
    };
    // Polls every kPlaybackWatchMs while the sound plays.
    QObject::connect(m_PlaybackWatch.get(), &QTimer::timeout, this, [this, ended] {
        if (!IsPlaying())
            QTimer::singleShot(0, this, ended);
    });
    m_PlaybackWatch->start(kPlaybackWatchMs);
}

void CQvOnsetCheckView::EndPlayback() {
    if (m_PlaybackWatch) {
        m_PlaybackWatch->stop();
        // The timer may be the sender of the running call, so it is deleted later by the event
        // loop, not at once.
        m_PlaybackWatch.release()->deleteLater();
    }
    m_Player.reset();
    // The flag is cleared first, so the driver is given back once only.
    if (m_DriverTaken) {
        m_DriverTaken = false;
        if (m_Handover.giveBack)
            m_Handover.giveBack();
    }
}

void CQvOnsetCheckView::closeEvent(QCloseEvent* event) {
    // Closing the window stops the sound and returns the driver.
    EndPlayback();
    QWidget::closeEvent(event);
}
