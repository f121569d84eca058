#include "audio/qvzafasio.h"

#include "audio/qvrecordingtrimmer.h"
#include "audiodata/qvrounding.h"
#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {
// Where the sample clock stood when the last audio object went, so a new one goes on from there.
std::atomic<long long> g_SampleClockCarry{0};
} // namespace

CQvZafAsio::CQvZafAsio(CWnd* parent, int sampleRate)
    : CQvBasicAsio(parent, sampleRate, 0, false), CQvInjectBuffers(sampleRate),
      m_ToneGenerator(2, 44100, 16, 440.0, 0.0, 1.0),
      m_BeepGenerator(2, 44100, 16, 220.0, 0.0, 1.0), m_LowPass(1, 0.0, 0.0),
      m_EnvelopeSmoother(1, 0.99, 0.0), m_LevelSmoother(1, 0.0, 0.0) {
    const int maxSamples = GetMaxSamples();
    m_pLastRecording = std::make_unique<CQvBuffer<int>>(maxSamples);
    m_pLastRecording->m_BlockCount = 0;
    m_pLastRecording->Clear();
    m_pNormalized = std::make_unique<CQvBuffer<int>>(maxSamples);
    m_pEnvelope = std::make_unique<CQvBuffer<int>>(maxSamples);
    m_pCrossfade = std::make_unique<CQvCrossfade>(kBlockSize);
    m_WaveFrames.resize(kBlockSize);
    m_BlockA.Clear();
    m_BlockB.Clear();
    m_SampleClock.store(g_SampleClockCarry.load(std::memory_order_acquire),
                        std::memory_order_release);
}

CQvZafAsio::~CQvZafAsio() {
    // This object's members go before the host's destructor runs: stop the supervisor (which may
    // reload the driver and report a new buffer size), stop the stream, and unhook both callbacks
    // before anything the processing uses is destroyed.
    m_ThreadManager.StopMyThreads();
    MyStopAsioLoop();
    SetProcessCallback(nullptr, nullptr);
    SetBufferSizeCallback(nullptr, nullptr);
    if (m_WaveLog.IsOpen())
        m_WaveLog.Close();
    g_SampleClockCarry.store(m_SampleClock.load(std::memory_order_acquire),
                             std::memory_order_release);
}

void CQvZafAsio::Init() {
    SetBufferSizeCallback(&CQvZafAsio::BufferSizeThunk, this);
    SetProcessCallback(&CQvZafAsio::ProcessThunk, this);
    Start();
}

void CQvZafAsio::ProcessThunk(void* context, CQvBuffer<int>* a, CQvBuffer<int>* b) {
    static_cast<CQvZafAsio*>(context)->ProcessBuffers(a, b);
}

void CQvZafAsio::BufferSizeThunk(void* context, int size) {
    static_cast<CQvZafAsio*>(context)->OnBufferSizeChanged(size);
}

void CQvZafAsio::OnBufferSizeChanged(int size) {
    // The stream is stopped while the driver is reloaded (and reloads are serialised), so the
    // callback's memory may change here. The crossfade works on blocks, whatever the size.
    m_pCrossfade = std::make_unique<CQvCrossfade>(kBlockSize);
    m_WaveFrames.assign(static_cast<std::size_t>(std::max(size, kBlockSize)), TQvStereoFrame{0, 0});
    const bool usable = size > 0 && size % kBlockSize == 0;
    if (!usable && size > 0)
        IWR("Error: capture and exchange are off: the buffer size %d is not a multiple of %d\n",
            size, kBlockSize);
    m_BlocksUsable.store(usable, std::memory_order_release);
    int rate = 0;
    GetSampleRateAndBufferSize(&rate, nullptr);
    const int before = m_LastRate;
    m_LastRate = rate;
    if (m_pBufferSizeListener)
        m_pBufferSizeListener(size);
    // After the size listener: the listener starts no stream before the rate's followers have
    // run, as the stream is started by the display's rebuild, later on the GUI thread.
    if (before > 0 && rate > 0 && rate != before && m_RateChangeListener)
        m_RateChangeListener(before, rate);
}

