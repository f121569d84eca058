// Capture, exchange and playback: the state machine that runs once per buffer on the driver's
// thread, and the tone stage after it.

#include "audio/qvzafasio.h"

#include "audiodata/qvrounding.h"

#include <cstring>

void CQvZafAsio::RunExchange(CQvBuffer<int>& a, CQvBuffer<int>& b) {
    RunCapture(a);
    RunExchangeStates(a, b);
    RunTones(b);
}

void CQvZafAsio::RunCapture(const CQvBuffer<int>& a) {
    const int n = a.GetSize();
    const bool recording = m_bRecording.load(std::memory_order_acquire);
    if (m_CaptureState.load(std::memory_order_relaxed) == 0) {
        if (!recording) {
            m_CaptureRefused = false;
            return;
        }
        // A record control held on an index outside the store, or at a buffer size that is no
        // whole number of blocks, is reported once, not per buffer.
        if (m_CaptureRefused)
            return;
        const int index = m_CurrentIndex.load(std::memory_order_acquire);
        if (n != kBlockSize) {
            Report(TQvExchangeEvent::RequestIgnored, index);
            m_CaptureRefused = true;
            return;
        }
        m_pCapture = RecordingAt(index);
        if (!m_pCapture) {
            m_CaptureRefused = true;
            return;
        }
        m_pCapture->m_BlockCount = 0;
        m_pCapture->Clear();
        // The recording states the rate it is captured at, whatever the store was made for.
        int rate = 0;
        GetSampleRateAndBufferSize(&rate, nullptr);
        if (rate > 0)
            m_pCapture->SetSamplesPerSecond(rate);
        m_CaptureIndex = index;
        m_WritePosition = 0;
        m_CaptureState.store(1, std::memory_order_release);
        Report(TQvExchangeEvent::CaptureStart, index);
    }
    CQvBuffer<int>& capture = *m_pCapture;
    // The buffer that sees the release is still appended: a capture ends one block late.
    if (n == kBlockSize && (capture.m_BlockCount - 1) * n <= GetMaxSamples() &&
        m_WritePosition < capture.GetSize() - n) {
        std::memcpy(capture.GetData() + m_WritePosition, a.GetData(),
                    static_cast<std::size_t>(n) * sizeof(int));
        m_WritePosition += n;
        capture.m_BlockCount += 1;
    }
    if (!recording) {
        // The capture is handed over where it lies; the display copies what it needs off this
        // thread (a copy of the whole store here would take longer than a buffer at high rates).
        m_LastCaptureIndex.store(m_CaptureIndex, std::memory_order_release);
        m_CaptureState.store(0, std::memory_order_release);
        Report(TQvExchangeEvent::CaptureEnd, -1, capture.m_BlockCount);
        // Last: a thread woken here finds the recording whole, its last block included.
        m_hRecordingDoneEvent.Set();
    }
}

