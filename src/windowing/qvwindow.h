#pragma once

#include "windowing/cwnd.h"
#include "windowing/qvwindowutilsex.h"

#include <QPointer>

#include <string>

class QCloseEvent;
class QMoveEvent;
class QPaintEvent;
class QResizeEvent;

// The notification a plain window posts to its parent after it moved (no parameters).
constexpr unsigned kMsgWindowMoved = 0x0003;

// A plain window that remembers its place: a pop-up tool window with caption and close button
// (";Popup;", resizable with ";SizeBox;") or a bordered child inside its parent (";Embedded;").
// It carries one client window, which it keeps filling its client area. Closing it hides it and
// stores that; it is never destroyed by the user. The name is its settings name and its title.
//
// A pop-up has no Qt parent: it stays above the parent window as its transient child, and its
// owner deletes it. An embedded window is a Qt child of its parent.
class CQvWindow : public CWnd, public CQvWindowUtilsEx {
public:
    CQvWindow(int x, int y, int width, int height, const std::string& name, CWinApp* app,
              CWnd* parent, QWidget* client, const std::string& flags);
    ~CQvWindow() override;

    CWnd* GetParentWindow() const { return m_Parent; }
    QWidget* GetClientWindow() const { return m_Client; }
    // The area inside the border, in this window's coordinates.
    QRect ClientRect() const;
    void SetClientWindow(QWidget* client);
    // After the user moved the window: pulls it back onto the first screen when it left it.
    // True when it had to be moved.
    bool KeepDraggedWindowOnFirstMonitor();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FitClient();

    QPointer<CWnd> m_Parent;
    QPointer<QWidget> m_Client;
    bool m_Embedded = false;
};
