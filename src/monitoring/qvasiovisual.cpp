/*
 * Feeds four oscilloscope windows from the exchange. A display thread drains the microphone tap
 * into a live view and, on a finished capture, keeps an untrimmed copy, normalises and trims the
 * recording, and draws the normalised, envelope and trimmed views. A selection on the
 * "Oscilloscope1" window redoes the trim from the kept copy. Every buffer-size report rebuilds the
 * windows on the GUI thread, and each rebuild ends by starting the stream. All window and
 * display-buffer work runs under m_ScopeLock, and the methods ending in Locked expect their caller
 * to hold it.
 */
#include "monitoring/qvasiovisual.h"

#include "audio/qvrecordingtrimmer.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr ColorF kBackground(0xFFE4C4u);
constexpr ColorF kRed(0xFF0000u);
constexpr ColorF kGreen(0x00FF00u);
constexpr ColorF kYellow(0xFFFF00u);
constexpr ColorF kMagenta(0xFF00FFu);

// Samples of a recording as the views show them: the upper 16 bits, toward zero.
void ToDisplay(const CQvBuffer<int>& from, CQvBuffer<short>& to) {
    // Only the shorter length is copied, but the block count is copied whole. Dividing by 65536
    // truncates toward zero and always fits a short: 2147483647 gives 32767, -2147483648 gives
    // -32768, and -70000 gives -1.
    const int n = std::min(from.GetSize(), to.GetSize());
    const int* source = from.GetData();
    short* destination = to.GetData();
    for (int i = 0; i < n; ++i)
        destination[i] = static_cast<short>(source[i] / 65536);
    to.m_BlockCount = from.m_BlockCount;
}

// Milliseconds of a number of samples.
double Milliseconds(long long samples, int rate) {
    // For example, 480 samples at 48000 Hz give 10 ms.
    return static_cast<double>(samples) * 1000.0 / rate;
}

} // namespace

CQvAsioVisual::CQvAsioVisual(CWnd* parent, int sampleRate)
    : CQvZafAsio(parent, sampleRate), m_pParent(parent), m_SampleRate(sampleRate),
      m_pRebuildContext(std::make_unique<QObject>()) {
    EnableMicrophoneTap(true);
    // Every buffer-size report becomes a rebuild request; the size itself is not used.
    SetBufferSizeListener([this](int size) { RequestRebuild(size); });
    Init();
    // The display thread starts last, once the exchange has been initialised.
    m_DisplayThreads.StartThread(&CQvAsioVisual::OscilloscopeThread, this, kThreadName);
}

CQvAsioVisual::~CQvAsioVisual() {
    // The host's supervisor may reload the driver and ask for a rebuild: stop it before anything
    // of this object goes.
    m_ThreadManager.StopMyThreads();
    MyStopAsioLoop();
    // The display thread may be waiting for either event: stopping sets both, under the same
    // lock that tells the thread to leave, so it never waits again.
    m_Stopping.store(true, std::memory_order_release);
    m_DisplayThreads.AddWakeEvent(&m_hBufferEvent);
    m_DisplayThreads.AddWakeEvent(&m_hRecordingDoneEvent);
    m_DisplayThreads.StopMyThreads();
    // Destroying the context object drops any queued rebuild lambda or pending single-shot timer
    // tied to it, so none runs on a half-destroyed object.
    m_pRebuildContext.reset();
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    m_pMicScope.reset();
    m_pNormalizedScope.reset();
    m_pEnvelopeScope.reset();
    m_pTrimmedScope.reset();
}

void CQvAsioVisual::RequestRebuild(int /*bufferSize*/) {
    if (!QCoreApplication::instance()) {
        // No event loop to hand the rebuild to (a tool without windows): do it here.
        RecreateScopes();
        return;
    }
    QObject* context = m_pRebuildContext.get();
    // The timer is created inside the lambda, so it is started from the GUI thread. Both the
    // queued call and the timer carry the context, so both vanish with it.
    RunOnGuiThread(context, [this, context] {
        QTimer::singleShot(kRebuildDelayMs, context, [this] { OnRebuildTimer(); });
    });
}

