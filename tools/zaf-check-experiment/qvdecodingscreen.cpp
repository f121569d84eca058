/*
 * Decodes each picture fully with Qt's image reader, so a file that cannot be shown fails here. It
 * keeps only the image's size in a bitmap that the screen owns, and logs the reader's reason for
 * any failure.
 */
#include "qvdecodingscreen.h"

#include "foundation/qvlog.h"

#include <QImage>
#include <QImageReader>
#include <QString>

bool CQvDecodingScreen::LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) {
    bitmap = nullptr;
    QImageReader reader(QString::fromStdString(path));
    const QImage image = reader.read();
    if (image.isNull()) {
        IW("  '%s' does not decode: %s\n", path.c_str(),
           reader.errorString().toStdString().c_str());
        return false;
    }
    // Each bitmap lives in a unique_ptr in the screen's vector, so the pointer handed out stays
    // valid as long as the screen does.
    m_Bitmaps.push_back(std::make_unique<CDecodedBitmap>(image.width(), image.height()));
    bitmap = m_Bitmaps.back().get();
    return true;
}
