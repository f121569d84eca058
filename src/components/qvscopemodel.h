#pragma once

#include "components/qvplotterbase.h"
#include "foundation/qvtypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What an oscilloscope shows, apart from its window: the traces, the marker lines and the modes.
// Any thread may feed and set it; the window takes a snapshot when it paints. Traces are shared
// read-only between the snapshot and the model, so a paint never copies samples.
class CQvScopeModel {
public:
    struct TLine {
        double position = 0.0;
        ColorF colour;
        int width = 0; // 0: no line
    };
    struct TIndication {
        bool shown = true;
        ColorF colour;
        int width = 1;
    };
    struct TTraces {
        std::vector<std::vector<float>> traces;
        float top = 0.0f;  // highest value of the first trace
        float mean = 0.0f; // mean value of the first trace
        std::size_t Length() const;
    };
    struct TSnapshot {
        std::shared_ptr<const TTraces> traces; // null: nothing to show
        TLine horizontal[CQvPlotterBase::kMaxLines];
        TLine vertical[CQvPlotterBase::kMaxLines];
        TIndication top;
        TIndication mean;
        bool freeRun = true;
        double trigLevel = 0.0;
        double cursorFactor = 1.0;
        bool selectionMode = false;
        std::string caption; // a line of text over the plot (a measured figure, say)
    };
    // The lowest and highest sample of one pixel column; empty when min > max.
    struct TColumn {
        float min = 1.0f;
        float max = -1.0f;
    };

    // sweepLength: samples of one triggered sweep. forceFreeRun: free run cannot be switched off.
    CQvScopeModel(std::size_t sweepLength, bool forceFreeRun);

    void SetLine(bool horizontal, int index, double position, ColorF colour, int width);
    void SetMouseMarkerMode(const std::string& mode);
    void SetFreeRunMode(bool freeRun);
    void SetTrigLevel(double level);
    void SetTopValueIndication(bool show, ColorF colour, int width);
    void SetMeanValueIndication(bool show, ColorF colour, int width);
    void SetCursorFactor(double factor);
    void SetCaption(const std::string& caption);

    // New samples, one vector per trace, all of one length. Free run shows them at once;
    // otherwise they extend the sweep that the first trace's rise through the trigger level
    // started. True when there is a new picture to show.
    bool Feed(std::vector<std::vector<float>> traces);
    void EraseAll();
    TSnapshot Snapshot() const;

    // Min and max of samples [first + c * perColumn, first + (c + 1) * perColumn) for each column
    // c; a column without samples stays empty. This keeps drawing long recordings cheap: the
    // painter gets one line per pixel column however many samples there are.
    static void ColumnRanges(const std::vector<float>& samples, double first, double perColumn,
                             std::vector<TColumn>& columns);

private:
    static std::shared_ptr<const TTraces> MakeTraces(std::vector<std::vector<float>> traces);

    const std::size_t m_SweepLength;
    const bool m_ForceFreeRun;
    mutable std::mutex m_Lock;
    TSnapshot m_State;
    // Triggered mode: the sweep being filled.
    std::vector<std::vector<float>> m_Sweep;
    bool m_Filling = false;
    float m_LastSample = 0.0f;
};
