#pragma once

#include "components/qvpigsd2d.h"
#include "foundation/qvtypes.h"

// A drawing window: a top-level window whose client area is one drawing surface.
// Drawing sequence: CheckConsistency; BeginDraw (false: draw nothing and skip EndDraw); the
// drawing calls on Pigs(); EndDraw (shows the frame); CheckConsistency. Callable from any thread.
class CQvDirect2D {
public:
    virtual ~CQvDirect2D() = default;

    // The window itself (null for surfaces without a window, such as test doubles).
    virtual CWnd* GetCWnd() = 0;
    virtual CSize GetSurfaceSize() const = 0;
    virtual bool CheckConsistency() = 0;
    virtual bool BeginDraw() = 0;
    virtual bool EndDraw() = 0;
    virtual CQvPigsD2D& Pigs() = 0;

protected:
    CQvDirect2D() = default;
};
