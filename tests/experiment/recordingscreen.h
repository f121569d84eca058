#pragma once

#include "components/cd2dbitmap.h"
#include "components/qvdirect2d.h"
#include "components/qvpigsd2d.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// A drawing surface without a window that records which pictures were loaded onto it. Paths
// listed in failing make LoadBitmapW report failure; paths in nullResult report success but
// leave the bitmap null.
class RecordingScreen : public CQvDirect2D, public CQvPigsD2D {
public:
    std::vector<std::string> loadedPaths;
    std::set<std::string> failing;
    std::set<std::string> nullResult;

    CWnd* GetCWnd() override { return nullptr; }
    CSize GetSurfaceSize() const override { return {800, 600}; }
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

private:
    class Bitmap : public CD2DBitmap {
    public:
        int GetWidth() const override { return 10; }
        int GetHeight() const override { return 10; }
    };
    std::vector<std::unique_ptr<Bitmap>> m_Bitmaps;
};
