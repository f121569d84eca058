#pragma once

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

// Finds the program's own top-level windows by the start of their title, with their child
// windows. The sound driver's control panel is one of our own dialogs, so this is all the host
// needs to find it.
class CQvWindowWizard {
public:
    struct _TWindow {
        QPointer<QWidget> hWnd;
        std::string text;      // the window title (a child's own text: its label, if it has one)
        std::string className; // the Qt class of the window
        std::vector<_TWindow> children;
    };

    // Every top-level window whose title begins with the prefix (case-sensitive), each with all of
    // its child windows; a child's text is cut to the prefix's length.
    std::vector<_TWindow> FindWindows(const std::string& prefix);

private:
    std::vector<_TWindow> m_Windows;
    std::vector<_TWindow> m_Children;
    std::string m_Prefix;
};
