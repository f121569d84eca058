/*
 * Draws one trial's microphone segment in three stacked bands: the whole waveform, a grayscale
 * spectrogram, and a close-up waveform around one sample. It also turns clicks into samples on the
 * segment's clock. SetSegment stores the samples and builds the spectrogram image once, and
 * SetMarks stores the vertical lines and the close-up's centre; both only schedule a repaint.
 * Every band's pixels come from BandRect and its samples from Range, and XOfSample and SampleAtX
 * map between the two, so waveforms, axes, marks and clicks all share one mapping. paintEvent
 * draws the spectrogram image, the two waveforms and the axes, then the marks on top.
 */
#include "app/qvonsetsegmentplot.h"

#include "dsp/qvfft.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace {

// The left margin holds the band name that DrawAxis writes beside each band.
constexpr int kLeft = 56;
constexpr int kRight = 12;
// Three rows of mark labels sit above the waveform, and BandRect reserves their height before the
// first band starts.
constexpr int kLabelRows = 3;
constexpr int kLabelHeight = 16;
// Height of the strip under each band that holds its tick labels.
constexpr int kAxisHeight = 20;
// Range turns these into samples around the close-up's centre.
constexpr double kCloseUpBeforeMs = 50.0;
constexpr double kCloseUpAfterMs = 100.0;
constexpr double kTopFrequency = 8000.0;
// The image always has this many columns whatever the widget's width; drawImage stretches it to
// the band.
constexpr int kSpectrogramColumns = 900;
// Every level this far or further below the loudest bin gets the same white.
constexpr double kDynamicRangeDb = 70.0;
const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kWave(0x20, 0x20, 0x20);
const QColor kFrame(0xA0, 0xA0, 0xA0);

} // namespace

// StrongFocus lets the plot take keys by tab or click, and paintEvent draws a dotted frame while
// it has focus.
CQvOnsetSegmentPlot::CQvOnsetSegmentPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("OnsetSegmentPlot");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 420);
}

void CQvOnsetSegmentPlot::SetSegment(std::vector<double> samples, long long firstSample,
                                     long long zeroSample, int rate, const QString& message) {
    m_Samples = std::move(samples);
    m_First = firstSample;
    m_Zero = zeroSample;
    // A rate of zero or less would divide by zero in every ms conversion, so it falls back to
    // 44100.
    m_Rate = rate > 0 ? rate : 44100;
    m_Message = message;
    // The peak starts at a tiny positive floor, so a silent segment scales by 1e-6 in DrawWave
    // instead of dividing by zero.
    m_Peak = 1e-6;
    for (const double v : m_Samples)
        m_Peak = std::max(m_Peak, std::abs(v));
    // The spectrogram depends only on the samples and the rate, so it is built here once and not
    // on every paint.
    MakeSpectrogram();
    update();
}

void CQvOnsetSegmentPlot::SetMarks(std::vector<TMark> marks,
                                   std::optional<long long> closeUpAround) {
    // Marks do not touch the samples, so the spectrogram is kept and only a repaint is needed.
    m_Marks = std::move(marks);
    m_CloseUpAround = closeUpAround;
    update();
}

// The height left under the label rows, less three axis strips, is split 38/26/rest percent among
// the bands, each followed by its own axis strip. The 60-pixel floor keeps the bands drawable in a
// tiny window. For example, a height of 420 gives top 52, available 308, waveform 117, spectrogram
// 80 and close-up 111.
QRect CQvOnsetSegmentPlot::BandRect(EBand band) const {
    const int top = kLabelRows * kLabelHeight + 4;
    const int available = std::max(60, height() - top - 3 * kAxisHeight);
    const int wave = available * 38 / 100;
    const int spectrogram = available * 26 / 100;
    const int closeUp = available - wave - spectrogram;
    const int width = std::max(10, this->width() - kLeft - kRight);
    switch (band) {
    case kWave:
        return {kLeft, top, width, wave};
    case kSpectrogram:
        return {kLeft, top + wave + kAxisHeight, width, spectrogram};
    case kCloseUp:
        return {kLeft, top + wave + spectrogram + 2 * kAxisHeight, width, closeUp};
    }
    return {};
}

