/*
 * A hand-drawn numeric field: a label part, a white value box and a strip with up and down arrows
 * at the right. Other threads may set the shown value; it is kept in atomics, and the repaint is
 * posted to the GUI thread. User input from the arrows, the wheel and the keyboard, including
 * typed text, runs on the GUI thread. It is snapped to the step and to the number of decimals,
 * clamped to the range, and reported through the changed callback only when the stored value
 * actually changes. A value set by SetSpinTextValue is shown in place of the real one until the
 * next SetSpinValue or user change.
 */
#include "components/qvqtspinbutton.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvmessages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Width in pixels of the arrow strip; painting, hit testing and sizing all use it.
constexpr int kArrowWidth = 12;

std::string FormatNumber(double value, int decimals) {
    char buffer[64];
    // Decimals are clamped to 0 through 12 whatever the setup says; for example, 2.5 with 2
    // decimals gives "2.50".
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 12), value);
    return buffer;
}
} // namespace

CQvQtSpinButton::CQvQtSpinButton(QWidget* parent, const TSetup& setup,
                                 std::function<void(CQvQtSpinButton*)> changed)
    : QWidget(parent), m_Setup(setup), m_Changed(std::move(changed)) {
    // The initial value is clamped like every later one, and relaxed order is enough because each
    // atomic is read on its own.
    m_Value.store(Clamp(setup.value), std::memory_order_relaxed);
    setFocusPolicy(Qt::StrongFocus);
    // A field that takes typed numbers: the keyboard's run keys leave it alone while it has
    // the focus.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    const int height = std::max(setup.labelSize.cy, setup.valueSize.cy);
    QFont small = font();
    // The font is three quarters of the taller part: a height of 20 gives 15 pixels, and the size
    // never goes below 8.
    small.setPixelSize(std::max(8, static_cast<int>(std::lround(height * 0.75))));
    setFont(small);
    // The label and every value the button can show fit whole: the parts grow past the sizes
    // asked for when the text needs it (the font scales with the screen, so this holds at any
    // scaling).
    const QFontMetrics metrics(small);
    m_LabelWidth = std::max(setup.labelSize.cx,
                            metrics.horizontalAdvance(QString::fromStdString(setup.label)) + 6);
    int widest = 0;
    // Both range limits are measured with the unit, because the longest text shown is one of them.
    for (double limit : {setup.minimum, setup.maximum}) {
        std::string text = FormatNumber(limit, setup.decimals);
        if (!setup.unit.empty())
            text += " " + setup.unit;
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    }
    // The value part leaves 8 pixels of padding beside the text as well as room for the arrows.
    const int valueWidth = std::max(setup.valueSize.cx, widest + kArrowWidth + 8);
    resize(m_LabelWidth + valueWidth, height);
}

double CQvQtSpinButton::Clamp(double value) const {
    // A maximum below the minimum, or a NaN limit, means no clamping: the value passes through
    // unchanged.
    if (!(m_Setup.maximum >= m_Setup.minimum))
        return value;
    return std::clamp(value, m_Setup.minimum, m_Setup.maximum);
}

// Sets from code never call the changed callback; only user changes do.
void CQvQtSpinButton::SetSpinValue(double value) {
    m_Value.store(Clamp(value), std::memory_order_relaxed);
    m_ShowTextValue.store(false, std::memory_order_relaxed);
    RequestRepaint();
}

void CQvQtSpinButton::SetSpinTextValue(double value) {
    m_TextValue.store(value, std::memory_order_relaxed);
    m_ShowTextValue.store(true, std::memory_order_relaxed);
    RequestRepaint();
}

// The text value is shown while m_ShowTextValue is set, and the stored value otherwise.
std::string CQvQtSpinButton::GetDisplayText() const {
    const double shown = m_ShowTextValue.load(std::memory_order_relaxed)
                             ? m_TextValue.load(std::memory_order_relaxed)
                             : m_Value.load(std::memory_order_relaxed);
    std::string text = FormatNumber(shown, m_Setup.decimals);
    if (!m_Setup.unit.empty())
        text += " " + m_Setup.unit;
    return text;
}

void CQvQtSpinButton::StepByUser(int direction) {
    // A number still being typed is thrown away, not applied, when the value is stepped.
    m_Typed.clear();
    ApplyUserValue(m_Value.load(std::memory_order_relaxed) + direction * m_Setup.step);
}

void CQvQtSpinButton::SetByUser(double value) {
    if (!std::isfinite(value))
        return;
    // Snaps to the step counted from the minimum. Example: a minimum of 0 and a step of 0.5 turn
    // 3.3 into 0 + round(6.6) × 0.5 = 3.5.
    if (m_Setup.step > 0.0) {
        const double base = m_Setup.maximum >= m_Setup.minimum ? m_Setup.minimum : 0.0;
        value = base + std::round((value - base) / m_Setup.step) * m_Setup.step;
    }
    ApplyUserValue(value);
}

void CQvQtSpinButton::ApplyUserValue(double next) {
    const double old = m_Value.load(std::memory_order_relaxed);
    // Steps such as 0.1 would otherwise drift away from the numbers the user reads.
    const double unit = std::pow(10.0, std::clamp(m_Setup.decimals, 0, 12));
    // Clamping is done again after rounding. With a maximum of 0.25 and 1 decimal, 0.25 × 10 = 2.5
    // rounds to 3, giving 0.3, which clamps back to 0.25.
    next = Clamp(std::round(Clamp(next) * unit) / unit);
    // The repaint comes before the comparison, so cleared typing is redrawn even when the value
    // stays the same.
    update();
    if (next == old)
        return;
    m_Value.store(next, std::memory_order_relaxed);
    m_ShowTextValue.store(false, std::memory_order_relaxed);
    if (m_Changed)
        m_Changed(this);
}

