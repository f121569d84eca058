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
    m_First.store(first, std::memory_order_release);
    m_Second.store(second, std::memory_order_release);
    m_ReceiverReady.Set();
    switch (CQvEvent::WaitAny(m_Delivered, m_ReceiverStop, timeoutMs)) {
    case 0:
        return 1;
    case 1:
        m_First.store(nullptr, std::memory_order_release);
        m_Second.store(nullptr, std::memory_order_release);
        return 0;
    default:
        // Forget the destinations: a sender that comes late must not write into buffers the
        // receiver may since have freed.
        m_First.store(nullptr, std::memory_order_release);
        m_Second.store(nullptr, std::memory_order_release);
        QV_TRACE("Receive: Wait Timeout\n");
        return 0;
    }
}

int CRendezvous::Send(const CQvBuffer<int>* first, const CQvBuffer<int>* second) {
    CheckInitialized();
    switch (CQvEvent::WaitAny(m_ReceiverReady, m_SenderStop, -1)) {
    case 0: {
        CQvBuffer<int>* firstDestination = m_First.load(std::memory_order_acquire);
        CQvBuffer<int>* secondDestination = m_Second.load(std::memory_order_acquire);
        if (firstDestination && first)
            firstDestination->CopyFrom(*first);
        if (secondDestination && second)
            secondDestination->CopyFrom(*second);
        m_Delivered.Set();
        return 1;
    }
    case 1:
        m_First.store(nullptr, std::memory_order_release);
        m_Second.store(nullptr, std::memory_order_release);
        return 0;
    default:
        return -1;
    }
}
