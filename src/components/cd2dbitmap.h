#pragma once

// A picture loaded onto one drawing surface. It belongs to the surface that loaded it (a picture
// shown on two screens is loaded once per screen) and is freed with that surface.
class CD2DBitmap {
public:
    virtual ~CD2DBitmap() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;

protected:
    CD2DBitmap() = default;
};
