/*
 * Implements a text window on CRichEditCtrl that sits either directly in a parent window or in its
 * own CQvWindow container. Text enters through Insert with m_CharFormat, which SetBold and
 * SetTextColour change for later text only. Changes run through RunOnGui and keep call order
 * across threads. CountVisibleLines and ScrollToEnd measure the laid-out document on the GUI
 * thread.
 */
#include "windowing/qvricheditwindow.h"

#include "foundation/qvtrace.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
QColor ToQColor(ColorF colour) {
    return QColor(CQvRichEditWindow::ChannelOf(colour.r), CQvRichEditWindow::ChannelOf(colour.g),
                  CQvRichEditWindow::ChannelOf(colour.b));
}
} // namespace

// Rounds and clamps the channel: 0.5 gives 127.5, which rounds to 128; 1.2 gives 255.
int CQvRichEditWindow::ChannelOf(float fraction) {
    return std::clamp(static_cast<int>(std::lround(fraction * 255.0)), 0, 255);
}

CQvRichEditWindow::CQvRichEditWindow(int x, int y, int width, int height, const std::string& name,
                                     float red, float green, float blue, float alpha, CWinApp* app,
                                     CWnd* parent, const std::string& flags)
    : m_Parent(parent) {
    // When embedded there is no container, and the control takes the parent's rectangle once, at
    // creation.
    if (HasFlag(flags, "Embedded")) {
        QV_ASSERT(parent != nullptr);
        setParent(parent);
        if (parent)
            setGeometry(parent->rect());
    } else {
        // Otherwise the control becomes the client of a container made with the same position,
        // size, name and flags.
        m_Container =
            std::make_unique<CQvWindow>(x, y, width, height, name, app, parent, nullptr, flags);
        setParent(m_Container.get());
        m_Container->SetClientWindow(this);
        DisableNonClientRendering(m_Container.get());
    }
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    show();

    // Only red, green and blue reach the palette; ToQColor drops alpha.
    SetBackground(ColorF(red, green, blue, alpha));

    // The control's default size and colour, in a light monospaced face.
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    m_CharFormat.setFontFamilies(QStringList{"Consolas", font.defaultFamily()});
    m_CharFormat.setFontWeight(QFont::Light);
    // The document's default size is the unzoomed size that ApplyZoomToDocument later scales.
    m_CharFormat.setFontPointSize(document()->defaultFont().pointSizeF());
    m_CharFormat.setForeground(palette().color(QPalette::Text));

    // m_Scrolling stays true while the user drags the scroll bar's slider.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_Scrolling = true; });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { m_Scrolling = false; });
}

CQvRichEditWindow::~CQvRichEditWindow() {
    // The container goes first but must not take this control with it.
    if (m_Container)
        setParent(nullptr);
    m_Container.reset();
}

void CQvRichEditWindow::Insert(const std::string& text, EWhere where) {
    QString insert = QString::fromStdString(text);
    // Dropping carriage returns makes CRLF text give one paragraph break per line.
    insert.remove(QChar('\r'));
    RunOnGui([insert, where](CRichEditCtrl& control) {
        auto& self = static_cast<CQvRichEditWindow&>(control);
        QTextCursor cursor(self.document());
        if (where == EWhere::Replace)
            cursor.select(QTextCursor::Document);
        else
            cursor.movePosition(where == EWhere::End ? QTextCursor::End : QTextCursor::Start);
        // m_CharFormat is read when the change runs, so format changes queued earlier apply. The
        // new text has the unzoomed size, so it is scaled next whenever a zoom is set.
        cursor.insertText(insert, self.m_CharFormat);
        if (self.GetZoom() != 1.0)
            self.ApplyZoomToDocument();
    });
}

void CQvRichEditWindow::SetText(const std::string& text) {
    Insert(text, EWhere::Replace);
}
void CQvRichEditWindow::AppendText(const std::string& text) {
    Insert(text, EWhere::End);
}
void CQvRichEditWindow::PrependText(const std::string& text) {
    Insert(text, EWhere::Start);
}
void CQvRichEditWindow::ClearText() {
    ClearAll();
}

void CQvRichEditWindow::SetBold(bool bold) {
    RunOnGui([bold](CRichEditCtrl& control) {
        // Changes only the format of later insertions; text already shown keeps its weight.
        static_cast<CQvRichEditWindow&>(control).m_CharFormat.setFontWeight(bold ? QFont::Bold
                                                                                 : QFont::Light);
    });
}

void CQvRichEditWindow::SetTextColour(ColorF colour) {
    RunOnGui([colour](CRichEditCtrl& control) {
        static_cast<CQvRichEditWindow&>(control).m_CharFormat.setForeground(ToQColor(colour));
    });
}

void CQvRichEditWindow::SetBackground(ColorF colour) {
    RunOnGui([colour](CRichEditCtrl& control) {
        QPalette palette = control.palette();
        palette.setColor(QPalette::Base, ToQColor(colour));
        control.setPalette(palette);
    });
}

int CQvRichEditWindow::CountVisibleLines() {
    QV_ASSERT(IsGuiThread());
    LayoutNow();
    // Lines count when their top lies in [scroll value, scroll value + viewport height). For
    // example, with value 100 and height 200, a line at 96 is skipped, lines from 112 to 288
    // count, and a line at 304 ends the count.
    const int first = verticalScrollBar()->value();
    const int bottom = first + viewport()->height();
    int count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const double blockTop = document()->documentLayout()->blockBoundingRect(block).top();
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const double top = blockTop + layout->lineAt(i).y();
            if (top < first)
                continue;
            if (top >= bottom)
                return count;
            ++count;
        }
    }
    return count;
}

void CQvRichEditWindow::ScrollToEnd() {
    QV_ASSERT(IsGuiThread());
    // Laying out first makes the maximum reflect the text just inserted.
    LayoutNow();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CQvRichEditWindow::SetShow(bool show) {
    // A container is shown or hidden as a whole; an embedded control is shown through a queued
    // change.
    if (m_Container)
        m_Container->SetShow(show);
    else
        ShowControl(show);
}