void CQvZafAsio::SetRateChangeListener(std::function<void(int, int)> listener) {
    m_RateChangeListener = std::move(listener);
}

void CQvZafAsio::SetBufferSizeListener(std::function<void(int)> listener) {
    m_pBufferSizeListener = std::move(listener);
}

void CQvZafAsio::PlayTone(int buffers, double frequency) {
    QV_ASSERT(m_pToneFlag != nullptr);
    // The frequency first: a block made from the new count always has the new frequency.
    m_PendingToneFrequency.store(frequency, std::memory_order_release);
    m_ToneCounter.store(buffers, std::memory_order_release);
    if (m_pToneFlag)
        m_pToneFlag->store(true, std::memory_order_release);
}

void CQvZafAsio::Beep(int buffers, int tag) {
    const unsigned long long serial =
        (m_BeepSerial.fetch_add(1, std::memory_order_acq_rel) + 1) & 0xffffu;
    const unsigned long long blocks =
        static_cast<unsigned long long>(std::clamp(buffers, 0, 0xffff));
    const unsigned long long tagWord = static_cast<std::uint32_t>(tag < 0 ? 0 : tag + 1);
    m_BeepRequest.store((serial << kBeepSerialShift) | (blocks << kBeepBlocksShift) | tagWord,
                        std::memory_order_release);
}

void CQvZafAsio::ManualTrigger() {
    // Meant for the window open now, or for the next one; tied to the trial it was made in.
    const unsigned openings = m_bManualTriggerEnabled.Openings();
    const unsigned target =
        m_bManualTriggerEnabled.load(std::memory_order_acquire) ? openings : openings + 1;
    const auto serial =
        static_cast<std::uint32_t>(m_OnsetSerialShared.load(std::memory_order_acquire));
    m_ManualPress.store((static_cast<unsigned long long>(target) << 32) | serial,
                        std::memory_order_release);
}

bool CQvZafAsio::OpenWaveFile(const std::string& path) {
    int rate = 0;
    int bufferSize = 0;
    GetSampleRateAndBufferSize(&rate, &bufferSize);
    // The header states the rate the samples are recorded at; 44100 only when none is known.
    // The first frames of the new file are reported with its id, so a reader can line them up
    // with the sample clock, and a log that never got a frame is never given another's.
    const int id = m_WaveLogId.fetch_add(1, std::memory_order_acq_rel) + 1;
    const int headerRate = rate > 0 ? rate : 44100;
    m_WaveLogFirstFrames.store(id, std::memory_order_release);
    const bool opened = m_WaveLog.Open(path, headerRate);
    QV_ASSERT(opened);
    m_WaveLogRate.store(opened ? headerRate : 0, std::memory_order_release);
    return opened;
}

bool CQvZafAsio::CloseWaveFile() {
    m_WaveLogRate.store(0, std::memory_order_release);
    return m_WaveLog.Close();
}

CQvBuffer<int>* CQvZafAsio::RecordingAt(int index) {
    if (index < 0 || index >= GetRecordingCount()) {
        Report(TQvExchangeEvent::RequestIgnored, index);
        return nullptr;
    }
    return &GetRecording(index);
}

void CQvZafAsio::Report(TQvExchangeEvent::EKind kind, int index, double value, long long sample,
                        int waveLog) {
    TQvExchangeEvent event;
    event.buffer = m_BufferCounter.load(std::memory_order_relaxed);
    event.sample = sample >= 0 ? sample : m_SampleClock.load(std::memory_order_relaxed);
    event.kind = kind;
    event.index = index;
    event.value = value;
    event.onsetSerial = m_OnsetSerial;
    event.waveLog = waveLog;
    m_Events.Push(&event, 1);
}

std::size_t CQvZafAsio::SkipPendingEvents() {
    TQvExchangeEvent stale[256];
    std::size_t skipped = 0;
    for (std::size_t n; (n = m_Events.Pop(stale, std::size(stale))) > 0;)
        skipped += n;
    return skipped;
}

