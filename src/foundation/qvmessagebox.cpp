/*
 * Sends a message box to the installed handler. With no handler, it reports the text and answers
 * at once.
 */
#include "foundation/qvmessagebox.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_Lock;
QvMessageBoxHandler g_Handler;
} // namespace

void SetQvMessageBoxHandler(QvMessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(g_Lock);
    g_Handler = std::move(handler);
}

int QvMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    QvMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        // The handler is copied under the lock and called outside it, so a handler that waits on
        // the GUI holds no lock.
        handler = g_Handler;
    }
    TraceDebug("MessageBox '%s': %s\n", caption.c_str(), text.c_str());
    if (handler)
        return handler(text, caption, type);
    IWR("%s\n", text.c_str());
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // The low four bits select the buttons. A yes/no box answers Yes and every other kind answers
    // OK, so kMbOkCancel also gets OK.
    if ((type & 0xF) == kMbYesNo)
        return kIdYes;
    return kIdOk;
}
