#include "components/qvstaticupdatequeue.h"

#include "components/qvqtstatic.h"
#include "foundation/qvmessages.h"

void CQvStaticUpdateQueue::Request() {
    if (!m_Queued.exchange(true, std::memory_order_acq_rel))
        RunOnGuiThread(m_Context, [this] { ApplyChanged(); });
}

void CQvStaticUpdateQueue::ApplyChanged() {
    // Cleared first: a change made during the pass queues another one.
    m_Queued.store(false, std::memory_order_release);
    for (CQvQtStatic* line : m_Lines)
        line->ApplyIfChanged();
}
