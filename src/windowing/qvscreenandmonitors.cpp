/*
 * Takes a one-time snapshot of the attached screens through Qt: their count, the primary screen's
 * size, the bounding box of all screens, and the rectangles of the first two with the primary
 * first. The constructor does all the work and the getters only read fields. Without a GUI
 * application or a primary screen, every value stays zero.
 */
#include "windowing/qvscreenandmonitors.h"

#include "foundation/qvtrace.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>

namespace {
CRect ToRect(const QRect& r) {
    // QRect(0,0,1920,1080) becomes right 1920, bottom 1080: one past the last pixel.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
} // namespace

CQvScreenAndMonitors::CQvScreenAndMonitors() {
    // Without a GUI application there are no screens to ask; the snapshot stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;

    // The primary screen first, the others in the order the window system lists them.
    QList<QScreen*> screens = QGuiApplication::screens();
    // Removing and then prepending puts the primary exactly once at index 0, which the assert
    // below relies on.
    screens.removeAll(primary);
    screens.prepend(primary);

    m_MonitorCount = static_cast<int>(screens.size());
    const QRect primaryRect = primary->geometry();
    m_ScreenWidth = primaryRect.width();
    m_ScreenHeight = primaryRect.height();
    QRect virtualRect;
    for (QScreen* screen : screens)
        virtualRect = virtualRect.united(screen->geometry());
    m_VirtualLeft = virtualRect.left();
    m_VirtualTop = virtualRect.top();
    m_VirtualWidth = virtualRect.width();
    m_VirtualHeight = virtualRect.height();

    for (QScreen* screen : screens) {
        const CRect rect = ToRect(screen->geometry());
        if (m_EnumeratedCount == 0) {
            QV_ASSERT(screen == primary);
            m_FirstMonitor = rect;
            // With a single screen, index 1 still answers a real rectangle.
            m_SecondMonitor = rect;
        } else if (m_EnumeratedCount == 1) {
            QV_ASSERT(screen != primary);
            m_SecondMonitor = rect;
        }
        ++m_EnumeratedCount;
    }
}

CRect CQvScreenAndMonitors::GetMonitorRect(int index) const {
    QV_ASSERT(index == 0 || index == 1);
    // Any index but 1 answers the first rectangle.
    return index == 1 ? m_SecondMonitor : m_FirstMonitor;
}

CSize CQvScreenAndMonitors::GetMonitorSize(int index) const {
    const CRect rect = GetMonitorRect(index);
    return {rect.Width(), rect.Height()};
}
