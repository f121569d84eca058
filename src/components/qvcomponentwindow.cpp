/*
 * Turns window-flag words into Qt window flags and sets up the fonts that the component windows
 * draw text with.
 */
#include "components/qvcomponentwindow.h"

#include "windowing/qvwindowutilsex.h"

#include <QStringList>

#include <cmath>

namespace QvComponentWindow {

Qt::WindowFlags WindowFlagsFor(const std::string& flags) {
    // Both choices give a top-level window; "Tool" only changes its kind.
    Qt::WindowFlags result = CQvWindowUtilsEx::HasFlag(flags, "Tool") ? Qt::Tool : Qt::Window;
    if (CQvWindowUtilsEx::HasFlag(flags, "NoCaption"))
        result |= Qt::FramelessWindowHint;
    return result;
}

void InstallFontSubstitutions() {
    QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Carlito"));
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("Inconsolata"), QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Liberation Mono")});
}

QFont CellHeightFont(const std::string& family, int cellHeight, bool bold) {
    QFont font(QString::fromStdString(family));
    font.setStyleHint(QFont::TypeWriter);
    // Worked: a cell height of 20 gives a pixel size of lround(16.0) = 16. Zero or tiny heights
    // still give 1, because a font's pixel size must be positive.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(cellHeight * 0.8))));
    font.setBold(bold);
    return font;
}

} // namespace QvComponentWindow
