#pragma once

#include "foundation/qvtypes.h"

#include <QColor>
#include <QFont>

#include <cstdint>
#include <string>

// What the component windows share: how window-flag words become Qt window flags, colours, fonts.
namespace QvComponentWindow {

// "Tool" makes a tool window, "NoCaption" a frameless one; every component window is top-level.
Qt::WindowFlags WindowFlagsFor(const std::string& flags);

inline QColor ToQColor(ColorF c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

// A colour packed into one word, so a colour can be handed between threads as one atomic value.
inline std::uint32_t Pack(ColorF c) {
    return ToQColor(c).rgba();
}
inline QColor Unpack(std::uint32_t rgba) {
    return QColor::fromRgba(rgba);
}
inline ColorF UnpackColorF(std::uint32_t rgba) {
    const QColor c = QColor::fromRgba(rgba);
    return ColorF(static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                  static_cast<float>(c.blueF()), static_cast<float>(c.alphaF()));
}

// The fonts experiment files and panels name ("Calibri", "Consolas") come from the original
// platform; their metric-compatible or closest free faces stand in for them. Called once on the
// GUI thread before any component draws text.
void InstallFontSubstitutions();

// A font given by the height of its character cell in pixels, as the original platform's panels
// give it; the em of a typical face is about four fifths of that.
QFont CellHeightFont(const std::string& family, int cellHeight, bool bold);

} // namespace QvComponentWindow
