#pragma once

#include "foundation/qvmessages.h"

#include <QWidget>

// A window of the program: a Qt widget that also receives the program's window messages.
// Windows that have nothing to answer keep the default, which ignores every message.
class CWnd : public QWidget, public CQvMessageTarget {
public:
    explicit CWnd(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QWidget(parent, flags) {}
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
};
