#pragma once

#include <functional>
#include <string>

// Message boxes, from any thread. The GUI installs a handler that shows the box on the GUI thread
// and waits for the answer; without one (tests, tools, offscreen runs) the text goes to the info
// window and standard error and the answer is OK, so no run ever blocks on a dialog.

constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

using QvMessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

void SetQvMessageBoxHandler(QvMessageBoxHandler handler);
int QvMessageBox(const std::string& text, const std::string& caption = "ZAF",
                 unsigned type = kMbOk);
