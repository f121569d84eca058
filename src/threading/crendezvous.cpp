#include "threading/crendezvous.h"

#include "foundation/qvmessagebox.h"
#include "foundation/qvtrace.h"
#include "threading/qvthreadmanager.h"

CRendezvous::CRendezvous()
    : m_Delivered(CQvEvent::AutoReset, &m_ReceiverWord),
      m_ReceiverStop(CQvEvent::ManualReset, &m_ReceiverWord),
      m_ReceiverReady(CQvEvent::AutoReset, &m_SenderWord),
      m_SenderStop(CQvEvent::ManualReset, &m_SenderWord) {}

void CRendezvous::Initialize(CQvThreadManager* manager) {
    m_Manager = manager;
    m_Delivered.Reset();
    m_ReceiverStop.Reset();
    m_ReceiverReady.Reset();
    m_SenderStop.Reset();
    m_State.store(Idle, std::memory_order_relaxed);
    m_Initialized.store(true, std::memory_order_release);
    if (manager) {
        manager->AddWakeEvent(&m_ReceiverStop);
        manager->AddWakeEvent(&m_SenderStop);
    }
}

void CRendezvous::CheckInitialized() {
    if (!m_Initialized.load(std::memory_order_acquire)) {
        QvMessageBox("Urk: CRendezvous not initialized!");
        QV_ASSERT(!"CRendezvous not initialized");
    }
}

int CRendezvous::Receive(CQvBuffer<int>* first, CQvBuffer<int>* second, int timeoutMs) {
    CheckInitialized();
    m_First.store(first, std::memory_order_relaxed);
    m_Second.store(second, std::memory_order_relaxed);
    // Publishes the destinations to the sender that claims them.
    m_State.store(Ready, std::memory_order_release);
    m_ReceiverReady.Set();
    const int woken = CQvEvent::WaitAny(m_Delivered, m_ReceiverStop, timeoutMs);
    if (woken == 0) {
        m_State.store(Idle, std::memory_order_relaxed);
        return 1;
    }
    int offered = Ready;
    if (!m_State.compare_exchange_strong(offered, Idle, std::memory_order_acq_rel)) {
        // A sender claimed the buffers before we gave up and is copying into them. The copy is
        // short and never blocks: wait for it, so that nothing writes into the buffers after we
        // have returned, and take the delivery.
        m_Delivered.Wait(-1);
        m_State.store(Idle, std::memory_order_relaxed);
        return 1;
    }
    // Nobody claimed the offer: take the ready signal back, or the next sender would pair with an
    // offer that no longer stands and the next receiver with a delivery it never got.
    m_ReceiverReady.Reset();
    m_First.store(nullptr, std::memory_order_relaxed);
    m_Second.store(nullptr, std::memory_order_relaxed);
    if (woken == 1)
        return 0;
    QV_TRACE("Receive: Wait Timeout\n");
    return 0;
}

int CRendezvous::Send(const CQvBuffer<int>* first, const CQvBuffer<int>* second) {
    CheckInitialized();
    for (;;) {
        switch (CQvEvent::WaitAny(m_ReceiverReady, m_SenderStop, -1)) {
        case 0: {
            int offered = Ready;
            if (!m_State.compare_exchange_strong(offered, Delivering, std::memory_order_acq_rel))
                continue; // the receiver took its offer back; wait for the next one
            CQvBuffer<int>* firstDestination = m_First.load(std::memory_order_relaxed);
            CQvBuffer<int>* secondDestination = m_Second.load(std::memory_order_relaxed);
            if (firstDestination && first)
                firstDestination->CopyFrom(*first);
            if (secondDestination && second)
                secondDestination->CopyFrom(*second);
            m_State.store(Delivered, std::memory_order_release);
            m_Delivered.Set();
            return 1;
        }
        case 1:
            // The destinations belong to the receiver, which may be offering new ones right now:
            // they are left alone.
            return 0;
        default:
            return -1;
        }
    }
}
