/*
 * Shows an oscilloscope. Incoming short or double buffers are turned into float traces and fed to
 * a CQvScopeModel, and the window paints from one snapshot of that model. Calls from any thread go
 * through the model's lock and RequestRepaint, which posts at most one repaint per burst to the
 * GUI thread. The paint draws the grid and scale, the traces, the top and mean indications, the
 * trigger level, the marker lines, the selection, the caption and the mouse readout. Afterwards it
 * queues a painted notice to the parent. In selection mode a left-button drag reports its start
 * and end x to the parent through Notify.
 */
#include "components/qvscopewindow.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Pixel margins around the plot; the left one is wider to hold the y scale labels.
constexpr int kLeftMargin = 52;
constexpr int kRightMargin = 10;
constexpr int kTopMargin = 18;
constexpr int kBottomMargin = 18;
constexpr int kBlockSamples = 64; // a recording's block count counts driver buffers of 64

// Trace t is drawn in colour t % 4.
const QColor kTraceColours[4] = {QColor(0x00, 0x00, 0x8B), QColor(0xC0, 0x00, 0x00),
                                 QColor(0x00, 0x80, 0x00), QColor(0x80, 0x00, 0x80)};

// A grid step of 1, 2 or 5 times a power of ten that gives about `divisions` divisions.
double NiceStep(double span, int divisions) {
    // A span of zero, a negative span or NaN falls back to a step of 1.
    if (!(span > 0.0))
        return 1.0;
    const double raw = span / divisions;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / power;
    // Example: span 7 with 4 divisions gives raw 1.75, power 1 and m 1.75, so the step is 2.
    return (m < 1.5 ? 1.0 : m < 3.5 ? 2.0 : m < 7.5 ? 5.0 : 10.0) * power;
}

QString Number(double value, double step) {
    // Just enough decimals to tell grid values apart. Example: step 0.02 gives ceil(1.7) = 2
    // decimals, so labels read 0.04. Steps of 1 or more have none, and at most 6 are shown.
    const int decimals =
        step >= 1.0 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    return QString::number(value, 'f', decimals);
}
} // namespace

CQvScopeWindow::CQvScopeWindow(const TQvOscilloscopeParams& params)
    : CWnd(nullptr, QvComponentWindow::WindowFlagsFor(params.windowFlags)), m_Params(params),
      m_Model(params.xPerSample > 0.0 ? static_cast<std::size_t>(std::lround(
                                            (params.xTo - params.xFrom) / params.xPerSample))
                                      : 1,
              CQvWindowUtilsEx::HasFlag(params.windowFlags, "ForceFreeRun")) {
    QV_ASSERT(params.xPerSample > 0.0);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
    m_Event.scope = this;
    const CRect& r = params.rect;
    SetupWindow(r.left, r.top, r.Width(), r.Height(), params.name, params.title, params.app, this,
                params.windowFlags);
    m_Event.name = GetName().c_str();
    // Set last, so move and resize events raised while the window is set up do not save a
    // position.
    m_SetUp = true;
}

CQvScopeWindow::~CQvScopeWindow() = default;

void CQvScopeWindow::RequestRepaint() {
    if (!m_RepaintQueued.exchange(true, std::memory_order_acq_rel)) {
        RunOnGuiThread(this, [this] {
            // Cleared inside the posted call before update, so a change arriving after this point
            // posts a new repaint.
            m_RepaintQueued.store(false, std::memory_order_release);
            update();
        });
    }
}

void CQvScopeWindow::UpdateNew(CQvBuffer<short>& buffer) {
    // Samples are interleaved, so only the first channel is read, every channels-th short. A
    // positive block count caps the frames at that many 64-sample blocks.
    const int channels = std::max(1, buffer.GetChannels());
    std::size_t frames = static_cast<std::size_t>(std::max(0, buffer.GetFrames()));
    if (buffer.m_BlockCount > 0)
        frames = std::min(frames, static_cast<std::size_t>(buffer.m_BlockCount) * kBlockSamples);
    std::vector<float> trace(frames);
    const short* data = buffer.GetData();
    // Full scale maps to yScale. Example: a sample of 16384 with yScale 1 becomes 0.5.
    const float scale = static_cast<float>(m_Params.yScale / 32768.0);
    for (std::size_t i = 0; i < frames; ++i)
        trace[i] = static_cast<float>(data[i * static_cast<std::size_t>(channels)]) * scale;
    std::vector<std::vector<float>> traces;
    traces.push_back(std::move(trace));
    if (m_Model.Feed(std::move(traces)))
        RequestRepaint();
}

