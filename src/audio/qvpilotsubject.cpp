/*
 * Adds each trial's prepared response into microphone blocks on the driver's thread. OnOnset arms
 * one trial at its onset plus latency, with a negative latency counted as zero. Mix is called once
 * per block: it adds the part of the response that overlaps the block with saturation, reports the
 * block where the response begins only once, and disarms after the last sample.
 */
#include "audio/qvpilotsubject.h"

#include <algorithm>
#include <limits>

CQvPilotSubject::CQvPilotSubject(std::vector<TResponse> responses)
    : m_Responses(std::move(responses)) {}

void CQvPilotSubject::OnOnset(int trial, long long onset) {
    if (trial < 0 || trial >= GetTrialCount() || GetResponse(trial).samples.empty()) {
        m_Trial = -1;
        return;
    }
    // A new onset ends a response still speaking: the subject names the new stimulus.
    m_Trial = trial;
    m_Start = onset + std::max(0LL, GetResponse(trial).latency);
    m_Started = false;
}

int CQvPilotSubject::Mix(int* a, int n, long long blockStart, long long& started) {
    if (m_Trial < 0)
        return -1;
    const std::vector<int>& voice = GetResponse(m_Trial).samples;
    const long long length = static_cast<long long>(voice.size());
    const long long from = std::max(blockStart, m_Start);
    // The overlap of this block and the response; for example, block 1000..1063 with start 1030
    // and length 10 gives from 1030 and to 1040.
    const long long to = std::min(blockStart + n, m_Start + length);
    int result = -1;
    if (!m_Started && m_Start < blockStart + n) {
        m_Started = true;
        started = m_Start;
        result = m_Trial;
    }
    for (long long s = from; s < to; ++s) {
        int& sample = a[s - blockStart];
        const long long sum =
            static_cast<long long>(sample) + voice[static_cast<std::size_t>(s - m_Start)];
        sample = static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
    }
    if (blockStart + n >= m_Start + length)
        m_Trial = -1;
    return result;
}
