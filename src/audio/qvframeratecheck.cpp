#include "audio/qvframeratecheck.h"

#include <cmath>

void CQvFrameRateCheck::Arm(double claimedRate, long long frames) {
    m_Armed = claimedRate > 0.0;
    m_ClaimedRate = claimedRate;
    m_ArmedFrames = frames;
    m_StartNs = -1;
    m_StartFrames = 0;
}

std::optional<CQvFrameRateCheck::TResult> CQvFrameRateCheck::Poll(long long nowNs, long long frames,
                                                                  long long lostFrames) {
    if (!m_Armed)
        return std::nullopt;
    // The measurement starts with the first frames, not with the start: a stream takes its time
    // to deliver its first buffer, and that time is no lack of frames.
    if (m_StartNs < 0) {
        if (frames != m_ArmedFrames) {
            m_StartNs = nowNs;
            m_StartFrames = frames;
            m_StartLost = lostFrames;
        }
        return std::nullopt;
    }
    const double seconds = static_cast<double>(nowNs - m_StartNs) / 1e9;
    if (seconds < kSeconds)
        return std::nullopt;
    m_Armed = false;
    TResult result;
    result.claimedRate = m_ClaimedRate;
    result.seconds = seconds;
    result.measuredRate = static_cast<double>(frames - m_StartFrames) / seconds;
    result.lostRate = static_cast<double>(lostFrames - m_StartLost) / seconds;
    const auto off = [&](double rate) {
        return std::fabs(rate - m_ClaimedRate) > kTolerance * m_ClaimedRate;
    };
    result.mismatch = off(result.measuredRate) && (result.measuredRate > m_ClaimedRate ||
                                                   off(result.measuredRate + result.lostRate));
    return result;
}