void CQvAsioVisual::OnRebuildTimer() {
    RecreateScopes();
}

int CQvAsioVisual::CurrentRate() const {
    int rate = 0;
    GetSampleRateAndBufferSize(&rate, nullptr);
    // Before a driver is loaded the query gives 0, and the rate passed to the constructor is used
    // instead.
    return rate > 0 ? rate : m_SampleRate;
}

bool CQvAsioVisual::IsShown(const std::unique_ptr<CQvOscilloscope>& scope) {
    return scope && !scope->IsHidden();
}

double CQvAsioVisual::ThresholdPosition(int threshold) {
    // The integer division comes first and truncates. A threshold of 1073741824 gives 32768 and so
    // plots at 1.0, and any threshold under 32768 in size plots at 0.
    return static_cast<double>(threshold / 32768) / 32768.0;
}

void CQvAsioVisual::RecreateScopes() {
    {
        std::lock_guard<std::mutex> guard(m_ScopeLock);
        const int maxSamples = GetMaxSamples();
        // The live buffer holds exactly kMicBlocks blocks. The three recording buffers hold the
        // largest recording.
        m_pMicDisplay = std::make_unique<CQvBuffer<short>>(kMicBlocks * kBlockSize);
        m_pNormalizedDisplay = std::make_unique<CQvBuffer<short>>(maxSamples);
        m_pEnvelopeDisplay = std::make_unique<CQvBuffer<short>>(maxSamples);
        m_pTrimmedDisplay = std::make_unique<CQvBuffer<short>>(maxSamples);
        for (CQvBuffer<short>* display : {m_pMicDisplay.get(), m_pNormalizedDisplay.get(),
                                          m_pEnvelopeDisplay.get(), m_pTrimmedDisplay.get()})
            display->Clear();
        // The next microphone block goes into frame 0 of the new buffer.
        m_MicFrame = 0;

        // The old windows are destroyed before the new ones are made.
        m_pMicScope.reset();
        m_pNormalizedScope.reset();
        m_pEnvelopeScope.reset();
        m_pTrimmedScope.reset();

        // Unlinked only when a message box of the first driver load let this rebuild run before
        // the module linked its settings; the scopes then take the smallest size.
        const int setting = m_pWindowSizeSetting ? m_pWindowSizeSetting->load() : 1;
        // A setting of 2 or 3 is used as given, and any other value gives 1. With 2 the normalised
        // view is 1200 by 400.
        const int k = setting == 2 ? 2 : setting == 3 ? 3 : 1;
        const int rate = CurrentRate();
        const auto make = [&](CRect rect, const char* name, const char* title, double span,
                              const char* flags) {
            // The horizontal axis runs from 0 to span in milliseconds and the vertical axis from
            // -1 to 1, with 1000/rate ms per sample, about 0.0208 at 48000 Hz. The factory can
            // yield no window, so every later use checks for null.
            return CreateQvOscilloscopeEx(rect, name, title, kBackground, nullptr, m_pParent, 1,
                                          rate, 0.0, span, -1.0, 1.0, 1000.0 / rate, 1.0,
                                          CQvCoordinateSystem::Linear, CQvCoordinateSystem::Linear,
                                          0.0, 0.0, 1, 0, "ms", "Ampl", flags);
        };
        const auto rect = [](int left, int top, int width, int height) {
            return CRect{left, top, left + width, top + height};
        };
        m_pMicScope = make(rect(50, 50, 600, 200), "Microphone Signal", "Microphone Signal", 20.0,
                           ";Popup;ForceSize;");
        m_pNormalizedScope = make(rect(100, 100, 600 * k, 200 * k), "Oscilloscope1",
                                  "Normalized Recording", 1000.0, ";Popup;ForceSize;ForceFreeRun;");
        m_pEnvelopeScope =
            make(rect(150, 150, 600, 200), "Oscilloscope2", "Start-Stop Computing Magic...", 1000.0,
                 ";Popup;ForceSize;ForceFreeRun;");
        m_pTrimmedScope = make(rect(200, 200, 600, 200), "Oscilloscope3", "Trimmed Recording",
                               1000.0, ";Popup;ForceSize;ForceFreeRun;");
        for (CQvOscilloscope* scope : {m_pMicScope.get(), m_pNormalizedScope.get(),
                                       m_pEnvelopeScope.get(), m_pTrimmedScope.get()})
            if (scope)
                scope->SetMouseMarkerMode("Selection");
        // The normalised view shows the recording without the line at its peak, which after
        // normalising is always full scale.
        if (m_pNormalizedScope)
            m_pNormalizedScope->SetTopValueIndication(false, kRed, 1);
        // The envelope and trimmed views start hidden; ShowScopes shows them.
        if (m_pEnvelopeScope)
            m_pEnvelopeScope->SetShow(false);
        if (m_pTrimmedScope)
            m_pTrimmedScope->SetShow(false);
    }
    // The count rises and the stream starts only after the lock is released and the new windows
    // and buffers exist.
    m_Rebuilds.fetch_add(1, std::memory_order_acq_rel);
    MyStartAsioLoop();
}