void CQvZafAsio::ProcessBuffers(CQvBuffer<int>* a, CQvBuffer<int>* b) {
    const int n = std::min(a->GetSize(), b->GetSize());
    if (n == kBlockSize || n % kBlockSize != 0) {
        ProcessBlock(*a, *b);
        return;
    }
    const std::size_t bytes = kBlockSize * sizeof(int);
    for (int offset = 0; offset < n; offset += kBlockSize) {
        std::memcpy(m_BlockA.GetData(), a->GetData() + offset, bytes);
        std::memcpy(m_BlockB.GetData(), b->GetData() + offset, bytes);
        ProcessBlock(m_BlockA, m_BlockB);
        std::memcpy(a->GetData() + offset, m_BlockA.GetData(), bytes);
        std::memcpy(b->GetData() + offset, m_BlockB.GetData(), bytes);
    }
}

void CQvZafAsio::ProcessBlock(CQvBuffer<int>& a, CQvBuffer<int>& b) {
    // A simulated subject speaks into the microphone before anything listens to it.
    if (CQvPilotSubject* subject = m_pPilotSubject.load(std::memory_order_acquire)) {
        long long started = 0;
        const int trial = subject->Mix(a.GetData(), a.GetSize(),
                                       m_SampleClock.load(std::memory_order_relaxed), started);
        if (trial >= 0)
            Report(TQvExchangeEvent::PilotVoice, trial, 0.0, started);
    }
    CheckStreamStart();
    TakeBeepRequest();
    AmplifyInputs(a, b);
    CheckSoundTrigger(a);
    CheckManualTrigger();
    if (m_MicTapOn.load(std::memory_order_acquire))
        m_MicTap.Push(a.GetData(), static_cast<std::size_t>(a.GetSize()));
    if (m_SpeechTapOn.load(std::memory_order_acquire))
        PushSpeechTap(a);
    m_hBufferEvent.Set();
    RunExchange(a, b);
    LowPass(a);
    WriteWaveFrames(a, b);
    // The links are set before the stream starts; the callback cannot assert (that would log and
    // lock), so an unset link counts as "off" here and as "no recording" in the triggers.
    if (!m_pExperimenterChannel || !m_pExperimenterChannel->load(std::memory_order_acquire))
        b.CopyFrom(a);
    FinishOutputs(b);
    m_BufferCounter.fetch_add(1, std::memory_order_acq_rel);
    m_SampleClock.fetch_add(a.GetSize(), std::memory_order_acq_rel);
}

void CQvZafAsio::PushSpeechTap(const CQvBuffer<int>& a) {
    // On the stack, not the heap: a block is a few hundred bytes.
    TQvMicrophoneBlock block;
    const long long clock = m_SampleClock.load(std::memory_order_relaxed);
    for (int offset = 0; offset < a.GetSize(); offset += TQvMicrophoneBlock::kSamples) {
        block.sample = clock + offset;
        block.count = std::min(TQvMicrophoneBlock::kSamples, a.GetSize() - offset);
        std::memcpy(block.data, a.GetData() + offset,
                    static_cast<std::size_t>(block.count) * sizeof(int));
        m_SpeechTap.Push(&block, 1);
    }
}

void CQvZafAsio::AmplifyInputs(CQvBuffer<int>& a, CQvBuffer<int>& b) {
    if (!m_pInputGain)
        return;
    const double gain = m_pInputGain->load(std::memory_order_acquire);
    if (!(gain > kGainThreshold))
        return;
    for (CQvBuffer<int>* channel : {&a, &b}) {
        int* data = channel->GetData();
        const int n = channel->GetSize();
        for (int i = 0; i < n; ++i)
            data[i] = QvRoundToInt(static_cast<double>(data[i]) * gain);
    }
}

