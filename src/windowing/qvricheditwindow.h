#pragma once

#include "windowing/cricheditctrl.h"
#include "windowing/cwnd.h"
#include "windowing/qvwindow.h"
#include "windowing/qvwindowutilsex.h"

#include <QPointer>
#include <QTextCharFormat>

#include <memory>
#include <string>

// A read-only text window with its own character format ("Consolas", light, in the control's
// default size and colour) for the text it inserts. With ";Embedded;" it is a child filling its
// parent's client area as it is at creation; otherwise it lives in a CQvWindow of its own (the
// container, which remembers its place under the name and follows the flags).
//
// The text operations may be called from any thread (they are queued to the GUI thread in call
// order); CountVisibleLines and ScrollToEnd belong to the GUI thread.
class CQvRichEditWindow : public CRichEditCtrl, public CQvWindowUtilsEx {
public:
    // The background colour comes as fractions 0..1 (alpha is not used).
    CQvRichEditWindow(int x, int y, int width, int height, const std::string& name, float red,
                      float green, float blue, float alpha, CWinApp* app, CWnd* parent,
                      const std::string& flags);
    ~CQvRichEditWindow() override;

    void SetText(const std::string& text);
    void AppendText(const std::string& text);
    void PrependText(const std::string& text);
    void ClearText();
    void SetBold(bool bold);
    void SetTextColour(ColorF colour);
    void SetBackground(ColorF colour);
    int CountVisibleLines();
    void ScrollToEnd();
    // Shows or hides the window and stores the choice in the container; an embedded window has
    // no stored state and is only shown or hidden.
    void SetShow(bool show);

    CQvWindow* GetContainer() const { return m_Container.get(); }
    CWnd* GetParentWindow() const { return m_Parent; }
    // GUI thread.
    QTextCharFormat GetCharFormat() const { return m_CharFormat; }
    // True while the user holds the scroll bar.
    bool IsScrolling() const { return m_Scrolling; }

    // A colour fraction as an 8-bit channel: nearest integer of fraction x 255.
    static int ChannelOf(float fraction);

private:
    enum class EWhere { Replace, End, Start };
    void Insert(const std::string& text, EWhere where);

    QPointer<CWnd> m_Parent;
    std::unique_ptr<CQvWindow> m_Container;
    QTextCharFormat m_CharFormat;
    bool m_Scrolling = false;
};
