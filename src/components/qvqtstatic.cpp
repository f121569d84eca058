/*
 * Keeps a static text line's position, visibility, background and text where any thread may set
 * them, and brings the widget up to date on the GUI thread. Each setter stores its value and calls
 * RequestApply. On the GUI thread that applies at once. Elsewhere it either flags the line and
 * asks the shared update queue, whose owner later calls ApplyIfChanged, or posts its own Apply,
 * once per burst. Apply moves and shows or hides the widget and schedules a paint, and paintEvent
 * reads the colours and text at that moment.
 */
#include "components/qvqtstatic.h"

#include "components/qvcomponentwindow.h"
#include "components/qvstaticupdatequeue.h"
#include "foundation/qvmessages.h"

#include <QPainter>

CQvQtStatic::CQvQtStatic(QWidget* parent, int id, const std::string& text, const QFont& font,
                         ColorF textColour, ColorF background, CPoint position, CSize size,
                         CQvStaticUpdateQueue* queue)
    : QWidget(parent), m_Id(id), m_Queue(queue), m_TextColour(QvComponentWindow::Pack(textColour)),
      m_Background(QvComponentWindow::Pack(background)), m_X(position.x), m_Y(position.y),
      m_Text(text) {
    // Clicks and moves reach the widget underneath rather than this label.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // paintEvent fills the whole rectangle with the background itself, so Qt need not clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFont(font);
    setGeometry(position.x, position.y, size.cx, size.cy);
}

void CQvQtStatic::SetBackgroundColor(ColorF colour) {
    m_Background.store(QvComponentWindow::Pack(colour), std::memory_order_relaxed);
    RequestApply();
}

ColorF CQvQtStatic::GetBackgroundColor() const {
    return QvComponentWindow::UnpackColorF(m_Background.load(std::memory_order_relaxed));
}

void CQvQtStatic::SetText(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(m_TextLock);
        m_Text = text;
    }
    RequestApply();
}

std::string CQvQtStatic::GetText() const {
    std::lock_guard<std::mutex> guard(m_TextLock);
    return m_Text;
}

// dy is added to the stored y, so successive scrolls accumulate; show replaces the visibility
// outright.
void CQvQtStatic::VerticalScrollStatic(int dy, bool show) {
    m_Y.fetch_add(dy, std::memory_order_relaxed);
    m_Shown.store(show, std::memory_order_relaxed);
    RequestApply();
}

CPoint CQvQtStatic::GetPosition() const {
    return {m_X.load(std::memory_order_relaxed), m_Y.load(std::memory_order_relaxed)};
}

void CQvQtStatic::RequestApply() {
    if (IsGuiThread()) {
        Apply();
        return;
    }
    if (m_Queue) {
        // The release store publishes the relaxed stores made just before it to the GUI thread,
        // which picks up the flag with acq_rel in ApplyIfChanged.
        m_Changed.store(true, std::memory_order_release);
        m_Queue->Request();
        return;
    }
    // Only the caller that finds the flag false posts a call; Apply clears it, so any number of
    // changes before it runs cost one call.
    if (!m_ApplyQueued.exchange(true, std::memory_order_acq_rel))
        RunOnGuiThread(this, [this] { Apply(); });
}

void CQvQtStatic::ApplyIfChanged() {
    // Exchanging to false clears the flag before applying, so a change that lands during Apply
    // sets it again and is not lost.
    if (m_Changed.exchange(false, std::memory_order_acq_rel))
        Apply();
}

void CQvQtStatic::Apply() {
    // Cleared first: a change made while this runs queues another pass.
    m_ApplyQueued.store(false, std::memory_order_release);
    move(m_X.load(std::memory_order_relaxed), m_Y.load(std::memory_order_relaxed));
    setVisible(m_Shown.load(std::memory_order_relaxed));
    update();
}

void CQvQtStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     QvComponentWindow::Unpack(m_Background.load(std::memory_order_relaxed)));
    std::string text = GetText();
    // Lines come with their "\n" at the end; it is not part of what is shown.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    painter.setPen(QvComponentWindow::Unpack(m_TextColour));
    // Inset one pixel from the left edge and centred vertically in the widget's height.
    painter.drawText(rect().adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
