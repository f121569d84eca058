/*
 * Records every frame drawn on a windowless surface as a TFrame: drawing calls fill m_Current, and
 * EndDraw appends a copy to m_Frames. Each method takes m_Lock, because the presentation thread
 * draws while the test reads Frames. With m_CanHold, EndDrawHeld only marks the frame held;
 * ShowHeldFrame later records and counts it.
 */
#include "presentation/recordingsurface.h"

std::uint32_t RecordingSurface::Rgb(ColorF c) {
    // Each channel from 0 to 1 is scaled and rounded, so 0.5 gives 128; the bytes pack as
    // 0xRRGGBB.
    const auto byte = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

bool RecordingSurface::BeginDraw() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Each frame starts empty, and any frame still held but never shown is dropped.
    m_Current = TFrame{};
    m_Held = false;
    return true;
}

bool RecordingSurface::EndDrawHeld() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Held = m_CanHold;
    return m_CanHold;
}

bool RecordingSurface::ShowHeldFrame() {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Held)
        return false;
    m_Held = false;
    ++m_HeldShown;
    m_Frames.push_back(m_Current);
    return true;
}

int RecordingSurface::HeldFramesShown() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_HeldShown;
}

bool RecordingSurface::EndDraw() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Frames.push_back(m_Current);
    return true;
}

void RecordingSurface::Clear(ColorF colour) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Only a white clear counts as cleared.
    m_Current.cleared = Rgb(colour) == 0xFFFFFFu;
}

ColorF RecordingSurface::SetColor(ColorF colour) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Current.colour = Rgb(colour);
    return colour;
}

void RecordingSurface::SetTextFormat(const std::string& font, float size, bool, float) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Current.font = font;
    m_Current.textSize = size;
}

void RecordingSurface::Text(float, float, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Current.text = text;
}

bool RecordingSurface::LoadBitmapW(const std::string&, CD2DBitmap*& bitmap) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // m_Bitmaps owns each bitmap, so the handed-out pointer lives as long as the surface.
    m_Bitmaps.push_back(std::make_unique<Bitmap>(m_BitmapSize));
    bitmap = m_Bitmaps.back().get();
    return true;
}

void RecordingSurface::DrawBitmap(CD2DBitmap*, CD2DPointF topLeft, float scale, float, float, bool,
                                  bool) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Current.bitmap = true;
    m_Current.topLeft = topLeft;
    m_Current.scale = scale;
}

std::vector<TFrame> RecordingSurface::Frames() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Frames;
}
