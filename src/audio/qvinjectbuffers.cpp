/*
 * Keeps the one live store of recordings reachable through a static pointer, derives the recording
 * length from the sample rate, and builds and hands out the buffers. The constructors publish the
 * instance, and the destructor withdraws it only while it is still the published one.
 * SetSampleRate must run before CreateBuffers, which asserts a positive maximum length.
 */
#include "audio/qvinjectbuffers.h"

#include "foundation/qvtrace.h"

#include <climits>

std::atomic<CQvInjectBuffers*> CQvInjectBuffers::s_pCurrent{nullptr};

CQvInjectBuffers::CQvInjectBuffers() {
    s_pCurrent.store(this, std::memory_order_release);
}

CQvInjectBuffers::CQvInjectBuffers(int sampleRate) : CQvInjectBuffers() {
    SetSampleRate(sampleRate);
}

CQvInjectBuffers::~CQvInjectBuffers() {
    m_Store.clear();
    CQvInjectBuffers* self = this;
    // Compare-exchange rather than a plain store: if a newer instance has already published
    // itself, this destructor leaves that pointer in place.
    s_pCurrent.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CQvInjectBuffers::SetSampleRate(int rate) {
    m_SampleRate.store(rate, std::memory_order_relaxed);
    // Ten seconds of a rate that no int can hold would overflow; such a rate is no rate.
    const long long samples = static_cast<long long>(kRecordingSeconds) * rate;
    QV_ASSERT(samples <= INT_MAX);
    // -1 marks a rate too large to size; for example, 48000 gives 480000 samples.
    m_MaxSamples.store(samples > INT_MAX ? -1 : static_cast<int>(samples),
                       std::memory_order_relaxed);
}

int CQvInjectBuffers::CreateBuffers(int count) {
    QV_ASSERT(count >= 0);
    QV_ASSERT(GetMaxSamples() > 0);
    if (count < 0)
        count = 0;
    m_Store.resize(static_cast<std::size_t>(count));
    CQvWaveFormat header;
    header.SetFormat(1, 32, GetStoreSampleRate() > 0 ? GetStoreSampleRate() : 0);
    for (CQvBuffer<int>& recording : m_Store) {
        recording.Allocate(GetMaxSamples(), header);
        recording.m_BlockCount = 0;
        recording.Clear();
    }
    return count;
}

CQvBuffer<int>& CQvInjectBuffers::GetRecording(int index) {
    if (index >= 0 && index < GetRecordingCount())
        return m_Store[static_cast<std::size_t>(index)];
    QV_ASSERT(index >= 0 && index < GetRecordingCount());
    // A fresh empty buffer each time: whatever a faulty caller wrote to it is gone.
    m_Spare.Allocate(0);
    m_Spare.m_StartMark = 0;
    m_Spare.m_EndMark = 0;
    return m_Spare;
}

const CQvBuffer<int>& CQvInjectBuffers::GetRecording(int index) const {
    // The const overload shares the range check and the spare by casting away const, so even a
    // const call with a bad index resets m_Spare.
    return const_cast<CQvInjectBuffers*>(this)->GetRecording(index);
}
