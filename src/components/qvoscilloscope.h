#pragma once

#include "audiodata/qvbuffer.h"
#include "components/qvcoordinatesystem.h"
#include "components/qvplotterbase.h"
#include "foundation/qvtypes.h"

#include <memory>
#include <string>

class CQvOscilloscope;

// The oscilloscope events sent to the parent window as message 1234 (wParam the code, lParam a
// pointer to a TQvOscilloscopeEvent that is valid during the call).
constexpr int kScopeEventSelectionStarted = 1; // start holds where the mouse went down
constexpr int kScopeEventSelection = 2;        // a finished selection from start to end
constexpr int kScopeEventPainted = 3;          // the plot has been repainted

struct TQvOscilloscopeEvent {
    CQvOscilloscope* scope = nullptr;
    const char* name = ""; // the scope's name
    double start = 0.0;    // plot units (x)
    double end = 0.0;
};

// Everything the creation functions are given.
struct TQvOscilloscopeParams {
    CRect rect;
    std::string name;
    std::string title;
    ColorF background;
    CWinApp* app = nullptr;
    CWnd* parent = nullptr; // receives message 1234
    int traces = 1;         // traces shown by Update (1 to 4)
    int rate = 0;           // samples per second of the data, shown above the plot
    double xFrom = 0.0;     // the x range shown (at least; longer data widens it)
    double xTo = 1.0;
    double yFrom = -1.0;
    double yTo = 1.0;
    double xPerSample = 1.0; // plot units of x per sample
    double yScale = 1.0;     // multiplies every sample value
    CQvCoordinateSystem::TAxis xAxis = CQvCoordinateSystem::Linear;
    CQvCoordinateSystem::TAxis yAxis = CQvCoordinateSystem::Linear;
    double xGrid = 0.0; // grid spacing in plot units; 0 picks one
    double yGrid = 0.0;
    int readoutDecimals = 1; // digits after the point in the mouse readout
    int reserved = 0;        // accepted, no effect
    std::string xUnit;
    std::string yUnit;
    std::string windowFlags;
};

// An oscilloscope window. Every operation may be called from any thread.
// UpdateNew shows a buffer of 16-bit samples (full scale is 1.0) as one trace; a buffer whose
// block count is set shows its first block count x 64 samples, otherwise all of it. Update shows
// up to four traces of doubles and is the streaming path: it honours the draw skip modulus.
class CQvOscilloscope : public CQvPlotterBase {
public:
    ~CQvOscilloscope() override = default;

    virtual void UpdateNew(CQvBuffer<short>& buffer) = 0;
    virtual void Update(CQvBuffer<double>& trace1, CQvBuffer<double>& trace2,
                        CQvBuffer<double>& trace3, CQvBuffer<double>& trace4) = 0;
    virtual void EraseAll() = 0;
    // The mouse readout shows x multiplied by this factor.
    virtual void SetMouseCursorTextScaleFactor(double factor) = 0;
    // A line of text shown over the plot; empty shows none. Scopes without a window ignore it.
    virtual void SetCaption(const std::string& caption) { (void)caption; }
    virtual std::string GetCaption() const { return {}; }

    // The window's placement and show state.
    virtual CWnd* GetCWnd() = 0;
    virtual void SetShow(bool show) = 0;
    virtual bool IsHidden() const = 0;
    virtual void SetDrawSkipModule(int n) = 0;

protected:
    CQvOscilloscope() = default;
};

std::unique_ptr<CQvOscilloscope> CreateQvOscilloscopeEx(
    CRect rect, const std::string& name, const std::string& title, ColorF background, CWinApp* app,
    CWnd* parent, int traces, int rate, double xFrom, double xTo, double yFrom, double yTo,
    double xPerSample, double yScale, CQvCoordinateSystem::TAxis xAxis,
    CQvCoordinateSystem::TAxis yAxis, double xGrid, double yGrid, int readoutDecimals, int reserved,
    const std::string& xUnit, const std::string& yUnit, const std::string& windowFlags);

// The same window as a plain pointer, for owners that hold it that way; give it back to
// DeleteQvOscilloscope.
CQvOscilloscope* CreateQvOscilloscope(CRect rect, const std::string& name, const std::string& title,
                                      ColorF background, CWinApp* app, CWnd* parent, int traces,
                                      int rate, double xFrom, double xTo, double yFrom, double yTo,
                                      double xPerSample, double yScale,
                                      CQvCoordinateSystem::TAxis xAxis,
                                      CQvCoordinateSystem::TAxis yAxis, double xGrid, double yGrid,
                                      int readoutDecimals, int reserved, const std::string& xUnit,
                                      const std::string& yUnit, const std::string& windowFlags);
void DeleteQvOscilloscope(CQvOscilloscope* scope);
