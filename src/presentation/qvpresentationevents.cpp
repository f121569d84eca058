/*
 * Every method takes m_Lock, so adding, copying and clearing never overlap. Snapshot returns a
 * copy that stays fixed while further events are added.
 */
#include "presentation/qvpresentationevents.h"

void CQvPresentationEvents::Add(const TQvPresentationEvent& event) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Events.push_back(event);
}

std::vector<TQvPresentationEvent> CQvPresentationEvents::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Events;
}

void CQvPresentationEvents::Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Events.clear();
}
