/*
 * Builds the status widget: a participant code field with a red message line under it, a large
 * bold state label, and eight detail labels. SetLines fills the labels from CQvRunStatus's lines
 * and GetLines reads them back. SetParticipant mirrors the current code into the field, and Apply
 * hands a typed code to the owner's callback and shows the reason it gives for refusing.
 */
#include "app/qvrunstatusview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kStatePixels = 26;
constexpr int kDetailPixels = 19;
// Lines beyond the state and these eight details are not shown.
constexpr int kDetailLines = 8;

// Each label gets a copy of the widget's font at a fixed pixel size, so its size does not follow
// the point size of the base font.
QFont Sized(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
} // namespace

CQvRunStatusView::CQvRunStatusView(QWidget* parent,
                                   std::function<std::string(const std::string&)> apply)
    : QWidget(parent), m_Apply(std::move(apply)) {
    setObjectName("RunStatus");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);

    auto* row = new QHBoxLayout();
    auto* label = new QLabel("Participant code:", this);
    label->setFont(Sized(font(), kDetailPixels, false));
    m_Participant = new QLineEdit(this);
    m_Participant->setObjectName("ParticipantCode");
    m_Participant->setFont(Sized(font(), kDetailPixels, false));
    m_Participant->setMaxLength(64);
    m_Participant->setPlaceholderText("none: results go to DefaultResult");
    m_Participant->setToolTip("A code for the participant (letters, digits, '-', '_', '.'). The "
                              "run's files go to TestResults/<code>/ and its session log names "
                              "it. Press Enter to apply; it cannot change during a run.");
    // Wide enough for about sixteen of a wide letter.
    m_Participant->setMinimumWidth(m_Participant->fontMetrics().horizontalAdvance("M") * 16);
    // editingFinished fires on Enter and when the field loses focus.
    QObject::connect(m_Participant, &QLineEdit::editingFinished, this, [this] { Apply(); });
    row->addWidget(label);
    row->addWidget(m_Participant);
    row->addStretch(1);
    layout->addLayout(row);
    m_Message = new QLabel(this);
    m_Message->setObjectName("ParticipantMessage");
    m_Message->setFont(Sized(font(), kDetailPixels - 3, false));
    m_Message->setStyleSheet("color: #B00000");
    m_Message->setWordWrap(true);
    layout->addWidget(m_Message);

    m_State = new QLabel(this);
    m_State->setObjectName("RunState");
    m_State->setFont(Sized(font(), kStatePixels, true));
    m_State->setWordWrap(true);
    layout->addWidget(m_State);
    for (int k = 0; k < kDetailLines; ++k) {
        auto* detail = new QLabel(this);
        detail->setFont(Sized(font(), kDetailPixels, false));
        detail->setTextInteractionFlags(Qt::NoTextInteraction);
        layout->addWidget(detail);
        m_Details.push_back(detail);
    }
    layout->addStretch(1);
}

void CQvRunStatusView::SetLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    // Joining the lines lets an unchanged status be found with one comparison, so the labels are
    // not reset on every timer tick.
    if (joined == m_Shown)
        return;
    m_Shown = joined;
    m_State->setText(lines.empty() ? QString() : QString::fromStdString(lines.front()));
    // Labels with no matching line are cleared, so a shorter status leaves no stale text behind.
    for (std::size_t k = 0; k < m_Details.size(); ++k)
        m_Details[k]->setText(k + 1 < lines.size() ? QString::fromStdString(lines[k + 1])
                                                   : QString());
}

std::vector<std::string> CQvRunStatusView::GetLines() const {
    std::vector<std::string> lines{m_State->text().toStdString()};
    // Empty detail labels are skipped, but the state is always the first element, even when it is
    // empty.
    for (QLabel* detail : m_Details)
        if (!detail->text().isEmpty())
            lines.push_back(detail->text().toStdString());
    return lines;
}

void CQvRunStatusView::SetParticipant(const std::string& code, bool editable) {
    m_Participant->setReadOnly(!editable);
    // A field that has focus is left alone, so a code being typed is not overwritten by the
    // owner's periodic update.
    if (!m_Participant->hasFocus() && m_Participant->text().toStdString() != code)
        m_Participant->setText(QString::fromStdString(code));
}

void CQvRunStatusView::Apply() {
    // A read-only field, as during a run, ignores the edit.
    if (!m_Apply || m_Participant->isReadOnly())
        return;
    // The text is trimmed of leading and trailing spaces before the callback; the reason it
    // returns replaces the message, and an empty reason clears it.
    const std::string reason = m_Apply(m_Participant->text().trimmed().toStdString());
    m_Message->setText(QString::fromStdString(reason));
    // A code that was taken hands the keyboard back to the run keys.
    if (reason.empty() && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}
