#include "monitoring/qvmyasiomodule.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"

#include <chrono>
#include <thread>

namespace {
constexpr ColorF kBackground(0xF0FFFFu);
constexpr ColorF kBlack(0x000000u);
constexpr double kFullScale = -2147483648.0; // the sign inverts the plot
} // namespace

CQvMyAsioModule::CQvMyAsioModule(CWnd* parent, int sampleRate)
    : CQvBasicAsio(parent, sampleRate, 1, false), m_pParent(parent) {
    // The host binds its rendezvous to its own supervisor's manager; the loop thread belongs to
    // this module's manager, and stopping it must release the loop when it waits for a buffer.
    m_RendezvousToLoop.Initialize(&m_ThreadManager);
    m_RendezvousFromLoop.Initialize(&m_ThreadManager);
    SetBufferSizeCallback(&CQvMyAsioModule::OnBufferSizeChanged, this);

    m_pLatencyScope.reset(CreateQvOscilloscope(
        CRect{50, 50, 50 + 1170, 50 + 200}, kScopeName,
        "Microphone and Latency Measurement Oscilloscope", kBackground, nullptr, m_pParent, 1,
        sampleRate, 0.0, 1600.0, -1.0, 1.0, 1.0, 1.0, CQvCoordinateSystem::Linear,
        CQvCoordinateSystem::Linear, 100.0, 0.25, 3, 0, "Sample", "Ampl.", ""));
    if (m_pLatencyScope) {
        m_pLatencyScope->SetDrawSkipModule(1);
        m_pLatencyScope->SetFreeRunMode(false);
        m_pLatencyScope->SetTopValueIndication(false, kBlack, 1);
        m_pLatencyScope->SetMeanValueIndication(false, kBlack, 1);
        m_pLatencyScope->SetTrigLevel(kPulseTrigLevel);
        m_pLatencyScope->SetShow(true);
    }
    m_ThreadManager.StartThread(&CQvMyAsioModule::SampleLoopThread, this, kThreadName);
}

CQvMyAsioModule::~CQvMyAsioModule() {
    StopLoop();
    m_pLatencyScope.reset();
}

LRESULT CQvMyAsioModule::WindowProc(unsigned /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return 0;
}

void CQvMyAsioModule::SetPulseMode(bool on) {
    m_bPulseMode.store(on, std::memory_order_relaxed);
    if (m_pLatencyScope) {
        m_pLatencyScope->SetTrigLevel(on ? kPulseTrigLevel : kSignalTrigLevel);
        m_pLatencyScope->EraseAll();
    }
}

void CQvMyAsioModule::SetInputObserver(TInputObserver observer, void* context) {
    m_pObserverContext.store(context, std::memory_order_release);
    m_pObserver.store(observer, std::memory_order_release);
}

void CQvMyAsioModule::StopLoop() {
    m_ThreadManager.StopMyThreads();
}

int CQvMyAsioModule::PulseInterval(int rate, int bufferSize) {
    if (rate <= 0 || bufferSize <= 0)
        return 0;
    return static_cast<int>((1.0 / 6.0) / (static_cast<double>(bufferSize) / rate));
}

void CQvMyAsioModule::OnBufferSizeChanged(void* context, int /*bufferSize*/) {
    static_cast<CQvMyAsioModule*>(context)->MyStartAsioLoop();
}

unsigned CQvMyAsioModule::SampleLoopThread(void* param) {
    static_cast<CQvMyAsioModule*>(param)->SampleLoop();
    TraceDebug("CQvMyAsioModule::SampleLoopThread is finished.\n");
    return 1;
}

// Paced by the driver: the driver's thread waits in its buffer switch until this loop has sent
// the buffer back, so nothing here may wait for anything else. Memory is allocated only when the
// driver comes back with another buffer size.
void CQvMyAsioModule::SampleLoop() {
    CQvBuffer<int> in1;
    CQvBuffer<int> in2;
    CQvBuffer<double> plot;
    CQvBuffer<double> empty2;
    CQvBuffer<double> empty3;
    CQvBuffer<double> empty4;
    int counter = 0;
    while (m_ThreadManager.ContinueExt(false)) {
        int rate = 0;
        int n = 0;
        GetSampleRateAndBufferSize(&rate, &n);
        if (n <= 0 || rate <= 0) {
            // No driver loaded yet: there is no buffer to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n != in1.GetSize()) {
            in1.Allocate(n);
            in2.Allocate(n);
            plot.Allocate(n);
            in1.Clear();
            in2.Clear();
            plot.Clear();
        }
        if (m_pLatencyScope)
            m_pLatencyScope->SetMouseCursorTextScaleFactor(1.0 / rate * 1000.0);
        const int p = PulseInterval(rate, n);
        m_PulseInterval.store(p, std::memory_order_release);

        // Stopping the threads releases this wait, and nothing has been written then.
        if (m_RendezvousToLoop.Receive(&in1, &in2, -1) != 1)
            continue;

        const int* input = in1.GetData();
        double* trace = plot.GetData();
        for (int j = 0; j < n; ++j)
            trace[j] = input[j] / kFullScale;
        bool pulse = false;
        if (m_bPulseMode.load(std::memory_order_relaxed) && counter >= p) {
            counter = 0;
            pulse = true;
            plot.Fill(1.0);
        }
        ++counter;
        if (TInputObserver observer = m_pObserver.load(std::memory_order_acquire))
            observer(m_pObserverContext.load(std::memory_order_acquire), input, n, pulse);
        m_RoundTrips.Feed(input, n, pulse, rate);

        if (m_pLatencyScope)
            m_pLatencyScope->Update(plot, empty2, empty3, empty4);

        int* a = in1.GetData();
        int* b = in2.GetData();
        if (!pulse && !m_PassThrough.load(std::memory_order_relaxed))
            plot.Clear();
        for (int j = 0; j < n; ++j) {
            // -2147483648.0 x 1.0 is the most negative integer itself, so no sample overflows.
            a[j] = static_cast<int>(trace[j] * kFullScale);
            b[j] = a[j];
        }
        m_Passes.fetch_add(1, std::memory_order_acq_rel);
        m_RendezvousFromLoop.Send(&in1, &in2);
    }
}
