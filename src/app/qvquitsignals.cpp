/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call of the given close function on the GUI thread. The
 * handler writes the signal number as one byte into one end of a socket pair, and a
 * QSocketNotifier on the other end reads it when the event loop runs.
 */
#include "app/qvquitsignals.h"

#include "foundation/qvtrace.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_Pipe[2] = {-1, -1};
}

CQvQuitSignals::CQvQuitSignals(std::function<void()> close) : m_Close(std::move(close)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_Pipe) != 0) {
        QV_ASSERT(!"no socket pair for the quit signals");
        return;
    }
    m_Notifier = std::make_unique<QSocketNotifier>(g_Pipe[1], QSocketNotifier::Read);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The byte is the signal number as OnSignal wrote it.
        if (::read(g_Pipe[1], &byte, 1) == 1) {
            TraceDebug("Quit signal %d: closing the program\n", byte);
            if (m_Close)
                m_Close();
        }
    });
    struct sigaction action = {};
    action.sa_handler = &CQvQuitSignals::OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

CQvQuitSignals::~CQvQuitSignals() {
    // Default handling comes back first, so no handler writes into the pair while it is being
    // closed.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    m_Notifier.reset();
    for (int& fd : g_Pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

void CQvQuitSignals::OnSignal(int signal) {
    // Only async-signal-safe work here: one byte into the pipe.
    const char byte = static_cast<char>(signal);
    if (g_Pipe[0] >= 0)
        (void)!::write(g_Pipe[0], &byte, 1);
}
