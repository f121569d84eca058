#include "components/qvqtpigsd2d.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvpaths.h"
#include "foundation/qvtrace.h"

#include <QFontInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Fills and copies of plain pixels are done here, on the drawing thread: the painter hands large
// fills and blends to a thread pool and waits for it, and on a busy machine that wait can hold a
// stimulus back by milliseconds.
void FillRows(QImage& image, const QRect& area, QRgb colour) {
    const QRect rows = area.intersected(image.rect());
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y)) + rows.left();
        std::fill_n(line, rows.width(), colour);
    }
}

void CopyRows(QImage& image, QPoint at, const QImage& source) {
    const QRect rows = QRect(at, source.size()).intersected(image.rect());
    const std::size_t bytes = static_cast<std::size_t>(rows.width()) * sizeof(QRgb);
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - at.y())) +
                           (rows.left() - at.x());
        std::memcpy(reinterpret_cast<QRgb*>(image.scanLine(y)) + rows.left(), from, bytes);
    }
}

} // namespace

CQvQtPigsD2D::CQvQtPigsD2D() : m_Font(QStringLiteral("Carlito")) {
    m_Font.setPixelSize(20);
}

CQvQtPigsD2D::~CQvQtPigsD2D() {
    if (m_Painter.isActive())
        m_Painter.end();
}

void CQvQtPigsD2D::Begin(CQvFrameExchange::TFrame* target,
                         const CQvFrameExchange::TFrame* previous) {
    m_Frame = target;
    m_Target = &target->image;
    m_Previous = previous && !previous->image.isNull() ? previous : nullptr;
    m_Painter.begin(m_Target);
    m_Painter.setRenderHint(QPainter::Antialiasing, true);
    m_Painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void CQvQtPigsD2D::End() {
    m_Previous = nullptr;
    if (m_Painter.isActive())
        m_Painter.end();
    m_Target = nullptr;
    m_Frame = nullptr;
}

bool CQvQtPigsD2D::Drawing(const char* what) {
    if (m_Painter.isActive())
        return true;
    QV_TRACE("CQvPigsD2D::%s outside BeginDraw/EndDraw\n", what);
    QV_ASSERT(!"drawing call outside BeginDraw/EndDraw");
    return false;
}

// A frame starts as the one shown before it, as a window's surface does, unless the first call
// paints it over entirely anyway: the copy is made only when it is needed.
void CQvQtPigsD2D::TakePrevious() {
    if (!m_Previous)
        return;
    const CQvFrameExchange::TFrame* previous = m_Previous;
    m_Previous = nullptr;
    if (previous->image.size() != m_Target->size()) {
        m_Frame->plain = false;
        return;
    }
    m_Painter.save();
    m_Painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_Painter.drawImage(0, 0, previous->image);
    m_Painter.restore();
    m_Frame->plain = previous->plain;
    m_Frame->plainColour = previous->plainColour;
    m_Frame->dirty = previous->dirty;
}

void CQvQtPigsD2D::Clear(ColorF colour) {
    if (!Drawing("Clear"))
        return;
    m_Previous = nullptr;
    const QColor fill = QvComponentWindow::ToQColor(colour);
    // A frame that is one colour but for what was drawn on it since only needs that part
    // repainted: a stimulus onset then costs its word, not a whole screen.
    const bool same = m_Frame->plain && m_Frame->plainColour == fill.rgb() && fill.alpha() == 255;
    const QRect area = same ? m_Frame->dirty.intersected(m_Target->rect()) : m_Target->rect();
    if (fill.alpha() == 255 && m_Target->format() == QImage::Format_RGB32) {
        FillRows(*m_Target, area, fill.rgb());
    } else if (!area.isEmpty()) {
        m_Painter.save();
        m_Painter.setCompositionMode(QPainter::CompositionMode_Source);
        m_Painter.fillRect(area, fill);
        m_Painter.restore();
    }
    m_Frame->plain = fill.alpha() == 255;
    m_Frame->plainColour = fill.rgb();
    m_Frame->dirty = QRect();
}

ColorF CQvQtPigsD2D::SetColor(ColorF colour) {
    const QColor old = m_TextColour;
    m_TextColour = QvComponentWindow::ToQColor(colour);
    return ColorF(static_cast<float>(old.redF()), static_cast<float>(old.greenF()),
                  static_cast<float>(old.blueF()), static_cast<float>(old.alphaF()));
}

void CQvQtPigsD2D::SetTextFormat(const std::string& font, float size, bool flag, float extra) {
    QFont f(QString::fromStdString(font));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setBold(flag);
    if (extra != 0.0f)
        f.setLetterSpacing(QFont::AbsoluteSpacing, extra);
    m_Font = f;
}

void CQvQtPigsD2D::SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) {
    switch (alignment) {
    case DWRITE_TEXT_ALIGNMENT_TRAILING:
        m_Horizontal = Qt::AlignRight;
        break;
    case DWRITE_TEXT_ALIGNMENT_CENTER:
        m_Horizontal = Qt::AlignHCenter;
        break;
    default:
        m_Horizontal = Qt::AlignLeft;
        break;
    }
}

