#include "windowing/qvwindowutilsex.h"

#include "foundation/qvmessages.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kScreenMargin = 20; // a window this close to the edge counts as off screen
constexpr int kRescueOffset = 5;  // where an off-screen window comes back

bool Overlaps(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string FormatRect(const CRect& r) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d, %d, %d, %d", r.left, r.top, r.right, r.bottom);
    return buffer;
}

// The primary screen's rectangle, in desktop coordinates: all of it, or only the part that
// windows may use (without panels and docks).
CRect PrimaryScreenRect(bool available = false) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = available ? screen->availableGeometry() : screen->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Room for a window manager's title bar and borders around a window's client area.
constexpr int kFrameTop = 32;
constexpr int kFrameSide = 8;
constexpr int kLayoutStep = 16;

// The frames of the program's windows shown now, besides the one being placed.
std::vector<CRect> ShownFrames(const QWidget* self) {
    std::vector<CRect> frames;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return frames;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == self || !widget->isVisible() || widget->isMinimized() ||
            widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            continue;
        const QRect r = widget->frameGeometry();
        frames.push_back({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    }
    return frames;
}

// A window opened for the first time goes where it covers none of the windows shown, on the
// experimenter's (primary) monitor, scanning from the top left; its own default when that is
// free or when no free place is big enough.
CRect FreePlace(const CRect& proposed, const QWidget* self) {
    const CRect area = PrimaryScreenRect(true);
    const std::vector<CRect> taken = ShownFrames(self);
    const auto framed = [](const CRect& r) {
        return CRect{r.left - kFrameSide, r.top - kFrameTop, r.right + kFrameSide,
                     r.bottom + kFrameSide};
    };
    // How much of the windows shown the rectangle would cover.
    const auto covered = [&](const CRect& r) {
        long long sum = 0;
        const CRect f = framed(r);
        for (const CRect& other : taken)
            if (Overlaps(f, other))
                sum += static_cast<long long>(std::min(f.right, other.right) -
                                              std::max(f.left, other.left)) *
                       (std::min(f.bottom, other.bottom) - std::max(f.top, other.top));
        return sum;
    };
    if (covered(proposed) == 0 || area.Width() <= 0)
        return proposed;
    // The first free place; when there is none (a tall window), the place that covers least.
    const int w = proposed.Width();
    const int h = proposed.Height();
    CRect best = proposed;
    long long least = covered(proposed);
    for (int top = area.top + kFrameTop; top + h + kFrameSide <= area.bottom; top += kLayoutStep)
        for (int left = area.left + kFrameSide; left + w + kFrameSide <= area.right;
             left += kLayoutStep) {
            const CRect candidate{left, top, left + w, top + h};
            const long long c = covered(candidate);
            if (c == 0)
                return candidate;
            if (c < least) {
                least = c;
                best = candidate;
            }
        }
    return best;
}

// A window never runs off the right or bottom of the experimenter's monitor: it is made to fit
// and moved in.
void FitOnPrimary(CRect& rect) {
    const CRect area = PrimaryScreenRect(true);
    if (area.Width() <= 0 || !Overlaps(rect, area))
        return;
    const int w = std::min(rect.Width(), area.Width() - 2 * kFrameSide);
    const int h = std::min(rect.Height(), area.Height() - kFrameTop - kFrameSide);
    if (rect.left + w + kFrameSide > area.right)
        rect.left = std::max(area.left + kFrameSide, area.right - kFrameSide - w);
    if (rect.top + h + kFrameSide > area.bottom)
        rect.top = std::max(area.top + kFrameTop, area.bottom - kFrameSide - h);
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
}

void ApplyShow(QWidget* window, bool show) {
    if (!window)
        return;
    if (show) {
        window->show();
        window->raise();
    } else {
        window->hide();
    }
}
} // namespace

CQvWindowUtilsEx::CQvWindowUtilsEx() : m_MonitorCount(m_Monitors.GetNumberOfMonitors()) {}

CQvWindowUtilsEx::~CQvWindowUtilsEx() = default;

bool CQvWindowUtilsEx::HasFlag(const std::string& flags, const std::string& word) {
    return flags.find(";" + word + ";") != std::string::npos;
}