void CQvQtSpinButton::ApplyTyped() {
    if (m_Typed.empty())
        return;
    std::string text = m_Typed;
    m_Typed.clear();
    // A decimal comma is accepted: "2,5" becomes 2.5.
    std::replace(text.begin(), text.end(), ',', '.');
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must parse. "-" alone or "1.2.3" is rejected, and the typed text is dropped.
    if (end == text.c_str() || *end != '\0') {
        update(); // not a number: the value stays
        return;
    }
    SetByUser(value);
}

void CQvQtSpinButton::RequestRepaint() {
    if (IsGuiThread()) {
        update();
        return;
    }
    // Posts coalesce: only one is queued at a time. The flag is cleared before update, so a value
    // stored after that clearing queues another post.
    if (!m_RepaintQueued.exchange(true, std::memory_order_acq_rel)) {
        RunOnGuiThread(this, [this] {
            m_RepaintQueued.store(false, std::memory_order_release);
            update();
        });
    }
}

QRect CQvQtSpinButton::ArrowRect() const {
    return QRect(width() - kArrowWidth, 0, kArrowWidth, height());
}

void CQvQtSpinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = QvComponentWindow::ToQColor(m_Setup.background);
    const QColor text = QvComponentWindow::ToQColor(m_Setup.text);
    painter.fillRect(rect(), background);

    const QRect label(0, 0, m_LabelWidth, height());
    painter.setPen(text);
    // A label wider than its part is cut off with an ellipsis rather than overlapping the value
    // box.
    painter.drawText(label.adjusted(1, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(QString::fromStdString(m_Setup.label),
                                                      Qt::ElideRight, label.width() - 3));

    const QRect value(m_LabelWidth, 0, width() - m_LabelWidth, height());
    painter.fillRect(value, Qt::white);
    painter.setPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(0x7A, 0x7A, 0x7A));
    painter.drawRect(value.adjusted(0, 0, -1, -1));
    painter.setPen(text);
    // While typing, the typed characters and a "|" caret replace the value.
    const QString shown = m_Typed.empty() ? QString::fromStdString(GetDisplayText())
                                          : QString::fromStdString(m_Typed) + "|";
    painter.drawText(value.adjusted(2, 0, -kArrowWidth - 2, 0), Qt::AlignRight | Qt::AlignVCenter,
                     shown);

    const QRect arrows = ArrowRect();
    painter.fillRect(arrows.adjusted(0, 1, -1, -1), QColor(0xE6, 0xE6, 0xE6));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x40, 0x40, 0x40));
    const double cx = arrows.center().x() + 0.5;
    const double h = arrows.height() / 2.0;
    QPainterPath up;
    up.moveTo(cx - 3.5, h - 2.0);
    up.lineTo(cx + 3.5, h - 2.0);
    up.lineTo(cx, h - 5.5);
    up.closeSubpath();
    QPainterPath down;
    down.moveTo(cx - 3.5, h + 2.0);
    down.lineTo(cx + 3.5, h + 2.0);
    down.lineTo(cx, h + 5.5);
    down.closeSubpath();
    painter.drawPath(up);
    painter.drawPath(down);
}

void CQvQtSpinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !ArrowRect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Focus is taken first so the box shows the highlight and later keys reach the field; the
    // upper half of the strip steps up.
    StepByUser(event->position().y() < height() / 2.0 ? 1 : -1);
}

void CQvQtSpinButton::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Only the sign of the wheel's movement counts, so each event steps at most once, whatever its
    // size.
    if (delta != 0)
        StepByUser(delta > 0 ? 1 : -1);
    // Accepting the event keeps it from reaching the parent widget even when delta is 0.
    event->accept();
}

void CQvQtSpinButton::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only a single-character text counts as a typed character; anything else yields a null QChar
    // that no case below accepts.
    const QChar c = text.size() == 1 ? text.front() : QChar();
    switch (event->key()) {
    case Qt::Key_Up:
        StepByUser(1);
        return;
    case Qt::Key_Down:
        StepByUser(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ApplyTyped();
        return;
    case Qt::Key_Escape:
        if (!m_Typed.empty()) {
            m_Typed.clear();
            update();
            return;
        }
        // Escape with nothing typed goes on to the base class like any unhandled key.
        break;
    case Qt::Key_Backspace:
        if (!m_Typed.empty()) {
            m_Typed.pop_back();
            update();
        }
        return;
    default:
        // A minus sign is accepted only as the first character. Typing stops at 16 characters,
        // though the box is still repainted.
        if ((c >= QChar('0') && c <= QChar('9')) || c == '.' || c == ',' ||
            (c == '-' && m_Typed.empty())) {
            if (m_Typed.size() < 16)
                m_Typed += static_cast<char>(c.toLatin1());
            update();
            return;
        }
        break;
    }
    QWidget::keyPressEvent(event);
}

void CQvQtSpinButton::focusOutEvent(QFocusEvent* event) {
    // Leaving the field applies what was typed, just as Enter does.
    ApplyTyped();
    QWidget::focusOutEvent(event);
}
