#pragma once

#include "components/qvoscilloscope.h"
#include "components/qvscopemodel.h"
#include "windowing/cwnd.h"
#include "windowing/qvwindowutilsex.h"

#include <atomic>

// An oscilloscope window: a plot with a grid, up to four traces, marker lines, the top and mean
// indications and a mouse readout. Long traces are drawn as one min/max line per pixel column.
// In "Selection" mode dragging with the left button marks a range: code 1 when it starts, code 2
// with the range when the button is released; code 3 follows each repaint (message 1234 to the
// parent window).
//
// Window flag ForceFreeRun keeps the scope in free-run mode whatever SetFreeRunMode asks.
class CQvScopeWindow : public CWnd, public CQvWindowUtilsEx, public CQvOscilloscope {
public:
    explicit CQvScopeWindow(const TQvOscilloscopeParams& params);
    ~CQvScopeWindow() override;

    void UpdateNew(CQvBuffer<short>& buffer) override;
    void Update(CQvBuffer<double>& trace1, CQvBuffer<double>& trace2, CQvBuffer<double>& trace3,
                CQvBuffer<double>& trace4) override;
    void EraseAll() override;
    void SetMouseCursorTextScaleFactor(double factor) override;
    void SetCaption(const std::string& caption) override;
    std::string GetCaption() const override { return m_Model.Snapshot().caption; }

    void SetHorizontalLine(int index, double y, ColorF colour, int width) override;
    void SetVerticalLine(int index, double x, ColorF colour, int width) override;
    void SetMouseMarkerMode(const std::string& mode) override;
    void SetFreeRunMode(bool freeRun) override;
    void SetTrigLevel(double level) override;
    void SetTopValueIndication(bool show, ColorF colour, int width) override;
    void SetMeanValueIndication(bool show, ColorF colour, int width) override;

    CWnd* GetCWnd() override { return this; }
    void SetShow(bool show) override { CQvWindowUtilsEx::SetShow(show); }
    bool IsHidden() const override { return CQvWindowUtilsEx::IsHidden(); }
    void SetDrawSkipModule(int n) override { CQvWindowUtilsEx::SetDrawSkipModule(n); }

    const CQvScopeModel& Model() const { return m_Model; }
    // The plotting area and its mapping, in window coordinates (GUI thread).
    QRect PlotRect() const;
    double XToPixel(double x) const;
    double PixelToX(double pixel) const;
    std::string ReadoutText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CQvCoordinateSystem XAxis(const CQvScopeModel::TSnapshot& snapshot) const;
    CQvCoordinateSystem YAxis() const;
    void RequestRepaint();
    void Notify(int code, double start, double end);

    const TQvOscilloscopeParams m_Params;
    CQvScopeModel m_Model;
    std::atomic<bool> m_RepaintQueued{false};
    bool m_PaintedNoticeQueued = false; // GUI thread only
    bool m_SetUp = false;
    TQvOscilloscopeEvent m_Event;

    // Mouse state (GUI thread).
    bool m_Selecting = false;
    double m_SelectionStart = 0.0;
    double m_SelectionEnd = 0.0;
    bool m_MouseInside = false;
    QPointF m_Mouse;
};
