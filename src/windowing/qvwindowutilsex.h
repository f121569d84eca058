#pragma once

#include "foundation/qvtypes.h"
#include "windowing/qvscreenandmonitors.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <optional>
#include <string>

// The mix-in every persistent window of the program carries. It remembers the window's rectangle
// and whether it was shown, under the window's name in the settings section "Windows"
// (name + "_WindowPos" as "left, top, right, bottom", name + "_WindowShow" as 1 or 0), restores
// both at set-up, keeps a dragged window on the first screen and throttles redrawing.
//
// Window flags are one text of words between semicolons, e.g. ";Popup;SizeBox;": empty or
// starting with ";". Set-up reads ForcePlacement (use the default rectangle, never move it on
// screen), ForceSize (stored position, default size), NoShow (start hidden) and ForceShow (start
// shown; wins over NoShow). Other words belong to the windows that carry this class.
//
// Everything runs on the GUI thread, except TimeForRendering (a drawing thread asks it for its own
// window) and SetShow, which may be called from any thread: the choice is stored at once and the
// window itself is shown or hidden on the GUI thread.
class CQvWindowUtilsEx {
public:
    static constexpr const char* kSection = "Windows";

    CQvWindowUtilsEx();
    ~CQvWindowUtilsEx();
    CQvWindowUtilsEx(const CQvWindowUtilsEx&) = delete;
    CQvWindowUtilsEx& operator=(const CQvWindowUtilsEx&) = delete;

    // Takes over a freshly created window: restores its stored rectangle (or the default one
    // x, y, width, height), keeps it reachable on the primary screen, sets its title and shows or
    // hides it as stored. The application may be null (there is only one, qApp).
    void SetupWindow(int x, int y, int width, int height, const std::string& name,
                     const std::string& title, CWinApp* app, QWidget* window,
                     const std::string& flags);

    // Shows (on top, without moving or sizing) or hides the window and stores the choice.
    void SetShow(bool show);
    // Every n-th call of TimeForRendering answers true; n is at least 1.
    void SetDrawSkipModule(int n);
    // True on the first call and whenever the number of earlier calls is a multiple of the
    // draw skip modulus.
    bool TimeForRendering();
    // Stores the window's normal (not maximised) rectangle; called after a move or resize.
    void SaveCurrentWindowPos();
    // While the user drags: when the window is not wholly on the first screen, the proposed
    // rectangle is pulled back onto it, keeping its size.
    void KeepOnFirstMonitor(CRect& proposed);
    // The window manager draws frames here; there is no rendering policy to switch off.
    static bool DisableNonClientRendering(QWidget* window);
    // Gives the frame's menu bar a background colour; once per object.
    void SetMenuBackground(QWidget* frame, ColorF colour);

    // True when the flag text holds the word between two semicolons (case-sensitive).
    static bool HasFlag(const std::string& flags, const std::string& word);

    bool IsHidden() const { return m_Hidden.load(std::memory_order_relaxed); }
    CRect GetDefaultRect() const { return m_DefaultRect; } // x, y, width, height as given
    const std::string& GetName() const { return m_Name; }
    const std::string& GetTitle() const { return m_Title; }
    CWinApp* GetApplication() const { return m_App; }
    QWidget* GetManagedWindow() const { return m_Window.data(); }
    int GetDrawSkipModule() const { return m_DrawSkipModulus.load(std::memory_order_relaxed); }
    const CQvScreenAndMonitors& GetMonitors() const { return m_Monitors; }
    int GetMonitorCount() const { return m_MonitorCount; }
    std::optional<ColorF> GetMenuBackground() const { return m_MenuBackground; }

    // The window's rectangle as stored: left, top, right, bottom (parent coordinates for a child).
    static CRect WindowRect(const QWidget* window);

private:
    std::atomic<bool> m_Hidden{false};
    CRect m_DefaultRect{-1, -1, -1, -1};
    std::string m_Name;
    std::string m_Title;
    CWinApp* m_App = nullptr;
    QPointer<QWidget> m_Window;
    std::atomic<int> m_DrawSkipModulus{16};
    std::atomic<int> m_RenderCounter{0};
    std::optional<ColorF> m_MenuBackground;
    CQvScreenAndMonitors m_Monitors;
    int m_MonitorCount = 0;
};
