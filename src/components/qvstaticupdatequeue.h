#pragma once

#include <QObject>

#include <atomic>
#include <vector>

class CQvQtStatic;

// Brings the changes that worker threads make to a panel's static lines onto the GUI thread in
// one queued pass per burst, however many lines changed: a list of ten thousand trial lines
// scrolled from the presentation thread costs one queued call, not one per line.
class CQvStaticUpdateQueue {
public:
    // context: the panel; a pass still queued when it goes is dropped with it.
    explicit CQvStaticUpdateQueue(QObject* context) : m_Context(context) {}
    CQvStaticUpdateQueue(const CQvStaticUpdateQueue&) = delete;
    CQvStaticUpdateQueue& operator=(const CQvStaticUpdateQueue&) = delete;

    // GUI thread: a line made on the panel.
    void Add(CQvQtStatic* line) { m_Lines.push_back(line); }
    // Any thread: a line has changed; a pass is queued unless one is waiting already.
    void Request();

private:
    void ApplyChanged();

    QObject* m_Context;
    std::vector<CQvQtStatic*> m_Lines; // GUI thread only
    std::atomic<bool> m_Queued{false};
};
