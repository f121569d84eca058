#pragma once

#include "foundation/qvtypes.h"

// A snapshot, taken at construction, of the screens attached to the computer: how many there are
// and the rectangles of the first two, in desktop coordinates. The primary screen comes first.
// With one screen both rectangles are that screen's. A screen added or removed later is seen only
// by a new object.
class CQvScreenAndMonitors {
public:
    CQvScreenAndMonitors();

    int GetNumberOfMonitors() const { return m_MonitorCount; }
    // Screens seen while the list was walked (equal to the count unless the list changed
    // meanwhile).
    int GetEnumeratedCount() const { return m_EnumeratedCount; }
    // index 0 or 1; another index is a programming error and answers the first rectangle.
    CRect GetMonitorRect(int index) const;
    CSize GetMonitorSize(int index) const;

    // The primary screen's size in pixels.
    CSize GetScreenSize() const { return {m_ScreenWidth, m_ScreenHeight}; }
    // The bounding box of all screens.
    CRect GetVirtualRect() const {
        return {m_VirtualLeft, m_VirtualTop, m_VirtualLeft + m_VirtualWidth,
                m_VirtualTop + m_VirtualHeight};
    }

private:
    int m_MonitorCount = 0;
    int m_EnumeratedCount = 0;
    int m_ScreenWidth = 0;
    int m_ScreenHeight = 0;
    int m_VirtualWidth = 0;
    int m_VirtualHeight = 0;
    int m_VirtualLeft = 0;
    int m_VirtualTop = 0;
    CRect m_FirstMonitor;
    CRect m_SecondMonitor;
};