void CQvZafAsio::CheckSoundTrigger(CQvBuffer<int>& a) {
    int minimum = 0;
    int maximum = 0;
    a.GetMinMax(minimum, maximum);
    m_LevelSmoother.Feed(static_cast<double>(maximum));
    double smoothed = 0.0;
    m_LevelSmoother.GetValue(smoothed);
    const double level = smoothed / kLevelDivisor;
    std::atomic<int>* threshold = m_pTriggerThreshold.load(std::memory_order_acquire);
    const bool above =
        threshold &&
        level > static_cast<double>(threshold->load(std::memory_order_acquire)) * kThresholdUnit;
    // A passive voice key: every rise of the level above the active threshold is reported,
    // whether the trigger is armed or not.
    if (above && !m_VoiceAbove)
        Report(TQvExchangeEvent::VoiceOnset, -1, level);
    m_VoiceAbove = above;
    if (!above || !m_bSoundTriggerArmed.load(std::memory_order_acquire))
        return;
    m_bSoundTriggerArmed.store(false, std::memory_order_release);
    m_pTriggerThreshold.store(m_pThreshold1, std::memory_order_release);
    FireTrigger(level, false);
}

void CQvZafAsio::FireTrigger(double level, bool manual) {
    // The trigger keeps the index it fired with: the exchange plays that recording, whatever
    // another thread selects meanwhile.
    const int index = m_pRecordingIndex ? m_pRecordingIndex->load(std::memory_order_acquire) : -1;
    Report(TQvExchangeEvent::Trigger, index, manual ? -1.0 : level);
    m_LastTriggerManual.store(manual, std::memory_order_relaxed);
    m_LastTriggerSample.store(m_SampleClock.load(std::memory_order_relaxed),
                              std::memory_order_release);
    if (index >= 0) {
        m_TriggerIndex = index;
        m_TriggerPending = true;
        m_bExchangeTrigger.store(true, std::memory_order_release);
    }
}

void CQvZafAsio::CheckManualTrigger() {
    // The count before the flag: a window that opened and closed again since the last block is
    // seen by its count, and is a window of this block.
    const unsigned openings = m_bManualTriggerEnabled.Openings();
    const bool open = m_bManualTriggerEnabled.load(std::memory_order_acquire);
    const bool opened = openings != m_WindowOpeningsSeen;
    m_WindowOpeningsSeen = openings;
    const bool window = open || opened;
    if (window && (!m_WindowWasOpen || opened)) {
        if (m_WindowWasOpen)
            Report(TQvExchangeEvent::WindowClose); // the old one closed in between
        Report(TQvExchangeEvent::WindowOpen);
    }
    if (!window && m_WindowWasOpen)
        Report(TQvExchangeEvent::WindowClose);
    m_WindowWasOpen = open;

    const unsigned long long press = m_ManualPress.load(std::memory_order_acquire);
    if (press != 0) {
        const auto target = static_cast<unsigned>(press >> 32);
        const auto serial = static_cast<std::uint32_t>(press);
        const bool sameTrial = serial == static_cast<std::uint32_t>(m_OnsetSerial);
        const bool fires = window && target == openings && sameTrial;
        // A press for a window that has come and gone, or from an earlier trial, is spent.
        const bool spent = !sameTrial || target < openings || (target == openings && !open);
        if (fires || spent) {
            unsigned long long expected = press;
            const bool taken =
                m_ManualPress.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
            if (taken && fires)
                FireTrigger(0.0, true);
        }
    }
    if (window && !open)
        Report(TQvExchangeEvent::WindowClose);
}

void CQvZafAsio::TakeBeepRequest() {
    const unsigned long long request = m_BeepRequest.load(std::memory_order_acquire);
    const auto serial = static_cast<unsigned>(request >> kBeepSerialShift);
    if (serial == m_BeepSerialSeen)
        return;
    m_BeepSerialSeen = serial;
    const auto blocks = static_cast<int>((request >> kBeepBlocksShift) & 0xffffu);
    const int tag = static_cast<int>(static_cast<std::uint32_t>(request)) - 1;
    m_BeepCounter.store(blocks, std::memory_order_release);
    if (tag < 0 || blocks <= 0)
        return;
    ++m_OnsetSerial;
    m_OnsetSerialShared.store(m_OnsetSerial, std::memory_order_release);
    const long long onset = m_SampleClock.load(std::memory_order_relaxed);
    Report(TQvExchangeEvent::OnsetBeep, tag);
    m_LastOnsetSample.store(onset, std::memory_order_release);
    if (CQvPilotSubject* subject = m_pPilotSubject.load(std::memory_order_acquire))
        subject->OnOnset(tag, onset);
}

