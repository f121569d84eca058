/*
 * Makes the Qt windows behind the program's drawing, panel, oscilloscope and log components,
 * constructing each one on the GUI thread and handing ownership back to the calling thread.
 * MakeOnGuiThread blocks until the constructor has run, because the lambda fills a local that the
 * caller then returns. InstallQtComponents registers both factories process-wide.
 */
#include "components/qvqtcomponentfactory.h"

#include "components/qvcomponentwindow.h"
#include "components/qvdrawingwindow.h"
#include "components/qvlogwindow.h"
#include "components/qvpanelwindow.h"
#include "components/qvscopewindow.h"
#include "foundation/qvloggerwindow.h"
#include "foundation/qvmessages.h"

namespace {
template <typename Window, typename Params>
std::unique_ptr<Window> MakeOnGuiThread(const Params& params) {
    std::unique_ptr<Window> window;
    RunOnGuiThreadAndWait([&] { window = std::make_unique<Window>(params); });
    return window;
}
} // namespace

std::unique_ptr<CQvDirect2D>
CQvQtComponentFactory::CreateDirect2D(const TQvDirect2DParams& params) {
    return MakeOnGuiThread<CQvDrawingWindow>(params);
}

std::unique_ptr<CQvSuperWindow>
CQvQtComponentFactory::CreateSuperWindow(const TQvSuperWindowParams& params) {
    return MakeOnGuiThread<CQvPanelWindow>(params);
}

std::unique_ptr<CQvOscilloscope>
CQvQtComponentFactory::CreateOscilloscope(const TQvOscilloscopeParams& params) {
    return MakeOnGuiThread<CQvScopeWindow>(params);
}

void InstallQtComponents() {
    // Font substitutions are installed before either factory is registered, so they are already in
    // place for every window made later.
    RunOnGuiThreadAndWait([] { QvComponentWindow::InstallFontSubstitutions(); });
    SetQvLoggerFactory([](const TQvLoggerParams& params) -> std::unique_ptr<CQvLoggerWindow> {
        return MakeOnGuiThread<CQvLogWindow>(params);
    });
    SetQvComponentFactory(std::make_shared<CQvQtComponentFactory>());
}
