#pragma once

#include "audiodata/qvbuffer.h"
#include "threading/qvevent.h"

#include <atomic>

class CQvThreadManager;

// Hands a pair of sample buffers from one thread to another and blocks both until the hand-over
// has happened. Bound to a thread manager, whose stopping releases a thread waiting here; from then
// on every Send and Receive returns 0 at once until Initialize is called again.
// Exactly one sending and one receiving thread use it.
//
// A state word pairs each Send with exactly one waiting Receive: the receiver offers its buffers
// (ready), a sender claims them (delivering) and hands them back (delivered). A receiver that
// gives up takes its offer back; if a sender has claimed it already, the receiver waits for the
// copy to finish, so nothing is ever written into its buffers after Receive has returned.
class CRendezvous {
public:
    CRendezvous();
    CRendezvous(const CRendezvous&) = delete;
    CRendezvous& operator=(const CRendezvous&) = delete;

    void Initialize(CQvThreadManager* manager);
    // 1: delivered into the destinations (either may be null); 0: stopped or timed out, and then
    // nothing was or will be written into them.
    int Receive(CQvBuffer<int>* first, CQvBuffer<int>* second, int timeoutMs);
    // 1: delivered; 0: stopped.
    int Send(const CQvBuffer<int>* first, const CQvBuffer<int>* second);

private:
    enum EState : int { Idle, Ready, Delivering, Delivered };

    void CheckInitialized();

    CQvWakeWord m_ReceiverWord;
    CQvWakeWord m_SenderWord;
    CQvEvent m_Delivered; // receiver's pair
    CQvEvent m_ReceiverStop;
    CQvEvent m_ReceiverReady; // sender's pair
    CQvEvent m_SenderStop;
    std::atomic<CQvBuffer<int>*> m_First{nullptr};
    std::atomic<CQvBuffer<int>*> m_Second{nullptr};
    std::atomic<int> m_State{Idle};
    CQvThreadManager* m_Manager = nullptr;
    std::atomic<bool> m_Initialized{false};
};
