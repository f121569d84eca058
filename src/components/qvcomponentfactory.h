#pragma once

#include "components/qvdirect2d.h"
#include "components/qvoscilloscope.h"
#include "components/qvsuperwindow.h"

#include <memory>

// Makes the drawing windows, control panels and oscilloscopes behind the creation functions. The
// GUI installs the Qt implementation at start-up; tests of the modules that draw install a
// recording double. Without a factory the creation functions return null and count an assertion.
class CQvComponentFactory {
public:
    virtual ~CQvComponentFactory() = default;
    virtual std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams& params) = 0;
    virtual std::unique_ptr<CQvSuperWindow>
    CreateSuperWindow(const TQvSuperWindowParams& params) = 0;
    virtual std::unique_ptr<CQvOscilloscope>
    CreateOscilloscope(const TQvOscilloscopeParams& params) = 0;

protected:
    CQvComponentFactory() = default;
};

// Installs the factory (null removes it) and returns the one it replaces.
std::shared_ptr<CQvComponentFactory>
SetQvComponentFactory(std::shared_ptr<CQvComponentFactory> factory);
std::shared_ptr<CQvComponentFactory> GetQvComponentFactory();
