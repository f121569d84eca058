#pragma once

#include <QApplication>

// The application object that windows are handed at creation. Windows never need more of it than
// that it exists; they accept null.
class CWinApp : public QApplication {
public:
    CWinApp(int& argc, char** argv) : QApplication(argc, argv) {}
};
