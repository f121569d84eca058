/*
 * Implements the drawing window. The drawing thread brackets each frame with BeginDraw and EndDraw
 * (or EndDrawHeld) and paints into the exchange's back image. HandOver then publishes that image
 * and queues one repaint on the GUI thread, where paintEvent takes the newest published frame.
 * m_Drawing marks an open sequence and refuses nesting, while m_Held marks a back frame that is
 * kept for ShowHeldFrame. The window size is mirrored into atomics, so the drawing thread never
 * touches the widget.
 */
#include "components/qvdrawingwindow.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"

#include <QPainter>

#include <chrono>

namespace {
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

CQvDrawingWindow::CQvDrawingWindow(const TQvDirect2DParams& params)
    : CWnd(nullptr, QvComponentWindow::WindowFlagsFor(params.windowFlags)) {
    // The frame covers the whole client area; nothing needs to be erased below it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    SetupWindow(params.position.x, params.position.y, params.size.cx, params.size.cy, params.title,
                params.title, params.app, this, params.windowFlags);
    // The size is stored before m_SetUp is set, so the drawing thread sees the real size from the
    // start. Resize and move events that arrive during SetupWindow save no position.
    m_SurfaceWidth.store(width(), std::memory_order_relaxed);
    m_SurfaceHeight.store(height(), std::memory_order_relaxed);
    m_SetUp = true;
}

CQvDrawingWindow::~CQvDrawingWindow() {
    QV_ASSERT(!m_Drawing.load());
}

CSize CQvDrawingWindow::GetSurfaceSize() const {
    return {m_SurfaceWidth.load(std::memory_order_relaxed),
            m_SurfaceHeight.load(std::memory_order_relaxed)};
}

bool CQvDrawingWindow::CheckConsistency() {
    // A sequence left open (BeginDraw without EndDraw) is closed, so the surface stays usable.
    if (m_Drawing.load(std::memory_order_acquire)) {
        QV_TRACE("CheckConsistency: a drawing sequence was left open; closing it\n");
        m_Pigs.End();
        m_Drawing.store(false, std::memory_order_release);
    }
    const CSize size = GetSurfaceSize();
    return size.cx > 0 && size.cy > 0;
}

bool CQvDrawingWindow::BeginDraw() {
    if (m_Drawing.exchange(true, std::memory_order_acq_rel)) {
        QV_ASSERT(!"BeginDraw while a drawing sequence is open");
        return false;
    }
    // A new sequence drops any held frame, because the back image it lives in is about to be drawn
    // over.
    m_Held.store(false, std::memory_order_release);
    const CSize size = GetSurfaceSize();
    if (size.cx <= 0 || size.cy <= 0) {
        m_Drawing.store(false, std::memory_order_release);
        return false;
    }
    CQvFrameExchange::TFrame& back = m_Frames.Back();
    if (back.image.width() != size.cx || back.image.height() != size.cy) {
        back.image = QImage(size.cx, size.cy, QImage::Format_RGB32);
        back.plain = false;
    }
    m_Pigs.Begin(&back, m_Frames.LastPublished());
    return true;
}

bool CQvDrawingWindow::EndDraw() {
    return FinishDraw(false);
}

bool CQvDrawingWindow::EndDrawHeld() {
    return FinishDraw(true);
}

bool CQvDrawingWindow::FinishDraw(bool hold) {
    if (!m_Drawing.load(std::memory_order_acquire)) {
        QV_ASSERT(!"EndDraw without BeginDraw");
        return false;
    }
    m_Pigs.End();
    // A held frame stays in the back slot until ShowHeldFrame. m_Drawing is cleared only after the
    // hand-over, so a BeginDraw cannot start drawing into a frame that is still being published.
    if (hold)
        m_Held.store(true, std::memory_order_release);
    else
        HandOver();
    m_Drawing.store(false, std::memory_order_release);
    return true;
}

bool CQvDrawingWindow::ShowHeldFrame() {
    // The exchange clears the held flag even when the size check below fails. A held frame that no
    // longer fits the surface is therefore dropped rather than kept.
    if (m_Drawing.load(std::memory_order_acquire) || !m_Held.exchange(false))
        return false;
    const CSize size = GetSurfaceSize();
    const QImage& image = m_Frames.Back().image;
    if (image.width() != size.cx || image.height() != size.cy)
        return false;
    HandOver();
    return true;
}

void CQvDrawingWindow::HandOver() {
    CQvFrameExchange::TFrame& back = m_Frames.Back();
    // Frame numbers start at 1, so the initial m_Shown of 0 never matches a real frame.
    back.number = ++m_FrameCounter;
    back.handedOverNs = NowNs();
    {
        std::lock_guard<std::mutex> guard(m_TimingsLock);
        m_Timings.push_back({back.number, back.handedOverNs, 0});
        if (m_Timings.size() > kKeptTimings)
            m_Timings.pop_front();
    }
    m_Frames.Publish();
    // Only one repaint is queued at a time. The GUI thread clears the flag before calling
    // update(), so a frame published after that point queues another repaint. Frames published
    // before it are covered by the pending paint, which takes the newest frame.
    if (!m_UpdateQueued.exchange(true, std::memory_order_acq_rel)) {
        RunOnGuiThread(this, [this] {
            m_UpdateQueued.store(false, std::memory_order_release);
            update();
        });
    }
}

void CQvDrawingWindow::paintEvent(QPaintEvent*) {
    m_Frames.TakeNewest();
    const CQvFrameExchange::TFrame& front = m_Frames.Front();
    QPainter painter(this);
    if (front.image.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    painter.drawImage(0, 0, front.image);
    if (front.image.width() < width() || front.image.height() < height()) {
        // The window grew after the frame was drawn: the rest stays white until the next one.
        painter.fillRect(front.image.width(), 0, width() - front.image.width(), height(),
                         Qt::white);
        painter.fillRect(0, front.image.height(), front.image.width(),
                         height() - front.image.height(), Qt::white);
    }
    // Repaints of the same frame, such as those after an expose or a resize, record nothing. Only
    // the first paint of each frame sets its paintedNs.
    if (front.number != m_Shown) {
        m_Shown = front.number;
        RecordPainted(front.number);
    }
}

void CQvDrawingWindow::RecordPainted(std::uint64_t frame) {
    const std::int64_t now = NowNs();
    std::lock_guard<std::mutex> guard(m_TimingsLock);
    // Searches from the newest end, where the frame just painted is likely to be. A frame that has
    // already fallen out of the deque is simply not recorded.
    for (auto it = m_Timings.rbegin(); it != m_Timings.rend(); ++it) {
        if (it->frame == frame) {
            it->paintedNs = now;
            return;
        }
    }
}

std::vector<TQvFrameTiming> CQvDrawingWindow::GetFrameTimings() const {
    std::lock_guard<std::mutex> guard(m_TimingsLock);
    return {m_Timings.begin(), m_Timings.end()};
}

void CQvDrawingWindow::resizeEvent(QResizeEvent* event) {
    CWnd::resizeEvent(event);
    m_SurfaceWidth.store(width(), std::memory_order_relaxed);
    m_SurfaceHeight.store(height(), std::memory_order_relaxed);
    // Saving only once the window is set up and visible keeps the construction-time geometry and
    // hidden windows from overwriting the saved position.
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}

void CQvDrawingWindow::moveEvent(QMoveEvent* event) {
    CWnd::moveEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}
