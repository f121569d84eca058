#pragma once

#include "foundation/qvtypes.h"

#include <string>

class CD2DBitmap;

// Text and picture alignment settings (the centre setting of both is 2).
enum DWRITE_TEXT_ALIGNMENT {
    DWRITE_TEXT_ALIGNMENT_LEADING = 0,
    DWRITE_TEXT_ALIGNMENT_TRAILING = 1,
    DWRITE_TEXT_ALIGNMENT_CENTER = 2
};
enum DWRITE_PARAGRAPH_ALIGNMENT {
    DWRITE_PARAGRAPH_ALIGNMENT_NEAR = 0,
    DWRITE_PARAGRAPH_ALIGNMENT_FAR = 1,
    DWRITE_PARAGRAPH_ALIGNMENT_CENTER = 2
};

// The drawing object of one drawing window. Every operation may be called from any thread; the
// drawing calls are made between the window's BeginDraw and EndDraw.
class CQvPigsD2D {
public:
    virtual ~CQvPigsD2D() = default;

    virtual void Clear(ColorF colour) = 0;
    // Returns the previous text colour.
    virtual ColorF SetColor(ColorF colour) = 0;
    virtual void SetTextFormat(const std::string& font, float size, bool flag, float extra) = 0;
    virtual void SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) = 0;
    virtual void SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) = 0;
    // Lays the text out in the box from (x, y) to the surface's far corner.
    virtual void Text(float x, float y, const std::string& text) = 0;
    // True and the bitmap set on success; the bitmap stays owned by this surface.
    virtual bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) = 0;
    // Unrotated, top-left corner at the point, both sides multiplied by scale.
    virtual void DrawBitmap(CD2DBitmap* bitmap, CD2DPointF topLeft, float scale, float opacity,
                            float angle, bool flag1, bool flag2) = 0;

protected:
    CQvPigsD2D() = default;
};
