#include "audio/qvzafasio.h"

#include "audio/qvrecordingtrimmer.h"
#include "audiodata/qvrounding.h"
#include "foundation/qvtrace.h"

#include <algorithm>
#include <cstring>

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
    m_pCrossfade = std::make_unique<CQvCrossfade>(64);
    m_WaveFrames.resize(64);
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
    // The stream is stopped while the driver is reloaded, so the callback's memory may change.
    m_pCrossfade = std::make_unique<CQvCrossfade>(size);
    m_WaveFrames.assign(static_cast<std::size_t>(std::max(size, 0)), TQvStereoFrame{0, 0});
    if (m_pBufferSizeListener)
        m_pBufferSizeListener(size);
}

void CQvZafAsio::SetBufferSizeListener(std::function<void(int)> listener) {
    m_pBufferSizeListener = std::move(listener);
}

void CQvZafAsio::PlayTone(int buffers, double frequency) {
    QV_ASSERT(m_pToneFlag != nullptr);
    m_ToneCounter.store(buffers, std::memory_order_release);
    m_PendingToneFrequency.store(frequency, std::memory_order_release);
    if (m_pToneFlag)
        m_pToneFlag->store(true, std::memory_order_release);
}

void CQvZafAsio::Beep(int buffers) {
    m_BeepCounter.store(buffers, std::memory_order_release);
}

bool CQvZafAsio::OpenWaveFile(const std::string& path) {
    int rate = 0;
    int bufferSize = 0;
    GetSampleRateAndBufferSize(&rate, &bufferSize);
    // The header states the rate the samples are recorded at; 44100 only when none is known.
    const bool opened = m_WaveLog.Open(path, rate > 0 ? rate : 44100);
    QV_ASSERT(opened);
    return opened;
}

bool CQvZafAsio::CloseWaveFile() {
    return m_WaveLog.Close();
}

CQvBuffer<int>* CQvZafAsio::RecordingAt(int index) {
    if (index < 0 || index >= GetRecordingCount()) {
        Report(TQvExchangeEvent::RequestIgnored, index);
        return nullptr;
    }
    return &GetRecording(index);
}

void CQvZafAsio::Report(TQvExchangeEvent::EKind kind, int index, double value) {
    TQvExchangeEvent event;
    event.buffer = m_BufferCounter.load(std::memory_order_relaxed);
    event.kind = kind;
    event.index = index;
    event.value = value;
    m_Events.Push(&event, 1);
}

void CQvZafAsio::ProcessBuffers(CQvBuffer<int>* a, CQvBuffer<int>* b) {
    AmplifyInputs(*a, *b);
    CheckSoundTrigger(*a);
    CheckManualTrigger();
    m_hBufferEvent.Set();
    RunExchange(*a, *b);
    LowPass(*a);
    WriteWaveFrames(*a, *b);
    // The links are set before the stream starts; the callback cannot assert (that would log and
    // lock), so an unset link counts as "off" here and as "no recording" in the triggers.
    if (!m_pExperimenterChannel || !m_pExperimenterChannel->load(std::memory_order_acquire))
        b->CopyFrom(*a);
    FinishOutputs(*b);
    m_BufferCounter.fetch_add(1, std::memory_order_acq_rel);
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
    if (!threshold || !m_bSoundTriggerArmed.load(std::memory_order_acquire))
        return;
    if (!(level > static_cast<double>(threshold->load(std::memory_order_acquire)) * kThresholdUnit))
        return;
    m_bSoundTriggerArmed.store(false, std::memory_order_release);
    m_pTriggerThreshold.store(m_pThreshold1, std::memory_order_release);
    const int index = m_pRecordingIndex ? m_pRecordingIndex->load(std::memory_order_acquire) : -1;
    m_CurrentIndex.store(index, std::memory_order_release);
    Report(TQvExchangeEvent::Trigger, index, level);
    if (index >= 0)
        m_bExchangeTrigger.store(true, std::memory_order_release);
}

void CQvZafAsio::CheckManualTrigger() {
    if (!m_bManualTriggerEnabled.load(std::memory_order_acquire))
        return;
    // While the window is open a pending manual trigger is used up here, whatever follows.
    if (!m_bManualTrigger.exchange(false, std::memory_order_acq_rel))
        return;
    const int index = m_pRecordingIndex ? m_pRecordingIndex->load(std::memory_order_acquire) : -1;
    m_CurrentIndex.store(index, std::memory_order_release);
    Report(TQvExchangeEvent::Trigger, index, -1.0);
    if (index >= 0)
        m_bExchangeTrigger.store(true, std::memory_order_release);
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
    for (int i = 0; i < n; ++i) {
        m_WaveFrames[static_cast<std::size_t>(i)].left = static_cast<std::int16_t>(a[i] >> 16);
        m_WaveFrames[static_cast<std::size_t>(i)].right = static_cast<std::int16_t>(b[i] >> 16);
    }
    m_WaveLog.PushFrames(m_WaveFrames.data(), n);
}

void CQvZafAsio::FinishOutputs(CQvBuffer<int>& b) {
    const int beeps = m_BeepCounter.load(std::memory_order_acquire);
    if (beeps <= 0)
        return;
    m_BeepCounter.store(beeps - 1, std::memory_order_release);
    m_BeepGenerator.SetFrequency(kBeepFrequency);
    int* data = b.GetData();
    const int n = b.GetSize();
    for (int i = 0; i < n; ++i) {
        int sample = 0;
        m_BeepGenerator.NextInt(sample);
        data[i] = QvRoundToInt(static_cast<double>(sample) * kBeepFactor);
    }
}

int CQvZafAsio::TrimRecording(double factor, CQvBuffer<int>& destination, CQvBuffer<int>& source,
                              CQvBuffer<int>& work, int& threshold, int start, int end) {
    return CQvRecordingTrimmer::TrimRecording(m_EnvelopeSmoother, GetMaxSamples(), factor,
                                              destination, source, work, threshold, start, end);
}
