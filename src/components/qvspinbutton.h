#pragma once

#include <string>

// A spin button of a control panel: a label part and a value part that shows the value with its
// decimals and unit. The user steps it between its minimum and maximum; each change is sent to the
// panel's notify window as message 1235 (wParam the id, lParam this CQvSpinButton*).
// Every operation may be called from any thread.
class CQvSpinButton {
public:
    virtual ~CQvSpinButton() = default;

    virtual int GetId() const = 0;
    // The stepped value.
    virtual double GetSpinValue() const = 0;
    // Sets the stepped value (clamped to the range) and shows it.
    virtual void SetSpinValue(double value) = 0;
    // Shows this number instead of the stepped value, which stays as it is.
    virtual void SetSpinTextValue(double value) = 0;
    // The text the value part shows now.
    virtual std::string GetDisplayText() const = 0;

protected:
    CQvSpinButton() = default;
};
