#pragma once

#include "components/qvframeexchange.h"
#include "components/qvpigsd2d.h"
#include "components/qvqtbitmap.h"
#include "components/qvtextimagecache.h"

#include <QColor>
#include <QFont>
#include <QPainter>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The drawing object of one drawing window: QPainter on the window's back frame, on the thread
// that draws. Between Begin and End the frame belongs to that thread alone.
//
// SetTextFormat's flag makes the text bold and its last number adds that many pixels between
// letters. DrawBitmap's opacity is honoured and its angle turns the picture (degrees, clockwise)
// about its centre; its two flags have no effect.
class CQvQtPigsD2D : public CQvPigsD2D {
public:
    CQvQtPigsD2D();
    ~CQvQtPigsD2D() override;

    void Clear(ColorF colour) override;
    ColorF SetColor(ColorF colour) override;
    void SetTextFormat(const std::string& font, float size, bool flag, float extra) override;
    void SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) override;
    void SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) override;
    void Text(float x, float y, const std::string& text) override;
    bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) override;
    void DrawBitmap(CD2DBitmap* bitmap, CD2DPointF topLeft, float scale, float opacity, float angle,
                    bool flag1, bool flag2) override;

    // The window's side of a drawing sequence. previous: the last frame shown, which the new one
    // starts from unless its first call is Clear.
    void Begin(CQvFrameExchange::TFrame* target, const CQvFrameExchange::TFrame* previous);
    void End();
    bool IsDrawing() const { return m_Painter.isActive(); }
    // The family the text font resolves to (for checks of font substitution).
    std::string ResolvedFontFamily() const;

private:
    bool Drawing(const char* what);
    void TakePrevious();
    CQvQtBitmap* Owned(CD2DBitmap* bitmap);

    QPainter m_Painter;
    CQvFrameExchange::TFrame* m_Frame = nullptr;
    QImage* m_Target = nullptr;
    const CQvFrameExchange::TFrame* m_Previous = nullptr;
    QColor m_TextColour{Qt::black};
    QFont m_Font;
    Qt::Alignment m_Horizontal = Qt::AlignLeft;
    Qt::Alignment m_Vertical = Qt::AlignTop;
    CQvTextImageCache m_TextImages;

    std::mutex m_BitmapsLock;
    std::vector<std::unique_ptr<CQvQtBitmap>> m_Bitmaps;
};
