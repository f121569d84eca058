#pragma once

#include "components/qvcomponentfactory.h"

// The Qt windows behind the creation functions. Each window is made on the GUI thread, whichever
// thread asks.
class CQvQtComponentFactory : public CQvComponentFactory {
public:
    std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams& params) override;
    std::unique_ptr<CQvSuperWindow> CreateSuperWindow(const TQvSuperWindowParams& params) override;
    std::unique_ptr<CQvOscilloscope>
    CreateOscilloscope(const TQvOscilloscopeParams& params) override;
};

// Called once by the application after its QApplication exists: the log and info windows, the
// drawing windows, the control panels and the oscilloscopes become Qt windows from here on.
void InstallQtComponents();