void CQvScopeWindow::Update(CQvBuffer<double>& trace1, CQvBuffer<double>& trace2,
                            CQvBuffer<double>& trace3, CQvBuffer<double>& trace4) {
    CQvBuffer<double>* buffers[4] = {&trace1, &trace2, &trace3, &trace4};
    const int count = std::clamp(m_Params.traces, 1, 4);
    std::vector<std::vector<float>> traces;
    for (int t = 0; t < count; ++t) {
        const CQvBuffer<double>& b = *buffers[t];
        // Empty buffers are skipped, so a later buffer takes the earlier index and its colour; if
        // all are empty Feed gets nothing and returns false.
        if (b.GetSize() <= 0)
            continue;
        const int channels = std::max(1, b.GetChannels());
        const std::size_t frames = static_cast<std::size_t>(b.GetFrames());
        std::vector<float> trace(frames);
        for (std::size_t i = 0; i < frames; ++i)
            trace[i] = static_cast<float>(b.GetData()[i * static_cast<std::size_t>(channels)] *
                                          m_Params.yScale);
        traces.push_back(std::move(trace));
    }
    // The model is fed even when no repaint follows, so triggered sweeps keep filling.
    const bool fresh = m_Model.Feed(std::move(traces));
    // The streaming path: at a buffer rate the window need not repaint every time.
    if (TimeForRendering() && fresh)
        RequestRepaint();
}

void CQvScopeWindow::EraseAll() {
    m_Model.EraseAll();
    RequestRepaint();
}

void CQvScopeWindow::SetMouseCursorTextScaleFactor(double factor) {
    m_Model.SetCursorFactor(factor);
}

void CQvScopeWindow::SetCaption(const std::string& caption) {
    // Compared with the caption in a fresh snapshot, so setting the same text again costs no
    // repaint.
    if (caption == m_Model.Snapshot().caption)
        return;
    m_Model.SetCaption(caption);
    RequestRepaint();
}

void CQvScopeWindow::SetHorizontalLine(int index, double y, ColorF colour, int width) {
    m_Model.SetLine(true, index, y, colour, width);
    RequestRepaint();
}

void CQvScopeWindow::SetVerticalLine(int index, double x, ColorF colour, int width) {
    m_Model.SetLine(false, index, x, colour, width);
    RequestRepaint();
}

void CQvScopeWindow::SetMouseMarkerMode(const std::string& mode) {
    // The mode and cursor factor requests queue no repaint; they show at the next paint or mouse
    // move.
    m_Model.SetMouseMarkerMode(mode);
}

void CQvScopeWindow::SetFreeRunMode(bool freeRun) {
    // No repaint is requested; the trigger line appears or goes at the next paint.
    m_Model.SetFreeRunMode(freeRun);
}

void CQvScopeWindow::SetTrigLevel(double level) {
    m_Model.SetTrigLevel(level);
    RequestRepaint();
}

void CQvScopeWindow::SetTopValueIndication(bool show, ColorF colour, int width) {
    m_Model.SetTopValueIndication(show, colour, width);
    RequestRepaint();
}

void CQvScopeWindow::SetMeanValueIndication(bool show, ColorF colour, int width) {
    m_Model.SetMeanValueIndication(show, colour, width);
    RequestRepaint();
}

QRect CQvScopeWindow::PlotRect() const {
    // Never smaller than 1 by 1, so the axes always get a non-empty pixel range.
    return QRect(kLeftMargin, kTopMargin, std::max(1, width() - kLeftMargin - kRightMargin),
                 std::max(1, height() - kTopMargin - kBottomMargin));
}

// The x range is at least the one the scope was made with; a longer trace widens it, so a whole
// recording is always in view.
CQvCoordinateSystem CQvScopeWindow::XAxis(const CQvScopeModel::TSnapshot& snapshot) const {
    double to = m_Params.xTo;
    // Only in free run; a triggered sweep already spans the configured range.
    if (snapshot.traces && snapshot.freeRun)
        to = std::max(to, m_Params.xFrom +
                              static_cast<double>(snapshot.traces->Length()) * m_Params.xPerSample);
    const QRect plot = PlotRect();
    return CQvCoordinateSystem(m_Params.xAxis, m_Params.xFrom, to, plot.left(), plot.right());
}