// The waveform and spectrogram cover the whole segment as a half-open range, and the span of at
// least 1 keeps later divisions nonzero for an empty segment. The close-up is centred on
// closeUpAround, or else on the stimulus onset. At 44100 Hz, 50 ms is 2205 samples and 100 ms is
// 4410, so a centre of 10000 shows 7795 to 14410.
std::pair<long long, long long> CQvOnsetSegmentPlot::Range(EBand band) const {
    if (band != kCloseUp)
        return {m_First,
                m_First + std::max<long long>(1, static_cast<long long>(m_Samples.size()))};
    const long long centre = m_CloseUpAround.value_or(m_Zero);
    return {centre - std::llround(kCloseUpBeforeMs * m_Rate / 1000.0),
            centre + std::llround(kCloseUpAfterMs * m_Rate / 1000.0)};
}

// Maps the band's sample range linearly onto its width. Samples outside the range land outside the
// rect, which is how DrawMarks skips them. For example, with a range of 0 to 44100 and a width of
// 572, sample 22050 lands at left+286.
int CQvOnsetSegmentPlot::XOfSample(EBand band, long long sample) const {
    const QRect r = BandRect(band);
    const auto [a, b] = Range(band);
    return r.left() + static_cast<int>(std::llround(static_cast<double>(sample - a) * r.width() /
                                                    static_cast<double>(b - a)));
}

// The inverse of XOfSample, rounded to the nearest sample. It serves both for clicks and for the
// span of samples each pixel column covers in DrawWave.
long long CQvOnsetSegmentPlot::SampleAtX(EBand band, int x) const {
    const QRect r = BandRect(band);
    const auto [a, b] = Range(band);
    return a +
           std::llround(static_cast<double>(x - r.left()) * static_cast<double>(b - a) / r.width());
}

void CQvOnsetSegmentPlot::MakeSpectrogram() {
    m_Spectrogram = QImage();
    // The FFT length is the smallest power of two not below 8 ms of samples. At 44100 Hz that is
    // 352 after truncation, so the size is 512.
    std::size_t size = 2;
    while (size < static_cast<std::size_t>(m_Rate * 0.008))
        size *= 2;
    // A segment shorter than one window leaves the image null, and paintEvent then draws no
    // spectrogram.
    if (m_Samples.size() < size)
        return;
    const CQvFft fft(size);
    // Only bins up to 8 kHz are kept, capped at half the FFT length. At 44100 Hz with size 512
    // that gives 92 rows of about 86 Hz each.
    const auto rows = std::max<std::size_t>(
        1, std::min(size / 2, static_cast<std::size_t>(kTopFrequency * size / m_Rate)));
    const int columns = kSpectrogramColumns;
    std::vector<double> hann(size);
    for (std::size_t i = 0; i < size; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (size - 1));
    std::vector<double> levels(static_cast<std::size_t>(columns) * rows);
    std::vector<std::complex<double>> frame(size);
    // top collects the loudest level over every column and bin, starting below the -200 dB that
    // the 1e-20 floor allows.
    double top = -300.0;
    for (int c = 0; c < columns; ++c) {
        // Each column's window centred on its share of the segment.
        const double centre = (c + 0.5) * static_cast<double>(m_Samples.size()) / columns;
        // Window positions before the start or past the end read as zero, so the edge columns are
        // padded frames.
        const auto start = static_cast<long long>(centre) - static_cast<long long>(size / 2);
        for (std::size_t i = 0; i < size; ++i) {
            const long long k = start + static_cast<long long>(i);
            const double v =
                k >= 0 && k < static_cast<long long>(m_Samples.size()) ? m_Samples[k] : 0.0;
            frame[i] = {v * hann[i], 0.0};
        }
        fft.Forward(frame);
        for (std::size_t r = 0; r < rows; ++r) {
            // Bin 0 (DC) is skipped by reading r+1. The 1e-20 keeps the log finite for silent
            // bins.
            const double db = 10.0 * std::log10(std::norm(frame[r + 1]) + 1e-20);
            levels[static_cast<std::size_t>(c) * rows + r] = db;
            top = std::max(top, db);
        }
    }
    m_Spectrogram = QImage(columns, static_cast<int>(rows), QImage::Format_Grayscale8);
    for (std::size_t r = 0; r < rows; ++r) {
        // Low frequencies at the bottom.
        uchar* line = m_Spectrogram.scanLine(static_cast<int>(rows - 1 - r));
        for (int c = 0; c < columns; ++c) {
            // The shade is how far a level lies below top, as a fraction of 70 dB: the loudest
            // bins are black and bins 70 dB or more below are white. For example, 35 dB below
            // gives 0.5, which is 128.
            const double below = top - levels[static_cast<std::size_t>(c) * rows + r];
            const double shade = std::clamp(below / kDynamicRangeDb, 0.0, 1.0);
            line[c] = static_cast<uchar>(std::lround(shade * 255.0));
        }
    }
}

