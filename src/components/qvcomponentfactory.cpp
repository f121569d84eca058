/*
 * Keeps one process-wide component factory behind a mutex and routes the free creation functions
 * to it. Each creation function takes its own copy of the shared pointer under the lock, so a
 * factory replaced in the meantime stays alive until the call returns. The function then packs its
 * arguments into the params struct and passes them on. Without a factory, each one traces, asserts
 * and returns null. The raw-pointer oscilloscope pair hands ownership out and takes it back for
 * deletion.
 */
#include "components/qvcomponentfactory.h"

#include "foundation/qvtrace.h"

#include <mutex>

namespace {
std::mutex g_FactoryLock;
std::shared_ptr<CQvComponentFactory> g_Factory;

// Traces the calling function's name and asserts when no factory is installed, but still returns
// the null pointer. Every caller therefore checks for null and returns null itself, rather than
// relying on the assertion to stop execution.
std::shared_ptr<CQvComponentFactory> Factory(const char* what) {
    std::shared_ptr<CQvComponentFactory> factory = GetQvComponentFactory();
    if (!factory)
        QV_TRACE("%s: no component factory installed\n", what);
    QV_ASSERT(factory != nullptr);
    return factory;
}
} // namespace

std::shared_ptr<CQvComponentFactory>
SetQvComponentFactory(std::shared_ptr<CQvComponentFactory> factory) {
    std::lock_guard<std::mutex> guard(g_FactoryLock);
    // After the swap, the argument holds the previous factory, which is handed back to the caller.
    // Passing null removes the current factory and still returns the old one.
    std::swap(g_Factory, factory);
    return factory;
}

std::shared_ptr<CQvComponentFactory> GetQvComponentFactory() {
    std::lock_guard<std::mutex> guard(g_FactoryLock);
    // The caller gets its own reference, which later SetQvComponentFactory calls cannot take away.
    return g_Factory;
}

std::unique_ptr<CQvDirect2D> CreateCQvDirect2D_OwnDrawWindow(const std::string& title,
                                                             CPoint position, CSize size,
                                                             const std::string& windowFlags,
                                                             CWinApp* app, CWnd* parent,
                                                             CD2DRectF rect) {
    auto factory = Factory("CreateCQvDirect2D_OwnDrawWindow");
    if (!factory)
        return nullptr;
    return factory->CreateDirect2D({title, position, size, windowFlags, app, parent, rect});
}

std::unique_ptr<CQvSuperWindow> CreateQvSuperWindowEx(CPoint position, CSize size,
                                                      ColorF background, const std::string& name,
                                                      const std::string& caption, CWinApp* app,
                                                      CWnd* parent, CWnd* notify,
                                                      const std::string& windowFlags) {
    auto factory = Factory("CreateQvSuperWindowEx");
    if (!factory)
        return nullptr;
    return factory->CreateSuperWindow(
        {position, size, background, name, caption, app, parent, notify, windowFlags});
}

std::unique_ptr<CQvOscilloscope> CreateQvOscilloscopeEx(
    CRect rect, const std::string& name, const std::string& title, ColorF background, CWinApp* app,
    CWnd* parent, int traces, int rate, double xFrom, double xTo, double yFrom, double yTo,
    double xPerSample, double yScale, CQvCoordinateSystem::TAxis xAxis,
    CQvCoordinateSystem::TAxis yAxis, double xGrid, double yGrid, int readoutDecimals, int reserved,
    const std::string& xUnit, const std::string& yUnit, const std::string& windowFlags) {
    auto factory = Factory("CreateQvOscilloscopeEx");
    if (!factory)
        return nullptr;
    return factory->CreateOscilloscope(
        {rect,  name,  title,           background, app,        parent, traces,     rate,
         xFrom, xTo,   yFrom,           yTo,        xPerSample, yScale, xAxis,      yAxis,
         xGrid, yGrid, readoutDecimals, reserved,   xUnit,      yUnit,  windowFlags});
}

CQvOscilloscope* CreateQvOscilloscope(CRect rect, const std::string& name, const std::string& title,
                                      ColorF background, CWinApp* app, CWnd* parent, int traces,
                                      int rate, double xFrom, double xTo, double yFrom, double yTo,
                                      double xPerSample, double yScale,
                                      CQvCoordinateSystem::TAxis xAxis,
                                      CQvCoordinateSystem::TAxis yAxis, double xGrid, double yGrid,
                                      int readoutDecimals, int reserved, const std::string& xUnit,
                                      const std::string& yUnit, const std::string& windowFlags) {
    // Ownership leaves the unique_ptr here, and DeleteQvOscilloscope is the matching release. Null
    // comes through unchanged when no factory is installed.
    return CreateQvOscilloscopeEx(rect, name, title, background, app, parent, traces, rate, xFrom,
                                  xTo, yFrom, yTo, xPerSample, yScale, xAxis, yAxis, xGrid, yGrid,
                                  readoutDecimals, reserved, xUnit, yUnit, windowFlags)
        .release();
}

void DeleteQvOscilloscope(CQvOscilloscope* scope) {
    // Adopting the pointer deletes the oscilloscope when this scope ends. Null is accepted, since
    // a unique_ptr holding null deletes nothing.
    std::unique_ptr<CQvOscilloscope> owned(scope);
}
