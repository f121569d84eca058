/*
 * Installs the GUI handler for the program's message boxes, unless the platform has no visible
 * screen or ZAF_NONINTERACTIVE is set. Show builds a QMessageBox from the caption, text and the
 * icon and button bits of type, runs it through RunOnGuiThreadAndWait and returns the answer as
 * kId codes.
 */
#include "app/qvguimessagebox.h"

#include "foundation/qvmessagebox.h"
#include "foundation/qvmessages.h"

#include <QApplication>
#include <QMessageBox>

namespace {
int Show(const std::string& text, const std::string& caption, unsigned type) {
    int answer = kIdOk;
    // answer is captured by reference and read after the wait returns, so it holds the button that
    // was clicked.
    RunOnGuiThreadAndWait([&] {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(QString::fromStdString(text));
        // The upper four bits pick the icon and the lower four the buttons; an unknown value gets
        // no icon or only OK.
        switch (type & 0xF0) {
        case kMbIconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case kMbIconWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case kMbIconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
        }
        switch (type & 0xF) {
        case kMbOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            answer = box.exec() == QMessageBox::Ok ? kIdOk : kIdCancel;
            break;
        case kMbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            answer = box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            answer = kIdOk;
        }
    });
    return answer;
}
} // namespace

void CQvGuiMessageBox::Install() {
    const QString platform = QGuiApplication::platformName();
    // Returning without a handler leaves boxes on their non-dialog path.
    if (platform == "offscreen" || platform == "minimal" ||
        qEnvironmentVariableIsSet("ZAF_NONINTERACTIVE"))
        return;
    SetQvMessageBoxHandler(&Show);
}
