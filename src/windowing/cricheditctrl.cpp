/*
 * Implements the read-only rich-text control on QTextEdit. Each change to what it shows goes
 * through RunOnGui: on the GUI thread the change runs at once, otherwise a closure holding a
 * QPointer copy is queued. Zoom lives in m_Zoom and is written into the document by
 * ApplyZoomToDocument. The formatting rectangle is kept as viewport margins. LayoutNow lets
 * LineTopOfPosition measure text before the control is shown.
 */
#include "windowing/cricheditctrl.h"

#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {
// Each fragment remembers its unzoomed size here, so zooming twice never compounds rounding.
constexpr int kBaseSizeProperty = QTextFormat::UserProperty + 1;
} // namespace

// m_Self is a QPointer that Qt clears when the control is destroyed; RunOnGui gives queued changes
// a copy of it.
CRichEditCtrl::CRichEditCtrl(QWidget* parent) : QTextEdit(parent), m_Self(this) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(true);
    MatchBackgroundToBase();
}

void CRichEditCtrl::changeEvent(QEvent* event) {
    // The base class runs first, so on a palette change palette() already returns the new colours.
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        MatchBackgroundToBase();
}

// The strip between the border and the formatting rectangle belongs to the text area, so it
// takes the text background, not the window colour.
void CRichEditCtrl::MatchBackgroundToBase() {
    QPalette p = palette();
    // Without this check, setPalette would raise another PaletteChange and changeEvent would call
    // back here without end; once the colours match, the second call returns.
    if (p.color(QPalette::Window) == p.color(QPalette::Base))
        return;
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
}

CRichEditCtrl::~CRichEditCtrl() = default;

void CRichEditCtrl::RunOnGui(std::function<void(CRichEditCtrl&)> change) {
    if (IsGuiThread()) {
        change(*this);
        return;
    }
    // If the control is deleted before a queued change runs, the copied pointer is null and the
    // change is dropped.
    QPointer<CRichEditCtrl> self = m_Self;
    RunOnGuiThread([self, change = std::move(change)] {
        if (self)
            change(*self);
    });
}

void CRichEditCtrl::ShowControl(bool show) {
    RunOnGui([show](CRichEditCtrl& control) { control.setVisible(show); });
}

void CRichEditCtrl::ClearAll() {
    RunOnGui([](CRichEditCtrl& control) {
        QTextCursor cursor(control.document());
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    });
}

void CRichEditCtrl::SetZoom(int numerator, int denominator) {
    RunOnGui([numerator, denominator](CRichEditCtrl& control) {
        double zoom = 1.0;
        // Both zero resets the zoom to 1.0. For example, 3/2 gives 1.5, while 1/100 (0.01, below
        // 1/64) or any zero or negative part leaves the zoom unchanged.
        if (numerator != 0 || denominator != 0) {
            if (numerator <= 0 || denominator <= 0)
                return;
            zoom = static_cast<double>(numerator) / denominator;
            if (zoom < 1.0 / 64.0 || zoom > 64.0)
                return;
        }
        control.m_Zoom = zoom;
        control.ApplyZoomToDocument();
    });
}

void CRichEditCtrl::ApplyZoomToDocument() {
    QTextDocument* doc = document();
    const double defaultSize = doc->defaultFont().pointSizeF() > 0
                                   ? doc->defaultFont().pointSizeF()
                                   : QApplication::font().pointSizeF();
    auto scaled = [&](QTextCharFormat format) {
        double base = format.property(kBaseSizeProperty).toDouble();
        if (base <= 0)
            base = format.fontPointSize() > 0 ? format.fontPointSize() : defaultSize;
        QTextCharFormat change;
        change.setProperty(kBaseSizeProperty, base);
        change.setFontPointSize(base * m_Zoom);
        return change;
    };
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        cursor.mergeBlockCharFormat(scaled(block.charFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(scaled(fragment.charFormat()));
        }
    }
}

void CRichEditCtrl::SetFormattingRect(const CRect& rect) {
    const CRect client = GetClientRect();
    // With a 400 x 300 client, the rect (10, 5, 390, 295) gives margins 10, 5, 10, 5; after a
    // resize the margins persist, not the rect.
    setViewportMargins(rect.left, rect.top, client.right - rect.right, client.bottom - rect.bottom);
}

CRect CRichEditCtrl::GetFormattingRect() const {
    const QMargins m = viewportMargins();
    const CRect client = GetClientRect();
    return {m.left(), m.top(), client.right - m.right(), client.bottom - m.bottom()};
}

CRect CRichEditCtrl::GetClientRect() const {
    const QRect r = contentsRect();
    return {0, 0, r.width(), r.height()};
}

void CRichEditCtrl::LayoutNow() {
    // A hidden control has not been told its size yet; tell it, as showing it would.
    if (!isVisible()) {
        QResizeEvent event(size(), size());
        QApplication::sendEvent(this, &event);
    }
    const qreal width = viewport()->width();
    // The text width is set only when it differs, so layout follows the viewport width without
    // relaying out on every call.
    if (document()->textWidth() != width)
        document()->setTextWidth(width);
}

double CRichEditCtrl::LineTopOfPosition(int position) {
    LayoutNow();
    const QTextBlock block = document()->findBlock(position);
    // A position beyond the document has no block and yields 0.
    if (!block.isValid())
        return 0.0;
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return blockRect.top();
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    // Line y is relative to its block: a block at 40 whose second line starts at 16 gives 56.
    return blockRect.top() + (line.isValid() ? line.y() : 0.0);
}
