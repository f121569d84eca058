#include "foundation/qvmessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <unordered_set>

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
    QMetaObject::invokeMethod(
        app, [&function] { function(); }, Qt::BlockingQueuedConnection);
}

void RunOnGuiThread(std::function<void()> function) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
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
