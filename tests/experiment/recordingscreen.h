#pragma once

#include "components/cd2dbitmap.h"
#include "components/qvwindowlesssurface.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// A drawing surface without a window that records which pictures were loaded onto it. Paths
// listed in failing make LoadBitmapW report failure; paths in nullResult report success but
// leave the bitmap null.
class RecordingScreen : public CQvWindowlessSurface {
public:
    std::vector<std::string> loadedPaths;
    std::set<std::string> failing;
    std::set<std::string> nullResult;

    RecordingScreen() : CQvWindowlessSurface({800, 600}) {}
    bool LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) override;

private:
    class Bitmap : public CD2DBitmap {
    public:
        int GetWidth() const override { return 10; }
        int GetHeight() const override { return 10; }
    };
    std::vector<std::unique_ptr<Bitmap>> m_Bitmaps;
};
