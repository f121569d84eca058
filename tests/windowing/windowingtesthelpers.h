/*
 * Helpers for the window tests, with no shared state. One loads fixture bytes from the source
 * tree. Two others find the box around, or count, the pixels that pass a colour test. The colour
 * tests IsDark, IsRed and IsInk are written to be passed to them, and Blocks lists a document's
 * text blocks in order.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Small readers of what a window shows, shared by the window suites.

inline std::string WindowingFixture(const std::string& name) {
    // When ZAF_SOURCE_DIR is unset, the path is relative to the current directory; a file that
    // cannot be opened gives an empty string.
    const char* root = std::getenv("ZAF_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/windowing/data/" + name,
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The bounding box of the pixels for which the test holds (empty when none does).
inline QRect InkBox(const QImage& image, const std::function<bool(QColor)>& test) {
    QRect box;
    // Converting to RGB32 lets pixel() give a plain RGB value whatever the source format is.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (test(QColor(rgb.pixel(x, y))))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

inline int CountPixels(const QImage& image, const QRect& area,
                       const std::function<bool(QColor)>& test) {
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Clipping to the image keeps every pixel() call inside it; an area outside the image counts
    // nothing.
    const QRect r = area.intersected(rgb.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(QColor(rgb.pixel(x, y))))
                ++count;
    return count;
}

inline bool IsDark(QColor c) {
    // Every channel must be below 110: (100,100,100) is dark, (100,100,120) is not.
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}
inline bool IsRed(QColor c) {
    return c.red() > 170 && c.green() < 90 && c.blue() < 90;
}
inline bool IsInk(QColor c) {
    // Only pixels with all three channels at 200 or more are background, so (255,255,190) counts
    // as ink.
    return c.red() < 200 || c.green() < 200 || c.blue() < 200;
}

inline std::vector<QTextBlock> Blocks(const QTextDocument& document) {
    std::vector<QTextBlock> blocks;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        blocks.push_back(b);
    return blocks;
}
