/*
 * Shared helpers for the components tests: a window that records every message it receives, waits
 * that pump the Qt event loop, pixel checks on rendered images, and a one-time install of the Qt
 * components. A static object picks a two-screen offscreen layout before the application is made.
 */
#include "componentstestsupport.h"

#include "components/qvqtcomponentfactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <mutex>

namespace {
// The suite needs two screens; when nobody chose a screen layout, it brings its own (this runs
// before main makes the application).
struct TwoScreens {
    TwoScreens() {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        // Only an unset platform or a plain offscreen one is replaced, and it points at the
        // ZAF_COMPONENTS_SCREENS configuration file; any other choice is kept.
        if (!platform || std::string(platform) == "offscreen")
            setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZAF_COMPONENTS_SCREENS, 1);
    }
} g_TwoScreens;
} // namespace

LRESULT CRecordingWnd::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    TMessage m{message, wParam, lParam, {}, {}};
    // For these two messages lParam points at the sender's text or event; the event is copied by
    // value into the record.
    if (message == kMsgPanelMouse && lParam)
        m.text = reinterpret_cast<const char*>(lParam);
    if (message == kMsgOscilloscope && lParam)
        m.event = *reinterpret_cast<const TQvOscilloscopeEvent*>(lParam);
    messages.push_back(m);
    // The callback runs after the message is recorded, so the messages it can see include this
    // one.
    if (onMessage)
        onMessage(m);
    return 0;
}

std::vector<CRecordingWnd::TMessage> CRecordingWnd::Of(unsigned message) const {
    std::vector<TMessage> result;
    for (const TMessage& m : messages)
        if (m.message == message)
            result.push_back(m);
    return result;
}

bool ProcessEventsUntil(const std::function<bool()>& condition) {
    QElapsedTimer guard;
    guard.start();
    while (!condition()) {
        // Gives up after 20 seconds rather than hanging a test, and each pass handles events for
        // at most 10 ms.
        if (guard.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

void ProcessPendingEvents() {
    // Three passes, so events posted while earlier ones are handled are handled too.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QRect InkBox(const QImage& image, const std::function<bool(QRgb)>& test) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    int left = img.width(), top = img.height(), right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (!test(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // No pixel passed: an empty rectangle. The two-point QRect includes both corners, so one pixel
    // gives a 1×1 box.
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool Near(QRgb pixel, QColor colour, int tolerance) {
    // Each colour channel must be within the tolerance; alpha is not compared.
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

void InstallComponentsOnce() {
    static std::once_flag once;
    // Installs the Qt components at most once per process, however many tests call this.
    std::call_once(once, [] { InstallQtComponents(); });
}
