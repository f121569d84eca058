#include "components/qvqtpigsd2d.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvpaths.h"
#include "foundation/qvtrace.h"

#include <QFontInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

CQvQtPigsD2D::CQvQtPigsD2D() : m_Font(QStringLiteral("Carlito")) {
    m_Font.setPixelSize(20);
}

CQvQtPigsD2D::~CQvQtPigsD2D() {
    if (m_Painter.isActive())
        m_Painter.end();
}

void CQvQtPigsD2D::Begin(QImage* target, const QImage* previous) {
    m_Target = target;
    m_Previous = previous;
    m_Painter.begin(target);
    m_Painter.setRenderHint(QPainter::Antialiasing, true);
    m_Painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void CQvQtPigsD2D::End() {
    m_Previous = nullptr;
    if (m_Painter.isActive())
        m_Painter.end();
    m_Target = nullptr;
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
    const QImage* previous = m_Previous;
    m_Previous = nullptr;
    if (previous->size() != m_Target->size())
        return;
    m_Painter.save();
    m_Painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_Painter.drawImage(0, 0, *previous);
    m_Painter.restore();
}

void CQvQtPigsD2D::Clear(ColorF colour) {
    if (!Drawing("Clear"))
        return;
    m_Previous = nullptr;
    m_Painter.save();
    m_Painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_Painter.fillRect(m_Target->rect(), QvComponentWindow::ToQColor(colour));
    m_Painter.restore();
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
    m_Painter.setFont(m_Font);
    m_Painter.setPen(m_TextColour);
    m_Painter.drawText(box, static_cast<int>(m_Horizontal | m_Vertical | Qt::TextWordWrap),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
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