void CQvZafAsio::RunExchangeStates(CQvBuffer<int>& a, CQvBuffer<int>& b) {
    const int n = a.GetSize();
    if (n != kBlockSize) {
        // No whole blocks: the recordings cannot be played in step, so requests are used up
        // (and reported) rather than left to fire later at another size.
        const bool exchange = m_bExchangeTrigger.exchange(false, std::memory_order_acq_rel);
        const bool playback = m_bPlaybackTrigger.exchange(false, std::memory_order_acq_rel);
        m_TriggerPending = false;
        if (exchange || playback)
            Report(TQvExchangeEvent::RequestIgnored,
                   m_CurrentIndex.load(std::memory_order_acquire));
        return;
    }
    bool rerun = true;
    while (rerun) {
        rerun = false;
        // A recording shorter than its block count says must never be read past its end.
        if (m_ExchangeState.load(std::memory_order_relaxed) != 0 &&
            (!m_pPlaying || m_ReadPosition + n > m_pPlaying->GetSize())) {
            m_ExchangeState.store(0, std::memory_order_release);
            Report(TQvExchangeEvent::ExchangeEnd, m_PlayingIndex);
        }
        switch (m_ExchangeState.load(std::memory_order_relaxed)) {
        case 0: {
            const bool exchange = m_bExchangeTrigger.exchange(false, std::memory_order_acq_rel);
            const bool playback =
                !exchange && m_bPlaybackTrigger.exchange(false, std::memory_order_acq_rel);
            if (!exchange && !playback)
                break;
            if (exchange)
                m_pCrossfade->Start(0);
            // A trigger plays the index it fired with; a request from outside names its own.
            m_PlayingIndex = exchange && m_TriggerPending
                                 ? m_TriggerIndex
                                 : m_CurrentIndex.load(std::memory_order_acquire);
            if (exchange)
                m_TriggerPending = false;
            m_pPlaying = RecordingAt(m_PlayingIndex);
            m_PlayingBlockCount = m_pPlaying ? m_pPlaying->m_BlockCount : 0;
            m_BlocksLeft = m_PlayingBlockCount;
            m_ReadPosition = 0;
            if (m_BlocksLeft != 0) {
                m_ExchangeState.store(exchange ? 1 : 4, std::memory_order_release);
                Report(exchange ? TQvExchangeEvent::ExchangeStart : TQvExchangeEvent::PlaybackStart,
                       m_PlayingIndex, m_PlayingBlockCount);
                rerun = true;
            }
            break;
        }
        case 1: {
            int* recording = m_pPlaying->GetData() + m_ReadPosition;
            const int remaining = m_pCrossfade->Mix(recording, a.GetData(), a.GetData());
            if (remaining >= 0) {
                m_ReadPosition += n;
                if (--m_BlocksLeft == 0) {
                    m_ExchangeState.store(0, std::memory_order_release);
                    ReportEndAfterBlock(TQvExchangeEvent::ExchangeEnd, n);
                }
            } else {
                m_ExchangeState.store(2, std::memory_order_release);
                rerun = true;
            }
            break;
        }
        case 2:
            if (static_cast<long long>(m_BlocksLeft) * n > m_FadeLength) {
                std::memcpy(a.GetData(), m_pPlaying->GetData() + m_ReadPosition,
                            static_cast<std::size_t>(n) * sizeof(int));
                m_ReadPosition += n;
                if (--m_BlocksLeft == 0) {
                    m_ExchangeState.store(0, std::memory_order_release);
                    ReportEndAfterBlock(TQvExchangeEvent::ExchangeEnd, n);
                }
            } else {
                m_pCrossfade->Start(m_FadeLength);
                m_ExchangeState.store(3, std::memory_order_release);
                Report(TQvExchangeEvent::FadeStart, m_PlayingIndex);
                rerun = true;
            }
            break;
        case 3:
            // A moves from the recording back to the live microphone.
            m_pCrossfade->Mix(a.GetData(), m_pPlaying->GetData() + m_ReadPosition, a.GetData());
            m_ReadPosition += n;
            if (--m_BlocksLeft == 0) {
                m_ExchangeState.store(0, std::memory_order_release);
                ReportEndAfterBlock(TQvExchangeEvent::ExchangeEnd, n);
            }
            break;
        case 4:
            std::memcpy(b.GetData(), m_pPlaying->GetData() + m_ReadPosition,
                        static_cast<std::size_t>(n) * sizeof(int));
            ToneBlock(b, kMarkerFactor);
            m_ReadPosition += n;
            --m_BlocksLeft;
            if (m_PlayingBlockCount - m_BlocksLeft > 20)
                m_ExchangeState.store(5, std::memory_order_release);
            if (m_BlocksLeft == 0) {
                m_ExchangeState.store(0, std::memory_order_release);
                ReportEndAfterBlock(TQvExchangeEvent::PlaybackEnd, n);
            }
            break;
        case 5:
            std::memcpy(b.GetData(), m_pPlaying->GetData() + m_ReadPosition,
                        static_cast<std::size_t>(n) * sizeof(int));
            m_ReadPosition += n;
            --m_BlocksLeft;
            if (m_BlocksLeft < 20)
                ToneBlock(b, kMarkerFactor);
            if (m_BlocksLeft == 0) {
                m_ExchangeState.store(0, std::memory_order_release);
                ReportEndAfterBlock(TQvExchangeEvent::PlaybackEnd, n);
            }
            break;
        default:
            m_ExchangeState.store(0, std::memory_order_release);
            break;
        }
    }
}

void CQvZafAsio::ReportEndAfterBlock(TQvExchangeEvent::EKind kind, int n) {
    // The block being made is the last one of the recording: the live sound is back from the
    // next sample on, and that is where the event stands.
    Report(kind, m_PlayingIndex, 0.0, m_SampleClock.load(std::memory_order_relaxed) + n);
}

void CQvZafAsio::ToneBlock(CQvBuffer<int>& b, double factor) {
    int* data = b.GetData();
    const int n = b.GetSize();
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        m_ToneGenerator.Next(v);
        data[i] = QvRoundToInt(v * factor);
    }
}

void CQvZafAsio::RunTones(CQvBuffer<int>& b) {
    // A frequency that PlayTone asked for takes effect before this buffer's tone.
    const double pending = m_PendingToneFrequency.exchange(0.0, std::memory_order_acq_rel);
    if (pending > 0.0)
        m_ToneGenerator.SetFrequency(pending);
    const auto toneBlock = [&] {
        int left = 0;
        if (TakeCounterBlock(m_ToneCounter, left)) {
            ToneBlock(b, kToneFactor);
            EndCounterBlock(m_ToneCounter, left);
        }
    };
    const auto burst = [&](std::atomic<bool>& request, double frequency) {
        if (!request.exchange(false, std::memory_order_acq_rel))
            return;
        m_ToneCounter.store(200, std::memory_order_release);
        m_ToneGenerator.SetFrequency(frequency);
        toneBlock();
    };
    burst(m_bTone200Request, 200.0);
    burst(m_bTone800Request, 800.0);
    if (m_pToneFlag) {
        m_pToneFlag->store(false, std::memory_order_release);
        toneBlock();
    }
}