// For each pixel column, draws a vertical line from the smallest to the largest sample in that
// column's span. This keeps the envelope visible when many samples share one pixel.
void CQvOnsetSegmentPlot::DrawWave(QPainter& painter, EBand band) const {
    const QRect r = BandRect(band);
    const auto [a, b] = Range(band);
    double peak = m_Peak;
    if (band == kCloseUp) {
        // The close-up is scaled to what it shows: a weak onset must be seen.
        peak = 1e-6;
        // Only samples that are both inside the close-up's range and inside the segment set its
        // peak.
        for (long long s = std::max(a, m_First);
             s < std::min(b, m_First + static_cast<long long>(m_Samples.size())); ++s)
            peak = std::max(peak, std::abs(m_Samples[static_cast<std::size_t>(s - m_First)]));
    }
    const double half = r.height() / 2.0;
    const double middle = r.top() + half;
    painter.setPen(kWave);
    for (int x = 0; x < r.width(); ++x) {
        const long long s0 = SampleAtX(band, r.left() + x);
        // Each column covers at least one sample, so no column has an empty span when the band
        // shows fewer samples than pixels.
        const long long s1 = std::max(s0 + 1, SampleAtX(band, r.left() + x + 1));
        double low = 0.0, high = 0.0;
        bool any = false;
        for (long long s = std::max(s0, m_First);
             s < std::min(s1, m_First + static_cast<long long>(m_Samples.size())); ++s) {
            const double v = m_Samples[static_cast<std::size_t>(s - m_First)];
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
        // Columns whose span lies outside the segment, as when the close-up reaches past either
        // end, are left blank.
        if (!any)
            continue;
        // The 0.95 keeps the peak off the band's edge. Screen y grows downward, so high is
        // subtracted from the middle.
        painter.drawLine(QPointF(r.left() + x, middle - high / peak * half * 0.95),
                         QPointF(r.left() + x, middle - low / peak * half * 0.95));
    }
}

void CQvOnsetSegmentPlot::DrawAxis(QPainter& painter, EBand band) const {
    const QRect r = BandRect(band);
    const auto [a, b] = Range(band);
    const double spanMs = static_cast<double>(b - a) * 1000.0 / m_Rate;
    // The step is the first value in the 1-2-5 series whose ticks lie at least 70 pixels apart, or
    // 5000 if none does. For a 2 s span on 572 pixels, 100 ms gives 28.6 px and 200 ms gives 57.2,
    // so the step is 500 (143 px).
    double step = 1.0;
    for (const double s :
         {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0})
        if (step = s; r.width() * s / spanMs >= 70.0)
            break;
    // The band's edges in ms from the stimulus onset; values before the onset are negative.
    const double fromMs = static_cast<double>(a - m_Zero) * 1000.0 / m_Rate;
    const double toMs = static_cast<double>(b - m_Zero) * 1000.0 / m_Rate;
    painter.setPen(kFrame);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    QFont font = painter.font();
    font.setPointSizeF(8.0);
    painter.setFont(font);
    // The first tick is the first multiple of the step at or after the left edge, so ticks fall on
    // round values such as -500, 0 and 500.
    for (double ms = std::ceil(fromMs / step) * step; ms <= toMs; ms += step) {
        const long long sample = m_Zero + std::llround(ms * m_Rate / 1000.0);
        const int x = XOfSample(band, sample);
        painter.setPen(kFrame);
        painter.drawLine(x, r.bottom(), x, r.bottom() + 4);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x - 40, r.bottom() + 4, 80, kAxisHeight - 4), Qt::AlignHCenter,
                         QString::number(ms, 'f', step < 1.0 ? 1 : 0));
    }
    const char* unit = band == kSpectrogram ? "0-8 kHz" : band == kCloseUp ? "close-up" : "wave";
    painter.drawText(QRect(0, r.top(), kLeft - 4, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                     unit);
}

