#pragma once

#include "components/qvspinbutton.h"
#include "foundation/qvtypes.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <string>

// A spin button drawn as one control: the label part, then the value part with the number, its
// unit and the up and down arrows. The user steps it with the arrows, the mouse wheel or the Up
// and Down keys, or types a number into it while it has the focus: Enter or leaving the field
// applies it with the limits and the step grid of the arrows, Escape drops it. The value and the
// shown number are atomics, so any thread may set them; the control repaints on the GUI thread.
class CQvQtSpinButton : public QWidget, public CQvSpinButton {
public:
    struct TSetup {
        int id = 0;
        std::string label;
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 1.0;
        double value = 0.0;
        int decimals = 0;
        std::string unit;
        ColorF text;
        ColorF background;
        CSize labelSize;
        CSize valueSize;
    };
    // changed: called on the GUI thread after every step the user makes.
    CQvQtSpinButton(QWidget* parent, const TSetup& setup,
                    std::function<void(CQvQtSpinButton*)> changed);

    int GetId() const override { return m_Setup.id; }
    double GetSpinValue() const override { return m_Value.load(std::memory_order_relaxed); }
    void SetSpinValue(double value) override;
    void SetSpinTextValue(double value) override;
    std::string GetDisplayText() const override;

    // One user step up (+1) or down (-1), as a click on an arrow makes it.
    void StepByUser(int direction);
    // A value the user typed: snapped to the step grid from the minimum, kept in the limits.
    void SetByUser(double value);
    // The text typed so far and not yet applied (empty when none).
    const std::string& GetTypedText() const { return m_Typed; }
    // Where the value part starts: the label's width, enough for its whole text.
    int GetLabelWidth() const { return m_LabelWidth; }
    // The arrows' rectangle (upper half up, lower half down), in control coordinates.
    QRect ArrowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double Clamp(double value) const;
    // Rounds to the shown decimals and clamps; stores and reports a change.
    void ApplyUserValue(double next);
    void ApplyTyped();
    void RequestRepaint();

    const TSetup m_Setup;
    std::function<void(CQvQtSpinButton*)> m_Changed;
    std::atomic<double> m_Value{0.0};
    std::atomic<double> m_TextValue{0.0};
    std::atomic<bool> m_ShowTextValue{false};
    std::atomic<bool> m_RepaintQueued{false};
    std::string m_Typed; // GUI thread only
    int m_LabelWidth = 0;
};