unsigned CQvAsioVisual::OscilloscopeThread(void* param) {
    auto* self = static_cast<CQvAsioVisual*>(param);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (self->m_DisplayThreads.ContinueExt(false)) {
        // A finished capture goes first: buffer events come every few milliseconds.
        const int which =
            CQvEvent::WaitAny(self->m_hRecordingDoneEvent, self->m_hBufferEvent, 2000);
        if (self->m_Stopping.load(std::memory_order_acquire))
            continue;
        if (which == 0)
            self->OnCaptureDone();
        else if (which == 1)
            self->OnBuffer();
    }
    TraceDebug("CQvAsio::OscilloscopeThread is finished.\n");
    return 1;
}

void CQvAsioVisual::OnBuffer() {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    const bool view = m_pMicScope && m_pMicDisplay;
    // The samples come through the exchange's tap, block by block, never from the driver's own
    // buffers; without a view they are only taken out so the tap never fills.
    for (;;) {
        // m_TapFill carries a partly filled block from one call to the next. The loop runs until
        // the tap is empty.
        const std::size_t got = PopMicrophoneTap(m_TapBlock + m_TapFill,
                                                 static_cast<std::size_t>(kBlockSize - m_TapFill));
        if (got == 0)
            break;
        m_TapFill += static_cast<int>(got);
        if (m_TapFill < kBlockSize)
            continue;
        m_TapFill = 0;
        if (!view)
            continue;
        // Frames are filled in turn, from 0 to kMicBlocks-1.
        short* frame = m_pMicDisplay->GetData() + m_MicFrame * kBlockSize;
        for (int i = 0; i < kBlockSize; ++i)
            frame[i] = static_cast<short>(m_TapBlock[i] / 65536);
        // The window is redrawn only after the last frame is written, so it updates once per eight
        // blocks and always shows the frames in order, with no half-refreshed buffer.
        if (m_MicFrame == kMicBlocks - 1 && IsShown(m_pMicScope)) {
            m_pMicScope->UpdateNew(*m_pMicDisplay);
            m_MicUpdates.fetch_add(1, std::memory_order_acq_rel);
        }
        // After frame 7 this wraps back to 0.
        m_MicFrame = (m_MicFrame + 1) % kMicBlocks;
    }
}

