#pragma once

#include "components/cd2dbitmap.h"

#include <QImage>

// A picture loaded onto one drawing surface. Its scaled copy is kept, because a stimulus is
// drawn again and again at the same scale and scaling a photograph is the slow part of a frame.
// Used only inside a drawing sequence of its surface, which is one thread at a time.
class CQvQtBitmap : public CD2DBitmap {
public:
    explicit CQvQtBitmap(QImage image)
        : m_Image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

    int GetWidth() const override { return m_Image.width(); }
    int GetHeight() const override { return m_Image.height(); }
    const QImage& GetImage() const { return m_Image; }

    // The picture at width x height pixels (smoothly scaled, cached).
    const QImage& Scaled(int width, int height) {
        if (width == m_Image.width() && height == m_Image.height())
            return m_Image;
        if (m_Scaled.width() != width || m_Scaled.height() != height)
            m_Scaled =
                m_Image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return m_Scaled;
    }

private:
    QImage m_Image;
    QImage m_Scaled;
};