void CQvQtPigsD2D::SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) {
    switch (alignment) {
    case DWRITE_PARAGRAPH_ALIGNMENT_FAR:
        m_Vertical = Qt::AlignBottom;
        break;
    case DWRITE_PARAGRAPH_ALIGNMENT_CENTER:
        m_Vertical = Qt::AlignVCenter;
        break;
    default:
        m_Vertical = Qt::AlignTop;
        break;
    }
}

void CQvQtPigsD2D::Text(float x, float y, const std::string& text) {
    if (!Drawing("Text"))
        return;
    TakePrevious();
    const QRectF box(x, y, m_Target->width() - x, m_Target->height() - y);
    const int flags = static_cast<int>(m_Horizontal | m_Vertical | Qt::TextWordWrap);
    CQvTextImageCache::TEntry& word =
        m_TextImages.Get(m_Font, m_TextColour, flags, box.size(),
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    const QRect area = word.area.translated(box.topLeft().toPoint());
    // On a plain screen (a stimulus always follows a clear) the word over that colour is copied.
    if (m_Frame->plain && !m_Frame->dirty.intersects(area) &&
        m_Target->format() == QImage::Format_RGB32)
        CopyRows(*m_Target, area.topLeft(),
                 CQvTextImageCache::Flattened(word, m_Frame->plainColour));
    else
        m_Painter.drawImage(area.topLeft(), word.image);
    m_Frame->dirty |= area;
}

bool CQvQtPigsD2D::LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) {
    bitmap = nullptr;
    // Experiment files name pictures with "\" and in whatever letter case their author typed.
    std::string file = path;
    if (!FileExists(file))
        file = ResolvePathCaseInsensitive(NormalizeSeparators(path));
    QImageReader reader(QString::fromStdString(file));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        QV_TRACE("LoadBitmapW: '%s' can't be read: %s\n", path.c_str(),
                 reader.errorString().toUtf8().constData());
        return false;
    }
    auto owned = std::make_unique<CQvQtBitmap>(std::move(image));
    bitmap = owned.get();
    std::lock_guard<std::mutex> guard(m_BitmapsLock);
    m_Bitmaps.push_back(std::move(owned));
    return true;
}

CQvQtBitmap* CQvQtPigsD2D::Owned(CD2DBitmap* bitmap) {
    std::lock_guard<std::mutex> guard(m_BitmapsLock);
    for (const auto& owned : m_Bitmaps)
        if (owned.get() == bitmap)
            return owned.get();
    return nullptr;
}

void CQvQtPigsD2D::DrawBitmap(CD2DBitmap* bitmap, CD2DPointF topLeft, float scale, float opacity,
                              float angle, bool, bool) {
    if (!Drawing("DrawBitmap"))
        return;
    // A picture belongs to the surface that loaded it; one from another screen is refused, as
    // the original surfaces refuse another surface's resources.
    CQvQtBitmap* own = Owned(bitmap);
    if (!own) {
        QV_TRACE("DrawBitmap: the bitmap was not loaded on this surface\n");
        QV_ASSERT(!"DrawBitmap: bitmap of another surface");
        return;
    }
    if (!(scale > 0.0f))
        return;
    TakePrevious();
    // Pictures may be turned and faded: the whole frame counts as drawn on.
    m_Frame->plain = false;
    const int width = std::max(1, static_cast<int>(std::lround(own->GetWidth() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(own->GetHeight() * scale)));
    const QImage& image = own->Scaled(width, height);
    const QPointF at(std::round(topLeft.x), std::round(topLeft.y));
    m_Painter.save();
    m_Painter.setOpacity(std::clamp(opacity, 0.0f, 1.0f));
    if (angle != 0.0f) {
        const QPointF centre = at + QPointF(width / 2.0, height / 2.0);
        m_Painter.translate(centre);
        m_Painter.rotate(angle);
        m_Painter.translate(-centre);
    }
    m_Painter.drawImage(at, image);
    m_Painter.restore();
}

std::string CQvQtPigsD2D::ResolvedFontFamily() const {
    return QFontInfo(m_Font).family().toStdString();
}