CRect CQvWindowUtilsEx::WindowRect(const QWidget* window) {
    // A window's place is its frame's top left (as SetupWindow moves it), its size the client's.
    QRect r = window->isWindow() ? QRect(window->pos(), window->size()) : window->geometry();
    if (window->isWindow() &&
        (window->isMaximized() || window->isMinimized() || window->isFullScreen()) &&
        window->normalGeometry().isValid())
        r = window->normalGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CQvWindowUtilsEx::SetupWindow(int x, int y, int width, int height, const std::string& name,
                                   const std::string& title, CWinApp* app, QWidget* window,
                                   const std::string& flags) {
    m_DefaultRect = {x, y, width, height};
    m_Name = name;
    m_Title = title;
    m_App = app;
    m_Window = window;
    QV_ASSERT(!name.empty());
    QV_ASSERT(window != nullptr);
    QV_ASSERT(width != 0 || height != 0);
    QV_ASSERT(flags.empty() || flags.front() == ';');
    if (!window)
        return;

    const bool forcePlacement = HasFlag(flags, "ForcePlacement");
    const bool forceSize = HasFlag(flags, "ForceSize");
    const bool noShow = HasFlag(flags, "NoShow");
    const bool forceShow = HasFlag(flags, "ForceShow");

    const CRect defaultRect{x, y, x + width, y + height};
    CRect rect = defaultRect;
    const std::string stored = ReadRegistryString(kSection, name + "_WindowPos", "");
    CRect read;
    if (stored.empty()) {
        // The first time: a place of its own, not on top of the windows already there.
        if (!forcePlacement && window->isWindow())
            rect = FreePlace(defaultRect, window);
    } else if (std::sscanf(stored.c_str(), "%d, %d, %d, %d", &read.left, &read.top, &read.right,
                           &read.bottom) == 4) {
        rect = read;
    } else {
        QV_ASSERT(!"SetupWindow: the stored window position is not four numbers");
    }

    if (forcePlacement) {
        rect = defaultRect;
    } else if (forceSize) {
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }

    // Keep the window reachable: one that lies wholly off the primary screen (or only in its
    // outermost pixels) comes back near its top-left corner with its size.
    CRect screen = PrimaryScreenRect();
    screen = {screen.left + kScreenMargin, screen.top + kScreenMargin, screen.right - kScreenMargin,
              screen.bottom - kScreenMargin};
    if (!forcePlacement && !Overlaps(rect, screen)) {
        const int w = rect.Width();
        const int h = rect.Height();
        rect.left = screen.left - kScreenMargin + kRescueOffset;
        rect.top = screen.top - kScreenMargin + kRescueOffset;
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
    }

    if (!forcePlacement)
        FitOnPrimary(rect);

    window->hide();
    // The position is the frame's (title bar included), so a window at the top of the screen
    // keeps its title bar on it; the size is the client area's.
    window->resize(rect.Width(), rect.Height());
    window->move(rect.left, rect.top);
    window->setWindowTitle(QString::fromStdString(title));

    WriteRegistryString(kSection, name + "_WindowPos", FormatRect(rect));

    bool shown = ReadRegistryInt(kSection, name + "_WindowShow", 1) != 0;
    if (noShow)
        shown = false;
    if (forceShow)
        shown = true;
    SetShow(shown);
}

void CQvWindowUtilsEx::SetShow(bool show) {
    QV_ASSERT(m_Window != nullptr);
    if (!m_Name.empty()) {
        const bool written = WriteRegistryInt(kSection, m_Name + "_WindowShow", show ? 1 : 0);
        QV_ASSERT(written);
    }
    m_Hidden.store(!show, std::memory_order_relaxed);
    if (IsGuiThread()) {
        ApplyShow(m_Window.data(), show);
    } else {
        // Widgets belong to the GUI thread; the caller does not wait for it.
        QPointer<QWidget> window = m_Window;
        RunOnGuiThread([window, show] { ApplyShow(window.data(), show); });
    }
}

void CQvWindowUtilsEx::SetDrawSkipModule(int n) {
    QV_ASSERT(n >= 1);
    if (n < 1)
        n = 1;
    m_DrawSkipModulus.store(n, std::memory_order_relaxed);
}

bool CQvWindowUtilsEx::TimeForRendering() {
    const int count = m_RenderCounter.fetch_add(1, std::memory_order_relaxed);
    return count % m_DrawSkipModulus.load(std::memory_order_relaxed) == 0;
}

void CQvWindowUtilsEx::SaveCurrentWindowPos() {
    QWidget* window = m_Window.data();
    QV_ASSERT(window != nullptr);
    if (!window || m_Name.empty())
        return;
    WriteRegistryString(kSection, m_Name + "_WindowPos", FormatRect(WindowRect(window)));
}

void CQvWindowUtilsEx::KeepOnFirstMonitor(CRect& proposed) {
    QWidget* window = m_Window.data();
    if (!window)
        return;
    const CRect monitor = m_Monitors.GetMonitorRect(0);
    const CRect current = WindowRect(window);
    const bool inside = current.left >= monitor.left && current.top >= monitor.top &&
                        current.right <= monitor.right && current.bottom <= monitor.bottom;
    if (inside)
        return;
    const int w = proposed.Width();
    const int h = proposed.Height();
    if (proposed.left < monitor.left)
        proposed.left = monitor.left;
    if (proposed.top < monitor.top)
        proposed.top = monitor.top;
    if (proposed.left + w > monitor.right)
        proposed.left = monitor.right - w;
    if (proposed.top + h > monitor.bottom)
        proposed.top = monitor.bottom - h;
    proposed.right = proposed.left + w;
    proposed.bottom = proposed.top + h;
}

bool CQvWindowUtilsEx::DisableNonClientRendering(QWidget*) {
    return true;
}

void CQvWindowUtilsEx::SetMenuBackground(QWidget* frame, ColorF colour) {
    QV_ASSERT(!m_MenuBackground.has_value());
    m_MenuBackground = colour;
    QMenuBar* bar = nullptr;
    if (auto* main = qobject_cast<QMainWindow*>(frame))
        bar = main->menuBar();
    else if (frame)
        bar = frame->findChild<QMenuBar*>();
    if (!bar)
        return;
    const QColor c = QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a);
    bar->setStyleSheet(QStringLiteral("QMenuBar { background-color: %1; }").arg(c.name()));
}
