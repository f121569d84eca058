/*
 * Records every requested path, then fails, succeeds with a null bitmap, or hands out a new test
 * bitmap that it keeps.
 */
#include "recordingscreen.h"

bool RecordingScreen::LoadBitmapW(const std::string& path, CD2DBitmap*& bitmap) {
    loadedPaths.push_back(path);
    bitmap = nullptr;
    if (failing.count(path))
        return false;
    if (nullResult.count(path))
        return true;
    m_Bitmaps.push_back(std::make_unique<Bitmap>());
    bitmap = m_Bitmaps.back().get();
    return true;
}
