#pragma once

#include <cstdint>

// Small value types that the program's interfaces pass around: positions, sizes, rectangles and
// colours. They are plain aggregates so they cost nothing to copy between threads.

struct CPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const CSize&, const CSize&) = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    friend bool operator==(const CRect&, const CRect&) = default;
};

struct CD2DPointF {
    float x = 0.0f;
    float y = 0.0f;
};

struct CD2DRectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// A colour with components 0..1. Built from a 24-bit RGB number with red in the high byte.
struct ColorF {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr ColorF() = default;
    constexpr ColorF(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}
    constexpr explicit ColorF(std::uint32_t rgb, float alpha = 1.0f)
        : r(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f),
          g(static_cast<float>((rgb >> 8) & 0xFF) / 255.0f),
          b(static_cast<float>(rgb & 0xFF) / 255.0f), a(alpha) {}
    friend bool operator==(const ColorF&, const ColorF&) = default;
};

// Opaque handles of the GUI layer. The libraries below the GUI only pass these pointers through.
class CWinApp;
class CWnd;
