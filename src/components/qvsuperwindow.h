#pragma once

#include "components/qvspinbutton.h"
#include "components/qvstatic.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtypes.h"

#include <cstdint>

#include <memory>
#include <string>

// The mouse messages a panel passes on to its notify window: wParam holds kMouseLeftButton while
// the left button is down, lParam the client position (see MakeMouseLParam).
constexpr unsigned kMsgMouseMove = 0x0200;
constexpr unsigned kMsgLButtonDown = 0x0201;
constexpr unsigned kMsgLButtonUp = 0x0202;
constexpr WPARAM kMouseLeftButton = 0x0001;

// x in the low 16 bits, y in the next 16, each a signed 16-bit number.
constexpr LPARAM MakeMouseLParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
                               (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}
constexpr int MouseXFromLParam(LPARAM lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF));
}
constexpr int MouseYFromLParam(LPARAM lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
}

// Everything CreateQvSuperWindowEx is given.
struct TQvSuperWindowParams {
    CPoint position;
    CSize size;
    ColorF background;
    std::string name;
    std::string caption;
    CWinApp* app = nullptr;
    CWnd* parent = nullptr;
    CWnd* notify = nullptr; // receives 1235, 1236 and the mouse messages
    std::string windowFlags;
};

// A control panel: a window that holds spin buttons and lines of static text at given pixel
// positions and reports to its notify window. Before it passes a mouse message (WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP in panel client coordinates) on to the notify window it sends
// message 1236 with wParam 0 and lParam the panel's name (const char*, valid during the call).
// Every operation may be called from any thread; controls are made on the GUI thread.
class CQvSuperWindow {
public:
    virtual ~CQvSuperWindow() = default;

    // The panel owns the controls it returns.
    virtual CQvSpinButton* AddSpinButton(int id, const std::string& label, double minimum,
                                         double maximum, double step, double value, int decimals,
                                         const std::string& unit, ColorF text, ColorF background,
                                         CPoint position, CSize labelSize, CSize valueSize) = 0;
    virtual CQvStatic* AddStatic(int id, const std::string& text, const std::string& font, int size,
                                 bool flag, ColorF textColour, ColorF background, CPoint position,
                                 CSize size2) = 0;
    // The control added under the id (a CQvSpinButton* or a CQvStatic*, as added), or null.
    virtual void* GetControlPointer(int id) = 0;

    virtual const std::string& GetName() const = 0;
    virtual CWnd* GetCWnd() = 0;
    // The window's show state (kept in the settings).
    virtual void SetShow(bool show) = 0;
    virtual bool IsHidden() const = 0;

protected:
    CQvSuperWindow() = default;
};

std::unique_ptr<CQvSuperWindow> CreateQvSuperWindowEx(CPoint position, CSize size,
                                                      ColorF background, const std::string& name,
                                                      const std::string& caption, CWinApp* app,
                                                      CWnd* parent, CWnd* notify,
                                                      const std::string& windowFlags);
