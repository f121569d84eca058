#pragma once

#include "components/qvstaticupdatequeue.h"
#include "components/qvsuperwindow.h"
#include "windowing/cwnd.h"
#include "windowing/qvwindowutilsex.h"

#include <map>
#include <mutex>
#include <string>

class CQvQtSpinButton;

// A control panel: spin buttons and static lines at fixed pixel positions on a plain background.
// Controls are children of the window (Qt owns them); they are made on the GUI thread whichever
// thread asks. A user's step on a spin button goes to the notify window as message 1235; mouse
// messages on the panel go there too, each after message 1236 with the panel's name.
class CQvPanelWindow : public CWnd, public CQvWindowUtilsEx, public CQvSuperWindow {
public:
    explicit CQvPanelWindow(const TQvSuperWindowParams& params);
    ~CQvPanelWindow() override;

    CQvSpinButton* AddSpinButton(int id, const std::string& label, double minimum, double maximum,
                                 double step, double value, int decimals, const std::string& unit,
                                 ColorF text, ColorF background, CPoint position, CSize labelSize,
                                 CSize valueSize) override;
    CQvStatic* AddStatic(int id, const std::string& text, const std::string& font, int size,
                         bool flag, ColorF textColour, ColorF background, CPoint position,
                         CSize size2) override;
    void* GetControlPointer(int id) override;

    const std::string& GetName() const override { return m_Name; }
    CWnd* GetCWnd() override { return this; }
    void SetShow(bool show) override { CQvWindowUtilsEx::SetShow(show); }
    bool IsHidden() const override { return CQvWindowUtilsEx::IsHidden(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SpinChanged(CQvQtSpinButton* spin);
    void PassMouse(unsigned message, QMouseEvent* event);
    void Register(int id, void* control);

    const std::string m_Name;
    CWnd* m_Notify = nullptr;
    bool m_SetUp = false;
    std::mutex m_ControlsLock;
    std::map<int, void*> m_Controls;
    // One queued pass brings all static lines changed by workers up to date.
    CQvStaticUpdateQueue m_StaticUpdates{this};
};