void CQvOnsetSegmentPlot::DrawMarks(QPainter& painter, EBand band, bool labels) const {
    const QRect r = BandRect(band);
    std::vector<std::pair<int, const TMark*>> shown;
    for (const TMark& mark : m_Marks) {
        const int x = XOfSample(band, mark.sample);
        // Marks outside this band's range are neither drawn nor labelled here.
        if (x < r.left() || x > r.right())
            continue;
        painter.setPen(
            QPen(mark.colour, mark.strong ? 2.5 : 1.2, mark.strong ? Qt::SolidLine : Qt::DashLine));
        painter.drawLine(x, r.top(), x, r.bottom());
        shown.emplace_back(x, &mark);
    }
    if (!labels)
        return;
    // Labels left to right, each in the first row where it does not run into the one before;
    // when every row is taken there, in the row that frees first, moved right with a leader.
    std::sort(shown.begin(), shown.end(),
              [](const auto& p, const auto& q) { return p.first < q.first; });
    // The right edge of the last label placed in each row; -1000 means the row is free.
    int rowEnd[kLabelRows];
    std::fill(std::begin(rowEnd), std::end(rowEnd), -1000);
    const QFontMetrics metrics(painter.font());
    // Above the waveform with leaders down to it; in the close-up inside its top edge.
    const bool above = band == kWave;
    const int labelTop = above ? 2 : r.top() + 2;
    for (const auto& [x, mark] : shown) {
        const int width = metrics.horizontalAdvance(mark->label) + 6;
        int row = 0;
        // For example, with row ends {120, -1000, -1000} and x = 100, row 0 collides (120 > 100)
        // and row 1 ends earlier, so the label goes to row 1; row 1 then no longer collides, so
        // the search stops there.
        for (int k = 1; k < kLabelRows; ++k)
            if (rowEnd[row] > x && rowEnd[k] < rowEnd[row])
                row = k;
        // When the chosen row still collides, the label starts where that row ends, and a leader
        // runs back to the mark.
        const int left = std::max(x, rowEnd[row]);
        rowEnd[row] = left + width;
        const int y = labelTop + row * kLabelHeight;
        painter.setPen(mark->colour);
        painter.drawText(QRect(left + 2, y, width, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         mark->label);
        if (left > x)
            painter.drawLine(left, y + kLabelHeight - 2, x, y + kLabelHeight - 2);
        // Above the waveform, a short line drops from the label to the top of the band.
        if (above)
            painter.drawLine(x, y + kLabelHeight - 2, x, r.top());
    }
}

void CQvOnsetSegmentPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // With no samples, only the message is drawn: no bands, axes or marks.
    if (m_Samples.empty()) {
        QFont font = painter.font();
        font.setPointSizeF(14.0);
        painter.setFont(font);
        painter.setPen(QColor(0x90, 0x20, 0x20));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_Message);
        return;
    }
    if (!m_Spectrogram.isNull())
        painter.drawImage(BandRect(kSpectrogram), m_Spectrogram);
    DrawWave(painter, kWave);
    DrawWave(painter, kCloseUp);
    for (const EBand band : {kWave, kSpectrogram, kCloseUp})
        DrawAxis(painter, band);
    QFont font = painter.font();
    font.setPointSizeF(9.0);
    painter.setFont(font);
    // Marks come after the waveforms so they lie on top. The spectrogram gets lines only; the
    // close-up and waveform also get labels.
    DrawMarks(painter, kSpectrogram, false);
    DrawMarks(painter, kCloseUp, true);
    DrawMarks(painter, kWave, true);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0x30, 0x60, 0xC0), 1.0, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CQvOnsetSegmentPlot::mousePressEvent(QMouseEvent* event) {
    // Focus is taken even for clicks that are then ignored, so the keys go to the plot afterwards.
    setFocus(Qt::MouseFocusReason);
    if (m_Samples.empty() || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // A click in an axis strip or margin falls in no band and does nothing. In a band, the click
    // reports the sample of that band's own range, so the close-up gives finer positions.
    for (const EBand band : {kWave, kSpectrogram, kCloseUp})
        if (BandRect(band).contains(p)) {
            if (m_OnClick)
                m_OnClick(SampleAtX(band, p.x()));
            return;
        }
}

// All geometry is computed from the current size on every paint, so a repaint is all a resize
// needs.
void CQvOnsetSegmentPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}
