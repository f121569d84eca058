/*
 * Rasterises a laid-out string once for each distinct font, colour, flags, box size and text, and
 * keeps it in a map keyed by all of these. Get measures, draws and stores an entry, and Flattened
 * later composites that entry over an opaque colour. When the counted bytes would pass the limit,
 * every entry is dropped at once, so a reference returned by Get or Flattened stays valid only
 * until a later Get that clears the map.
 */
#include "components/qvtextimagecache.h"

#include <QPainter>

#include <algorithm>

CQvTextImageCache::TEntry& CQvTextImageCache::Get(const QFont& font, QColor colour, int flags,
                                                  QSizeF box, const QString& text) {
    // The 0x1F separators keep neighbouring fields apart, so flags 1 with width 23 and flags 12
    // with width 3 give different keys.
    const QString key = font.key() + QChar(0x1F) + colour.name(QColor::HexArgb) + QChar(0x1F) +
                        QString::number(flags) + QChar(0x1F) + QString::number(box.width()) + "x" +
                        QString::number(box.height()) + QChar(0x1F) + text;
    if (const auto found = m_Entries.find(key); found != m_Entries.end())
        return found->second;

    const QRectF layout(QPointF(0.0, 0.0), box);
    // The 1x1 image only gives the painter a device to measure on; nothing is drawn on it.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter measure(&probe);
    measure.setFont(font);
    const QRectF bounding = measure.boundingRect(layout, flags, text);
    measure.end();
    // Glyphs may reach past the layout's box (italics, accents, antialiasing).
    const int margin = std::max(2, font.pixelSize() / 4 + 2);
    TEntry entry;
    // A 40-pixel font gets a margin of 40 / 4 + 2 = 12, while a point-sized font (pixelSize -1)
    // falls back to 2.
    entry.area = bounding.toAlignedRect().adjusted(-margin, -margin, margin, margin);
    entry.image = QImage(entry.area.size(), QImage::Format_ARGB32_Premultiplied);
    entry.image.fill(Qt::transparent);
    QPainter painter(&entry.image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Shifting by the negative top left puts the layout box's origin where area places it inside
    // the image.
    painter.translate(-entry.area.topLeft());
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(layout, flags, text);
    painter.end();

    // Counted with room for its flattened copy, which nearly every entry gets.
    const std::size_t bytes = 2 * static_cast<std::size_t>(entry.image.sizeInBytes());
    // The whole map is cleared rather than single entries evicted, so the byte count simply
    // restarts from this entry.
    if (m_Bytes + bytes > kMaxBytes) {
        m_Entries.clear();
        m_Bytes = 0;
    }
    m_Bytes += bytes;
    return m_Entries.emplace(key, std::move(entry)).first->second;
}

const QImage& CQvTextImageCache::Flattened(TEntry& entry, QRgb background) {
    // The alpha is forced to opaque both for filling and for the comparison, so 0x00ffffff and
    // 0xffffffff share one flat copy.
    background |= 0xff000000u;
    if (entry.flat.isNull() || entry.flatColour != background) {
        entry.flat = QImage(entry.image.size(), QImage::Format_RGB32);
        entry.flat.fill(background);
        QPainter painter(&entry.flat);
        painter.drawImage(0, 0, entry.image);
        painter.end();
        entry.flatColour = background;
    }
    return entry.flat;
}
