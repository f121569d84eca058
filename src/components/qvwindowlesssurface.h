#pragma once

#include "components/qvdirect2d.h"
#include "components/qvpigsd2d.h"

#include <string>

// A drawing surface without a window: every drawing call does nothing and only picture loading
// is left to the derived class. Tools that check an experiment and tests of modules that draw
// use it where a screen is needed but nothing is shown.
class CQvWindowlessSurface : public CQvDirect2D, public CQvPigsD2D {
public:
    explicit CQvWindowlessSurface(CSize size) : m_Size(size) {}

    CWnd* GetCWnd() override { return nullptr; }
    CSize GetSurfaceSize() const override { return m_Size; }
    bool CheckConsistency() override { return true; }
    bool BeginDraw() override { return true; }
    bool EndDraw() override { return true; }
    CQvPigsD2D& Pigs() override { return *this; }

    void Clear(ColorF) override {}
    ColorF SetColor(ColorF colour) override { return colour; }
    void SetTextFormat(const std::string&, float, bool, float) override {}
    void SetTextAlignment(DWRITE_TEXT_ALIGNMENT) override {}
    void SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT) override {}
    void Text(float, float, const std::string&) override {}
    void DrawBitmap(CD2DBitmap*, CD2DPointF, float, float, float, bool, bool) override {}

private:
    CSize m_Size;
};