CQvCoordinateSystem CQvScopeWindow::YAxis() const {
    const QRect plot = PlotRect();
    // Pixel bottom to top, so larger values are drawn higher.
    return CQvCoordinateSystem(m_Params.yAxis, m_Params.yFrom, m_Params.yTo, plot.bottom(),
                               plot.top());
}

double CQvScopeWindow::XToPixel(double x) const {
    return XAxis(m_Model.Snapshot()).ToPixel(x);
}

double CQvScopeWindow::PixelToX(double pixel) const {
    const QRect plot = PlotRect();
    // Positions beyond the plot give the value at its nearest edge.
    const double clamped =
        std::clamp(pixel, static_cast<double>(plot.left()), static_cast<double>(plot.right()));
    return XAxis(m_Model.Snapshot()).ToValue(clamped);
}

std::string CQvScopeWindow::ReadoutText() const {
    // Empty while the mouse is outside the window, so nothing is printed.
    if (!m_MouseInside)
        return {};
    const CQvScopeModel::TSnapshot snapshot = m_Model.Snapshot();
    const double x = PixelToX(m_Mouse.x()) * snapshot.cursorFactor;
    const double y = YAxis().ToValue(m_Mouse.y());
    char buffer[160];
    const int decimals = std::clamp(m_Params.readoutDecimals, 0, 9);
    // The unit is shown only when x is unscaled, since another factor means another unit.
    if (snapshot.cursorFactor == 1.0)
        std::snprintf(buffer, sizeof buffer, "x = %.*f %s   y = %.3f %s", decimals, x,
                      m_Params.xUnit.c_str(), y, m_Params.yUnit.c_str());
    else // the factor turns x into another unit (samples into milliseconds, say)
        std::snprintf(buffer, sizeof buffer, "x = %.*f   y = %.3f %s", decimals, x, y,
                      m_Params.yUnit.c_str());
    return buffer;
}

