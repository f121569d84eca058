#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <map>

// Words drawn again and again (a Stroop list has a handful) are rasterised once. Glyphs as large
// as a stimulus are filled as outlines on every draw otherwise, which costs every stimulus onset
// a millisecond or more. One drawing thread uses a cache at a time.
class CQvTextImageCache {
public:
    struct TEntry {
        QImage image; // premultiplied, transparent around the glyphs
        QRect area;   // where the image goes, relative to the layout box's top left corner
        // The image laid over one opaque colour, made the first time it is asked for: a word on
        // a plain screen is then copied, not blended.
        QImage flat;
        QRgb flatColour = 0;
    };

    // The text as it is laid out in a box of that size with those flags.
    TEntry& Get(const QFont& font, QColor colour, int flags, QSizeF box, const QString& text);
    // The entry's image over an opaque background, in Format_RGB32.
    static const QImage& Flattened(TEntry& entry, QRgb background);
    std::size_t GetSize() const { return m_Entries.size(); }

private:
    static constexpr std::size_t kMaxBytes = 32u << 20;
    std::map<QString, TEntry> m_Entries;
    std::size_t m_Bytes = 0;
};