void CQvAsioVisual::OnCaptureDone() {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    const int index = GetLastCaptureIndex();
    // An out-of-range index, such as -1 when nothing has been captured yet, leaves the views as
    // they are.
    if (index < 0 || index >= GetRecordingCount())
        return;
    // The untrimmed capture is kept for a cut by hand, before the recording is trimmed in place.
    m_ShownIndex = index;
    m_pLastRecording->CopyFrom(GetRecording(index));
    ShowRecordingLocked();
    // The count rises only when a valid capture reached the views.
    m_CapturesShown.fetch_add(1, std::memory_order_acq_rel);
}

void CQvAsioVisual::OnRecordingDone() {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    // With nothing shown yet (m_ShownIndex is -1), the check in ShowRecordingLocked asserts and
    // returns.
    ShowRecordingLocked();
}

void CQvAsioVisual::ShowRecordingLocked() {
    const int index = m_ShownIndex;
    if (index < 0 || index >= GetRecordingCount()) {
        QV_ASSERT(!"no recording to show");
        return;
    }
    const bool shown = IsShown(m_pNormalizedScope);
    const int rate = CurrentRate();
    CQvBuffer<int>& recording = GetRecording(index);

    // The copy is normalised, not the recording itself, so the stored samples keep their level.
    m_pNormalized->CopyFrom(recording);
    m_pNormalized->Normalize(2147483647);
    if (m_pNormalizedDisplay)
        ToDisplay(*m_pNormalized, *m_pNormalizedDisplay);
    if (shown) {
        // The red lines mark the start and the end of the recording, the end at block count times
        // kBlockSize samples converted to milliseconds.
        m_pNormalizedScope->SetVerticalLine(0, 0.0, kRed, 1);
        m_pNormalizedScope->SetVerticalLine(
            1, Milliseconds(static_cast<long long>(m_pNormalized->m_BlockCount) * kBlockSize, rate),
            kRed, 1);
    }

    int threshold = 0;
    // A start and end of 0 are passed here, whereas Retrim passes the selected range. The
    // normalised copy and the envelope are handed in alongside the recording.
    TrimRecording(CQvRecordingTrimmer::kDisplayFactor, recording, *m_pNormalized, *m_pEnvelope,
                  threshold, 0, 0);
    m_LastThreshold.store(threshold, std::memory_order_release);
    if (shown) {
        m_pNormalizedScope->SetHorizontalLine(0, ThresholdPosition(threshold), kYellow, 1);
        // The redraw comes after the threshold line is set, so one update shows both.
        m_pNormalizedScope->UpdateNew(*m_pNormalizedDisplay);
    }
    if (m_pEnvelopeDisplay) {
        ToDisplay(*m_pEnvelope, *m_pEnvelopeDisplay);
        // The envelope view is drawn only when the normalised view is shown.
        if (shown && m_pEnvelopeScope)
            m_pEnvelopeScope->UpdateNew(*m_pEnvelopeDisplay);
    }
    // This comes last, so the trimmed view draws the recording after TrimRecording has changed it.
    ShowTrimmedLocked();
}

