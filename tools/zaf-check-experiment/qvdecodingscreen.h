#pragma once

#include "components/cd2dbitmap.h"
#include "components/qvdirect2d.h"
#include "components/qvpigsd2d.h"

#include <memory>
#include <string>
#include <vector>

// A drawing surface without a window for checking an experiment: loading a picture decodes it
// fully, so a file that the screens could not show fails here too. Why a picture failed goes to
// the info window. Drawing calls do nothing.
class CQvDecodingScreen : public CQvDirect2D, public CQvPigsD2D {
public:
    CWnd* GetCWnd() override { return nullptr; }
    CSize GetSurfaceSize() const override { return {1920, 1080}; }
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
    bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) override;
    void DrawBitmap(CD2DBitmap*, CD2DPointF, float, float, float, bool, bool) override {}

    int GetLoadedCount() const { return static_cast<int>(m_Bitmaps.size()); }

private:
    class CDecodedBitmap : public CD2DBitmap {
    public:
        CDecodedBitmap(int width, int height) : m_Width(width), m_Height(height) {}
        int GetWidth() const override { return m_Width; }
        int GetHeight() const override { return m_Height; }

    private:
        int m_Width;
        int m_Height;
    };
    std::vector<std::unique_ptr<CDecodedBitmap>> m_Bitmaps;
};
