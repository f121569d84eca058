#pragma once

#include "foundation/qvtypes.h"

#include <string>

// The marks and modes of a plot window. Every operation may be called from any thread; the window
// repaints on the GUI thread.
class CQvPlotterBase {
public:
    // How many horizontal and how many vertical marker lines a plot holds.
    static constexpr int kMaxLines = 8;

    virtual ~CQvPlotterBase() = default;

    // Marker line number index (0..kMaxLines-1) at a position in plot units, width in pixels.
    // A width of 0 removes the line.
    virtual void SetHorizontalLine(int index, double y, ColorF colour, int width) = 0;
    virtual void SetVerticalLine(int index, double x, ColorF colour, int width) = 0;
    // "Selection": dragging with the left button marks a range and reports it to the parent.
    // "None" (or any other text): the mouse only moves the readout.
    virtual void SetMouseMarkerMode(const std::string& mode) = 0;
    // Free run: every update is shown as it comes. Otherwise the plot waits for the first trace
    // to rise through the trigger level and shows one sweep from there.
    virtual void SetFreeRunMode(bool freeRun) = 0;
    virtual void SetTrigLevel(double level) = 0;
    // A line at the highest value, and one at the mean value, of the first trace.
    virtual void SetTopValueIndication(bool show, ColorF colour, int width) = 0;
    virtual void SetMeanValueIndication(bool show, ColorF colour, int width) = 0;

protected:
    CQvPlotterBase() = default;
};
