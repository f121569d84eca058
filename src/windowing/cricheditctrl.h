#pragma once

#include "foundation/qvtypes.h"

#include <QPointer>
#include <QTextEdit>

#include <functional>
#include <string>

// A read-only formatted-text control. Besides the text it has a formatting rectangle (where the
// text is laid out inside the control) and a zoom factor that scales all text, as a word
// processor's zoom does.
//
// The operations that change what it shows may be called from any thread: off the GUI thread
// they are queued to it in call order and the caller goes on (a worker never waits for the GUI
// thread, so a GUI thread that is itself waiting for that worker cannot deadlock). The queries
// belong to the GUI thread.
class CRichEditCtrl : public QTextEdit {
public:
    explicit CRichEditCtrl(QWidget* parent = nullptr);
    ~CRichEditCtrl() override;

    // Zoom as numerator / denominator (both 0: no zoom); ratios outside 1/64 .. 64 are ignored.
    void SetZoom(int numerator, int denominator);
    double GetZoom() const { return m_Zoom; }

    // Where text is laid out, in the control's client coordinates: left, top, right, bottom.
    void SetFormattingRect(const CRect& rect);
    CRect GetFormattingRect() const;
    // The client area (inside the border), from (0, 0).
    CRect GetClientRect() const;

    // Queued to the GUI thread when called from another.
    void ShowControl(bool show);
    void ClearAll();

    // Runs a change on the GUI thread: at once when already there, else queued (see above).
    void RunOnGui(std::function<void(CRichEditCtrl&)> change);

    // Lays the document out for the current size even while the control is hidden, so positions
    // can be measured before it is first shown.
    void LayoutNow();
    // Top of the line holding the character position, in document coordinates.
    double LineTopOfPosition(int position);
    // Scales every font of the document by the zoom, remembering the unzoomed sizes (call after
    // inserting text).
    void ApplyZoomToDocument();

protected:
    void changeEvent(QEvent* event) override;

private:
    void MatchBackgroundToBase();

    double m_Zoom = 1.0;
    QPointer<CRichEditCtrl> m_Self;
};
