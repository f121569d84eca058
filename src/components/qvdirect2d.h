#pragma once

#include "components/qvpigsd2d.h"
#include "foundation/qvtypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// When one frame was handed over by EndDraw and when the window showed it (steady clock,
// nanoseconds). A frame replaced by a newer one before the window got to it has painted 0.
struct TQvFrameTiming {
    std::uint64_t frame = 0;
    std::int64_t handedOverNs = 0;
    std::int64_t paintedNs = 0;
};

// Everything CreateCQvDirect2D_OwnDrawWindow is given.
struct TQvDirect2DParams {
    std::string title;
    CPoint position;
    CSize size;
    std::string windowFlags;
    CWinApp* app = nullptr;
    CWnd* parent = nullptr;
    CD2DRectF rect;
};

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
    // Drawing ahead of time: on a surface that can hold a frame back, EndDrawHeld ends the
    // sequence and keeps the frame instead of showing it, and ShowHeldFrame shows it later for
    // the cost of a hand-over. The next BeginDraw drops a frame still held. ShowHeldFrame is
    // false, showing nothing, when no frame is held or the surface changed size since.
    virtual bool CanHoldFrames() const { return false; }
    virtual bool EndDrawHeld() { return false; }
    virtual bool ShowHeldFrame() { return false; }
    // The most recent frames, oldest first, for timing reports.
    virtual std::vector<TQvFrameTiming> GetFrameTimings() const { return {}; }

protected:
    CQvDirect2D() = default;
};

std::unique_ptr<CQvDirect2D> CreateCQvDirect2D_OwnDrawWindow(const std::string& title,
                                                             CPoint position, CSize size,
                                                             const std::string& windowFlags,
                                                             CWinApp* app, CWnd* parent,
                                                             CD2DRectF rect);