void CQvZafAsio::CheckStreamStart() {
    const long long starts = GetStreamStarts();
    if (starts == m_StreamStartsSeen)
        return;
    m_StreamStartsSeen = starts;
    int rate = 0;
    GetSampleRateAndBufferSize(&rate, nullptr);
    double stoppedMs = -1.0;
    const long long stoppedAt = GetStreamStoppedAtNs();
    if (stoppedAt > 0) {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        stoppedMs = static_cast<double>(now - stoppedAt) / 1e6;
    }
    Report(TQvExchangeEvent::StreamStart, rate, stoppedMs);
}

void CQvZafAsio::LowPass(CQvBuffer<int>& a) {
    if (m_pLowPassWeight)
        m_LowPass.SetWeight(m_pLowPassWeight->load(std::memory_order_acquire));
    int* data = a.GetData();
    const int n = a.GetSize();
    for (int i = 0; i < n; ++i)
        data[i] = m_LowPass.ProcessInt(data[i]);
}

void CQvZafAsio::WriteWaveFrames(const CQvBuffer<int>& a, const CQvBuffer<int>& b) {
    if (!m_WaveLog.IsOpen())
        return;
    const int n = std::min({a.GetSize(), b.GetSize(), static_cast<int>(m_WaveFrames.size())});
    // The id travels in the event itself: the first frames belong to this log and no other.
    if (const int id = m_WaveLogFirstFrames.exchange(0, std::memory_order_acq_rel); id != 0)
        Report(TQvExchangeEvent::WaveLogStart, -1, 0.0, -1, id);
    for (int i = 0; i < n; ++i) {
        m_WaveFrames[static_cast<std::size_t>(i)].left = static_cast<std::int16_t>(a[i] >> 16);
        m_WaveFrames[static_cast<std::size_t>(i)].right = static_cast<std::int16_t>(b[i] >> 16);
    }
    m_WaveLog.PushFrames(m_WaveFrames.data(), n);
}

bool CQvZafAsio::TakeCounterBlock(std::atomic<int>& counter, int& seen) {
    seen = counter.load(std::memory_order_acquire);
    return seen > 0;
}

void CQvZafAsio::EndCounterBlock(std::atomic<int>& counter, int seen) {
    // Only the count this block was made for is decremented: a PlayTone or Beep that stored a
    // new count meanwhile keeps it whole.
    counter.compare_exchange_strong(seen, seen - 1, std::memory_order_acq_rel);
}

void CQvZafAsio::FinishOutputs(CQvBuffer<int>& b) {
    const int beeps = m_BeepCounter.load(std::memory_order_relaxed);
    if (beeps <= 0)
        return;
    m_BeepGenerator.SetFrequency(kBeepFrequency);
    int* data = b.GetData();
    const int n = b.GetSize();
    for (int i = 0; i < n; ++i) {
        int sample = 0;
        m_BeepGenerator.NextInt(sample);
        data[i] = QvRoundToInt(static_cast<double>(sample) * kBeepFactor);
    }
    m_BeepCounter.store(beeps - 1, std::memory_order_release);
}

int CQvZafAsio::TrimRecording(double factor, CQvBuffer<int>& destination, CQvBuffer<int>& source,
                              CQvBuffer<int>& work, int& threshold, int start, int end) {
    return CQvRecordingTrimmer::TrimRecording(m_EnvelopeSmoother, GetMaxSamples(), factor,
                                              destination, source, work, threshold, start, end);
}