void CQvScopeWindow::paintEvent(QPaintEvent*) {
    // One snapshot for the whole paint, so every part draws the same state even while workers feed
    // the model.
    const CQvScopeModel::TSnapshot snapshot = m_Model.Snapshot();
    const CQvCoordinateSystem xs = XAxis(snapshot);
    const CQvCoordinateSystem ys = YAxis();
    const QRect plot = PlotRect();

    QPainter painter(this);
    painter.fillRect(rect(), QvComponentWindow::ToQColor(m_Params.background));
    painter.fillRect(plot, Qt::white);

    // Grid and scale.
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const double xStep =
        m_Params.xGrid > 0.0 ? m_Params.xGrid : NiceStep(xs.GetTo() - xs.GetFrom(), 10);
    const double yStep =
        m_Params.yGrid > 0.0 ? m_Params.yGrid : NiceStep(ys.GetTo() - ys.GetFrom(), 4);
    const QColor gridColour(0xD8, 0xD8, 0xD8);
    // A grid step far too small for the range would draw thousands of lines; past 200 x lines (100
    // y lines) the grid and labels are left out.
    if ((xs.GetTo() - xs.GetFrom()) / xStep < 200) {
        // The tiny tolerance keeps the last line at the range end when repeated adding lands just
        // above it. Example: ten additions of 0.1 can give slightly more than 1.
        for (double x = std::ceil(xs.GetFrom() / xStep) * xStep; x <= xs.GetTo() + xStep * 1e-9;
             x += xStep) {
            const double px = xs.ToPixel(x);
            painter.setPen(gridColour);
            painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(px - 40, plot.bottom() + 2, 80, kBottomMargin - 2),
                             Qt::AlignHCenter | Qt::AlignTop, Number(x, xStep));
        }
    }
    if ((ys.GetTo() - ys.GetFrom()) / yStep < 100) {
        for (double y = std::ceil(ys.GetFrom() / yStep) * yStep; y <= ys.GetTo() + yStep * 1e-9;
             y += yStep) {
            const double py = ys.ToPixel(y);
            painter.setPen(gridColour);
            painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, py - 7, kLeftMargin - 4, 14),
                             Qt::AlignRight | Qt::AlignVCenter, Number(y, yStep));
        }
    }
    painter.setPen(Qt::black);
    // The units and, when positive, the rate sit at the top right of the plot.
    painter.drawText(
        QRectF(plot.right() - 180, 2, 180, kTopMargin - 2), Qt::AlignRight,
        QString::fromStdString(m_Params.xUnit + " / " + m_Params.yUnit) +
            (m_Params.rate > 0 ? QStringLiteral("   %1 Hz").arg(m_Params.rate) : QString()));

    painter.setPen(QColor(0x60, 0x60, 0x60));
    // The frame is drawn one pixel outside the plot's left and top edges.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));
    // Clipped so samples outside the y range cannot paint over the margins and labels.
    painter.setClipRect(plot);
    // Traces: one vertical line per pixel column from its lowest to its highest sample, joined to
    // the next column, or plain lines between samples when there are fewer samples than columns.
    if (snapshot.traces) {
        const int columns = plot.width();
        std::vector<CQvScopeModel::TColumn> ranges(static_cast<std::size_t>(columns));
        std::vector<QLineF> lines;
        for (std::size_t t = 0; t < snapshot.traces->traces.size(); ++t) {
            const std::vector<float>& samples = snapshot.traces->traces[t];
            if (samples.empty())
                continue;
            lines.clear();
            painter.setPen(QPen(kTraceColours[t % 4], 1));
            const double firstSample = (xs.GetFrom() - m_Params.xFrom) / m_Params.xPerSample;
            // Samples per pixel column. Example: 1000 samples over 400 columns gives 2.5.
            const double perColumn =
                (xs.GetTo() - xs.GetFrom()) / m_Params.xPerSample / std::max(1, columns);
            // The per-column reduction runs only when each column holds more than two samples and
            // the x axis is linear, because ColumnRanges splits the range into equal steps.
            if (perColumn > 2.0 && m_Params.xAxis == CQvCoordinateSystem::Linear) {
                CQvScopeModel::ColumnRanges(samples, firstSample, perColumn, ranges);
                bool have = false;
                double lastY = 0.0;
                for (int c = 0; c < columns; ++c) {
                    const CQvScopeModel::TColumn& col = ranges[static_cast<std::size_t>(c)];
                    // An empty column breaks the joining line, so a gap in the data stays visible.
                    if (col.min > col.max) {
                        have = false;
                        continue;
                    }
                    const double px = plot.left() + c + 0.5;
                    const double y0 = ys.ToPixel(col.min);
                    const double y1 = ys.ToPixel(col.max);
                    // Joins the middle of the previous column to the middle of this one.
                    if (have)
                        lines.emplace_back(px - 1.0, lastY, px, (y0 + y1) / 2.0);
                    // A flat column is lengthened by 0.01 pixel so the line does not have zero
                    // length.
                    lines.emplace_back(px, y0, px, y1 == y0 ? y0 + 0.01 : y1);
                    lastY = (y0 + y1) / 2.0;
                    have = true;
                }
            } else {
                QPointF previous;
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    // Each sample sits at its own x, joined to the previous one.
                    const QPointF point(
                        xs.ToPixel(m_Params.xFrom + static_cast<double>(i) * m_Params.xPerSample),
                        ys.ToPixel(samples[i]));
                    if (i > 0)
                        lines.emplace_back(previous, point);
                    previous = point;
                }
            }
            // All segments of one trace go to the painter in a single call.
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
        auto indication = [&](const CQvScopeModel::TIndication& ind, float value) {
            // Dashed lines at the first trace's top and mean; a hidden indication or a width of 0
            // or less draws nothing.
            if (!ind.shown || ind.width <= 0)
                return;
            painter.setPen(QPen(QvComponentWindow::ToQColor(ind.colour), ind.width, Qt::DashLine));
            const double py = ys.ToPixel(value);
            painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        };
        indication(snapshot.top, snapshot.traces->top);
        indication(snapshot.mean, snapshot.traces->mean);
    }
    // The trigger level only matters, and is only drawn, outside free run.
    if (!snapshot.freeRun) {
        painter.setPen(QPen(QColor(0xA0, 0xA0, 0x00), 1, Qt::DotLine));
        const double py = ys.ToPixel(snapshot.trigLevel);
        painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
    }
    for (const auto& line : snapshot.horizontal) {
        // A width of 0, the default, marks an unused line slot.
        if (line.width <= 0)
            continue;
        painter.setPen(QPen(QvComponentWindow::ToQColor(line.colour), line.width));
        const double py = ys.ToPixel(line.position);
        painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
    }
    for (const auto& line : snapshot.vertical) {
        if (line.width <= 0)
            continue;
        painter.setPen(QPen(QvComponentWindow::ToQColor(line.colour), line.width));
        const double px = xs.ToPixel(line.position);
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    }
    if (m_Selecting) {
        const double a = xs.ToPixel(m_SelectionStart);
        const double b = xs.ToPixel(m_SelectionEnd);
        // Shaded between start and end in whichever order the drag went.
        painter.fillRect(QRectF(std::min(a, b), plot.top(), std::abs(b - a), plot.height()),
                         QColor(0x33, 0x66, 0xCC, 0x50));
    }
    if (!snapshot.caption.empty()) {
        // Over the plot's top left, on its own ground so a trace never hides a figure.
        QFont bold = font();
        bold.setPixelSize(13);
        bold.setBold(true);
        painter.setFont(bold);
        const QString text = QString::fromStdString(snapshot.caption);
        // Measures the wrapped text inside the plot less a small padding; the box is then filled a
        // little larger than the text.
        QRectF box = painter.boundingRect(
            QRectF(plot.left() + 6, plot.top() + 4, plot.width() - 12, plot.height() - 8),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        painter.fillRect(box.adjusted(-4, -2, 4, 2), QColor(0xFF, 0xFF, 0xE8, 0xE0));
        painter.setPen(QColor(0x10, 0x30, 0x80));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        // The small font is restored for the readout drawn next.
        painter.setFont(small);
    }
    // The readout lies in the top margin, outside the clip.
    painter.setClipping(false);
    painter.setPen(Qt::black);
    // Ends 190 pixels short of the plot's right edge, leaving room for the 180-pixel units box.
    painter.drawText(QRectF(kLeftMargin, 2, plot.width() - 190, kTopMargin - 2), Qt::AlignLeft,
                     QString::fromStdString(ReadoutText()));

    // Told after the paint, from the event loop, so a listener that repaints cannot recurse.
    if (m_Params.parent && !m_PaintedNoticeQueued) {
        // One notice per batch of paints: further paints before the posted call runs queue
        // nothing.
        m_PaintedNoticeQueued = true;
        RunOnGuiThread(this, [this] {
            m_PaintedNoticeQueued = false;
            Notify(kScopeEventPainted, 0.0, 0.0);
        });
    }
}

