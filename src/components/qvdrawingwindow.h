#pragma once

#include "components/qvdirect2d.h"
#include "components/qvframeexchange.h"
#include "components/qvqtpigsd2d.h"
#include "windowing/cwnd.h"
#include "windowing/qvwindowutilsex.h"

#include <atomic>
#include <deque>
#include <mutex>

// A drawing window. The drawing thread paints a whole frame into an image of its own and EndDraw
// hands it to the window through a three-frame exchange; the window shows the newest frame when
// the GUI thread paints. So the drawing thread never waits for the GUI thread, and the GUI thread
// never sees a half-drawn frame.
class CQvDrawingWindow : public CWnd, public CQvWindowUtilsEx, public CQvDirect2D {
public:
    // Frames whose timing is kept.
    static constexpr std::size_t kKeptTimings = 512;

    explicit CQvDrawingWindow(const TQvDirect2DParams& params);
    ~CQvDrawingWindow() override;

    CWnd* GetCWnd() override { return this; }
    CSize GetSurfaceSize() const override;
    bool CheckConsistency() override;
    bool BeginDraw() override;
    bool EndDraw() override;
    CQvPigsD2D& Pigs() override { return m_Pigs; }
    bool CanHoldFrames() const override { return true; }
    bool EndDrawHeld() override;
    bool ShowHeldFrame() override;
    std::vector<TQvFrameTiming> GetFrameTimings() const override;

    const CQvQtPigsD2D& QtPigs() const { return m_Pigs; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void RecordPainted(std::uint64_t frame);
    // Ends a drawing sequence: the frame is handed over, or kept back when held.
    bool FinishDraw(bool hold);
    void HandOver();

    CQvQtPigsD2D m_Pigs;
    CQvFrameExchange m_Frames;
    std::atomic<int> m_SurfaceWidth{0};
    std::atomic<int> m_SurfaceHeight{0};
    std::atomic<bool> m_Drawing{false};
    std::atomic<bool> m_UpdateQueued{false};
    std::atomic<bool> m_Held{false};  // the back frame is drawn and waits to be shown
    std::uint64_t m_FrameCounter = 0; // drawing thread only
    std::uint64_t m_Shown = 0;        // GUI thread only
    bool m_SetUp = false;

    mutable std::mutex m_TimingsLock;
    std::deque<TQvFrameTiming> m_Timings;
};
