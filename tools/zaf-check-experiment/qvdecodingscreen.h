#pragma once

#include "components/cd2dbitmap.h"
#include "components/qvwindowlesssurface.h"

#include <memory>
#include <string>
#include <vector>

// A drawing surface without a window for checking an experiment: loading a picture decodes it
// fully, so a file that the screens could not show fails here too. Why a picture failed goes to
// the info window. Drawing calls do nothing.
class CQvDecodingScreen : public CQvWindowlessSurface {
public:
    CQvDecodingScreen() : CQvWindowlessSurface({1920, 1080}) {}
    bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) override;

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
