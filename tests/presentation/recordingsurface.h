#pragma once

#include "components/cd2dbitmap.h"
#include "components/qvwindowlesssurface.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A screen without a window that keeps every frame drawn on it: what was cleared, written and
// placed. Pictures load as bitmaps of a fixed size. Drawn on by the presentation thread, read by
// the test. One made with canHold keeps frames drawn ahead back until they are shown, and records
// them only then.
struct TFrame {
    bool cleared = false;
    std::string text;
    float textSize = 0.0f;
    std::uint32_t colour = 0;
    std::string font;
    bool bitmap = false;
    CD2DPointF topLeft;
    float scale = 0.0f;
};

class RecordingSurface : public CQvWindowlessSurface {
public:
    explicit RecordingSurface(CSize size, CSize bitmapSize = {400, 300}, bool canHold = false)
        : CQvWindowlessSurface(size), m_BitmapSize(bitmapSize), m_CanHold(canHold) {}

    bool BeginDraw() override;
    bool EndDraw() override;
    bool CanHoldFrames() const override { return m_CanHold; }
    bool EndDrawHeld() override;
    bool ShowHeldFrame() override;
    void Clear(ColorF colour) override;
    ColorF SetColor(ColorF colour) override;
    void SetTextFormat(const std::string& font, float size, bool, float) override;
    void Text(float, float, const std::string& text) override;
    bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) override;
    void DrawBitmap(CD2DBitmap*, CD2DPointF topLeft, float scale, float, float, bool,
                    bool) override;

    std::vector<TFrame> Frames() const;
    // Frames shown from being held back.
    int HeldFramesShown() const;

private:
    class Bitmap : public CD2DBitmap {
    public:
        explicit Bitmap(CSize size) : m_Size(size) {}
        int GetWidth() const override { return m_Size.cx; }
        int GetHeight() const override { return m_Size.cy; }

    private:
        CSize m_Size;
    };
    static std::uint32_t Rgb(ColorF c);

    CSize m_BitmapSize;
    bool m_CanHold;
    mutable std::mutex m_Lock;
    TFrame m_Current;
    bool m_Held = false;
    int m_HeldShown = 0;
    std::vector<TFrame> m_Frames;
    std::vector<std::unique_ptr<Bitmap>> m_Bitmaps;
};