void CQvScopeWindow::Notify(int code, double start, double end) {
    if (!m_Params.parent)
        return;
    // m_Event is a member reused by every notice: start and end are written into it before its
    // address is passed as the message parameter.
    m_Event.start = start;
    m_Event.end = end;
    SendMessage(m_Params.parent, kMsgOscilloscope, static_cast<WPARAM>(code),
                reinterpret_cast<LPARAM>(&m_Event));
}

void CQvScopeWindow::mousePressEvent(QMouseEvent* event) {
    // A selection starts only with the left button, in selection mode and inside the plot; start
    // and end begin at the same clicked x.
    if (event->button() == Qt::LeftButton && m_Model.Snapshot().selectionMode &&
        PlotRect().contains(event->position().toPoint())) {
        m_Selecting = true;
        m_SelectionStart = m_SelectionEnd = PixelToX(event->position().x());
        Notify(kScopeEventSelectionStarted, m_SelectionStart, m_SelectionStart);
        update();
    }
    // The base class sees every press, whether or not a selection started.
    CWnd::mousePressEvent(event);
}

void CQvScopeWindow::mouseMoveEvent(QMouseEvent* event) {
    // Any move records the cursor for the readout and repaints the window, since the readout text
    // changes.
    m_MouseInside = true;
    m_Mouse = event->position();
    if (m_Selecting)
        m_SelectionEnd = PixelToX(event->position().x());
    update();
    CWnd::mouseMoveEvent(event);
}

void CQvScopeWindow::mouseReleaseEvent(QMouseEvent* event) {
    // The drag ends wherever the button is released; PixelToX pins an end outside the plot to its
    // edge.
    if (event->button() == Qt::LeftButton && m_Selecting) {
        m_Selecting = false;
        m_SelectionEnd = PixelToX(event->position().x());
        Notify(kScopeEventSelection, m_SelectionStart, m_SelectionEnd);
        update();
    }
    CWnd::mouseReleaseEvent(event);
}

void CQvScopeWindow::leaveEvent(QEvent* event) {
    // Leaving hides the readout at the next paint.
    m_MouseInside = false;
    update();
    CWnd::leaveEvent(event);
}

void CQvScopeWindow::moveEvent(QMoveEvent* event) {
    CWnd::moveEvent(event);
    // The position is saved only once setup is done and while the window is visible.
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}

void CQvScopeWindow::resizeEvent(QResizeEvent* event) {
    CWnd::resizeEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}
