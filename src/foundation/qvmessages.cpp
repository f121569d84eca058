#include "foundation/qvmessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {
// Targets alive now: a posted message whose target went away meanwhile is dropped.
std::mutex g_TargetsLock;
std::unordered_set<const CQvMessageTarget*>& Targets() {
    static std::unordered_set<const CQvMessageTarget*> targets;
    return targets;
}
bool IsAlive(const CQvMessageTarget* target) {
    std::lock_guard<std::mutex> guard(g_TargetsLock);
    return Targets().count(target) != 0;
}

// Qt's event queue orders a posted call after everything its sender did before posting, but
// through locks inside Qt that the thread sanitizer cannot see. The call is therefore handed over
// in an event of our own, and the hand-over is stated to the sanitizer where it builds one.
void HandOverRelease([[maybe_unused]] void* address) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(address);
#endif
}
void HandOverAcquire([[maybe_unused]] void* address) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(address);
#endif
}

// A caller waiting for its call to have run on the GUI thread.
struct TWaiter {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    void Finish() {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_all();
    }
};

class CGuiCallEvent : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    CGuiCallEvent(std::function<void()> call, TWaiter* waiter, QObject* context)
        : QEvent(EventType()), m_Call(std::move(call)), m_pWaiter(waiter), m_Context(context),
          m_HasContext(context != nullptr) {}
    // An event dropped undelivered (the application is going) must not leave its caller waiting.
    ~CGuiCallEvent() override {
        if (m_pWaiter)
            m_pWaiter->Finish();
    }
    void Run() {
        if (m_Call && (!m_HasContext || m_Context))
            m_Call();
        if (m_pWaiter) {
            m_pWaiter->Finish();
            m_pWaiter = nullptr;
        }
    }

private:
    std::function<void()> m_Call;
    TWaiter* m_pWaiter;
    QPointer<QObject> m_Context;
    bool m_HasContext;
};

class CGuiCallReceiver : public QObject {
public:
    bool event(QEvent* event) override {
        // Before the event is read at all: it was made on the posting thread. (For events of
        // other kinds nothing was released here, and this orders nothing.)
        HandOverAcquire(event);
        if (event->type() != CGuiCallEvent::EventType())
            return QObject::event(event);
        static_cast<CGuiCallEvent*>(event)->Run();
        return true;
    }
};

// One receiver in the GUI thread of the application running now.
QObject* Receiver(QCoreApplication* app) {
    static std::mutex lock;
    static QCoreApplication* owner = nullptr;
    static CGuiCallReceiver* receiver = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!receiver || owner != app) {
        // A receiver of an application that has gone stays behind: events may still name it.
        receiver = new CGuiCallReceiver;
        receiver->moveToThread(app->thread());
        owner = app;
    }
    return receiver;
}

void Post(QCoreApplication* app, std::function<void()> call, TWaiter* waiter,
          QObject* context = nullptr) {
    auto* event = new CGuiCallEvent(std::move(call), waiter, context);
    HandOverRelease(event);
    QCoreApplication::postEvent(Receiver(app), event);
}
} // namespace

CQvMessageTarget::CQvMessageTarget() {
    std::lock_guard<std::mutex> guard(g_TargetsLock);
    Targets().insert(this);
}

CQvMessageTarget::~CQvMessageTarget() {
    std::lock_guard<std::mutex> guard(g_TargetsLock);
    Targets().erase(this);
}

bool IsGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnGuiThreadAndWait(const std::function<void()>& function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsGuiThread()) {
        function();
        return;
    }
    TWaiter waiter;
    Post(app, function, &waiter);
    std::unique_lock<std::mutex> guard(waiter.lock);
    waiter.done.wait(guard, [&] { return waiter.finished; });
}

void RunOnGuiThread(std::function<void()> function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    Post(app, std::move(function), nullptr);
}

void RunOnGuiThread(QObject* context, std::function<void()> function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!context)
        return;
    if (!app) {
        function();
        return;
    }
    Post(app, std::move(function), nullptr, context);
}

LRESULT SendMessage(CQvMessageTarget* target, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (!target)
        return 0;
    LRESULT result = 0;
    RunOnGuiThreadAndWait([&] { result = target->WindowProc(message, wParam, lParam); });
    return result;
}

bool PostMessage(CQvMessageTarget* target, unsigned message, WPARAM wParam, LPARAM lParam) {
    if (!target)
        return false;
    RunOnGuiThread([=] {
        if (IsAlive(target))
            target->WindowProc(message, wParam, lParam);
    });
    return true;
}