void CQvAsioVisual::Retrim(int startMs, int endMs) {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    // A selection on a hidden normalised view changes nothing.
    if (!IsShown(m_pNormalizedScope))
        return;
    const int index = m_ShownIndex;
    if (index < 0 || index >= GetRecordingCount()) {
        QV_ASSERT(!"no recording to cut");
        return;
    }
    const int rate = CurrentRate();
    const int start =
        std::max(static_cast<int>(std::lround(startMs * static_cast<double>(rate) / 1000.0)), 0);
    const int end = static_cast<int>(std::lround(endMs * static_cast<double>(rate) / 1000.0));
    CQvBuffer<int>& recording = GetRecording(index);
    // Restoring the kept copy first makes every cut start from the capture as it was kept, not
    // from the previous cut.
    recording.CopyFrom(*m_pLastRecording);
    int threshold = 0;
    TrimRecording(CQvRecordingTrimmer::kDisplayFactor, recording, *m_pNormalized, *m_pEnvelope,
                  threshold, start, end);
    m_LastThreshold.store(threshold, std::memory_order_release);
    // Green lines mark the start and end marks that TrimRecording set.
    m_pNormalizedScope->SetVerticalLine(0, Milliseconds(recording.m_StartMark, rate), kGreen, 1);
    m_pNormalizedScope->SetVerticalLine(1, Milliseconds(recording.m_EndMark, rate), kGreen, 1);
    m_pNormalizedScope->SetHorizontalLine(0, ThresholdPosition(threshold), kYellow, 1);
    if (m_pEnvelopeDisplay) {
        ToDisplay(*m_pEnvelope, *m_pEnvelopeDisplay);
        const int count =
            std::min(m_pEnvelopeDisplay->m_BlockCount * kBlockSize, m_pEnvelopeDisplay->GetSize());
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += (*m_pEnvelopeDisplay)[i];
        const long mean = count > 0 ? std::lround(sum / count) : 0;
        if (m_pEnvelopeScope) {
            // The mean plots as mean/32768: a mean of 16384 gives 0.5.
            m_pEnvelopeScope->SetHorizontalLine(1, static_cast<double>(mean) / 32768.0, kYellow, 1);
            m_pEnvelopeScope->SetHorizontalLine(2, ThresholdPosition(threshold), kMagenta, 1);
        }
    }
    ShowTrimmedLocked();
}

void CQvAsioVisual::SelectRecording(int index) {
    // The index is checked before the lock is taken.
    if (index < 0 || index >= GetRecordingCount()) {
        QV_ASSERT(!"recording index outside the store");
        return;
    }
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    m_ShownIndex = index;
    // The kept copy is taken from the recording as it stands now, so a later Retrim starts from
    // that state.
    m_pLastRecording->CopyFrom(GetRecording(index));
    ShowRecordingLocked();
}

void CQvAsioVisual::ShowTrimmed() {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    ShowTrimmedLocked();
}

void CQvAsioVisual::ShowTrimmedLocked() {
    const int index = m_ShownIndex;
    // Unlike ShowRecordingLocked, a missing recording or buffer returns without an assertion.
    if (index < 0 || index >= GetRecordingCount() || !m_pTrimmedDisplay)
        return;
    const bool shown = IsShown(m_pNormalizedScope);
    const CQvBuffer<int>& recording = GetRecording(index);
    ToDisplay(recording, *m_pTrimmedDisplay);
    // Whether the trimmed view is drawn depends on the normalised view being shown, not on the
    // trimmed view's own visibility.
    if (shown && m_pTrimmedScope) {
        m_pTrimmedScope->SetVerticalLine(
            0,
            Milliseconds(static_cast<long long>(recording.m_BlockCount) * kBlockSize,
                         CurrentRate()),
            kRed, 1);
        m_pTrimmedScope->UpdateNew(*m_pTrimmedDisplay);
    }
}

void CQvAsioVisual::OnScopeEvent(int code, const TQvOscilloscopeEvent* event) {
    // Only events from the window named "Oscilloscope1", the normalised view made by
    // RecreateScopes, are handled.
    if (!event || std::string(event->name) != "Oscilloscope1")
        return;
    switch (code) {
    case kScopeEventSelection:
        // The selection's ends, in milliseconds, are rounded to whole milliseconds.
        Retrim(static_cast<int>(std::lround(event->start)),
               static_cast<int>(std::lround(event->end)));
        break;
    case kScopeEventPainted:
        TraceDebug("Paint\n");
        break;
    default:
        break;
    }
}

void CQvAsioVisual::ShowScopes() {
    std::lock_guard<std::mutex> guard(m_ScopeLock);
    // All four windows are shown, including the envelope and trimmed views that a rebuild hides.
    for (CQvOscilloscope* scope : {m_pMicScope.get(), m_pNormalizedScope.get(),
                                   m_pEnvelopeScope.get(), m_pTrimmedScope.get()})
        if (scope)
            scope->SetShow(true);
}
