#pragma once

#include "foundation/qvtypes.h"

#include <string>

// A line of static text on a control panel. Every operation may be called from any thread; the
// window follows on the GUI thread.
class CQvStatic {
public:
    virtual ~CQvStatic() = default;

    virtual int GetId() const = 0;
    virtual void SetBackgroundColor(ColorF colour) = 0;
    virtual ColorF GetBackgroundColor() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string GetText() const = 0;
    // Moves the line by dy pixels (negative is up); shows it when show is true, else hides it.
    virtual void VerticalScrollStatic(int dy, bool show) = 0;
    // Where the line is now, in panel client coordinates, and whether it is shown.
    virtual CPoint GetPosition() const = 0;
    virtual bool IsShown() const = 0;

protected:
    CQvStatic() = default;
};
