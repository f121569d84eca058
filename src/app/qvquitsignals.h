#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP close the program the way the user's Close does (threads stopped,
// the wave log finished, settings saved) instead of killing it mid-write. The handler only writes
// a byte to a pipe; the close runs on the GUI thread when the event loop reads it.
class CQvQuitSignals : public QObject {
public:
    explicit CQvQuitSignals(std::function<void()> close);
    ~CQvQuitSignals() override;
    CQvQuitSignals(const CQvQuitSignals&) = delete;
    CQvQuitSignals& operator=(const CQvQuitSignals&) = delete;

private:
    static void OnSignal(int signal);

    std::function<void()> m_Close;
    std::unique_ptr<QSocketNotifier> m_Notifier;
};
