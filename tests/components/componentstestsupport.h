#pragma once

#include "components/qvoscilloscope.h"
#include "windowing/cwnd.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>
#include <string>
#include <vector>

// A window that records every message it is sent, with copies of what the pointers point to.
class CRecordingWnd : public CWnd {
public:
    struct TMessage {
        unsigned message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        std::string text;           // 1236: the panel's name
        TQvOscilloscopeEvent event; // 1234: the event record
    };
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    // Called after recording (on the GUI thread), to answer like a real notify window would.
    std::function<void(const TMessage&)> onMessage;
    std::vector<TMessage> messages;
    std::vector<TMessage> Of(unsigned message) const;
};

// Runs the event loop until the condition holds; false if it never does (a guard against a
// hanging test, not a measure of speed).
bool ProcessEventsUntil(const std::function<bool()>& condition);
void ProcessPendingEvents();

// The smallest rectangle holding every pixel for which the test is true (empty when none).
QRect InkBox(const QImage& image, const std::function<bool(QRgb)>& test);
bool Near(QRgb pixel, QColor colour, int tolerance = 40);

// The Qt components, installed once for the whole suite.
void InstallComponentsOnce();
