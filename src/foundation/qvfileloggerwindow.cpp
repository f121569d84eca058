/*
 * Passes each text to the log file and drops the colour.
 */
#include "foundation/qvfileloggerwindow.h"

CQvFileLoggerWindow::CQvFileLoggerWindow(const TQvLoggerParams& params) : m_File(params.folder, params.filePrefix) {}

CQvFileLoggerWindow::~CQvFileLoggerWindow() {
    // Detaches before m_File closes, so no writer reaches a closing file.
    Detach();
}

void CQvFileLoggerWindow::AppendText(EQvTextColour, const std::string& text) {
    m_File.Write(text);
}
