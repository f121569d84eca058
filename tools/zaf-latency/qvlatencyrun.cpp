/*
 * Runs the program's latency module with no windows for a set time while recording input 1 and the
 * start of each pulse, optionally through a loop inside JACK or PipeWire. Run starts the module at
 * the rate saved in the registry and checks the driver it got. It then makes the loop, reserves
 * the recording, switches pulses on, sleeps, switches them off and stops the module's loop. The
 * recorder is written on the module's loop thread and read here only after StopLoop. The loop
 * objects are local to Run, so the connection lasts only for the run.
 */
#include "qvlatencyrun.h"

#include "audio/drivers/qvjackdriver.h"
#include "audio/drivers/qvpipewiredriver.h"
#include "components/qvcomponentfactory.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvmyasiomodule.h"
#include "qvjackloopback.h"
#include "qvpipewireloopback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The tool shows no windows: the module's scope draws nowhere.
class CHeadlessScope : public CQvOscilloscope {
public:
    void SetHorizontalLine(int, double, ColorF, int) override {}
    void SetVerticalLine(int, double, ColorF, int) override {}
    void SetMouseMarkerMode(const std::string&) override {}
    void SetFreeRunMode(bool) override {}
    void SetTrigLevel(double) override {}
    void SetTopValueIndication(bool, ColorF, int) override {}
    void SetMeanValueIndication(bool, ColorF, int) override {}
    void UpdateNew(CQvBuffer<short>&) override {}
    void Update(CQvBuffer<double>&, CQvBuffer<double>&, CQvBuffer<double>&,
                CQvBuffer<double>&) override {}
    void EraseAll() override {}
    void SetMouseCursorTextScaleFactor(double) override {}
    CWnd* GetCWnd() override { return nullptr; }
    void SetShow(bool) override {}
    bool IsHidden() const override { return true; }
    void SetDrawSkipModule(int) override {}
};

class CHeadlessScopes : public CQvComponentFactory {
public:
    // Only the oscilloscope gets an object, and that object draws nothing; requests for Direct2D
    // and super windows return null.
    std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvSuperWindow> CreateSuperWindow(const TQvSuperWindowParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvOscilloscope> CreateOscilloscope(const TQvOscilloscopeParams&) override {
        return std::make_unique<CHeadlessScope>();
    }
};

// Filled on the module's loop thread, into memory reserved before the pulses start.
struct TRecorder {
    // Input 1, one int per frame; the size reserved in Run is never grown on the loop thread.
    std::vector<int> input;
    // For each pulse, the index in input of the first sample of the buffer it went out in.
    std::vector<long> pulses;
    // The number of samples stored so far. It is stored with release after the copy, so a reader
    // that loads it with acquire also sees the samples.
    std::atomic<long> filled{0};
    std::atomic<long> pulseCount{0};
    // Buffers dropped whole because they would not fit, or because they had no frames.
    std::atomic<long long> overflows{0};

    // Called for every buffer and never copies a partial buffer. For example, with filled at 4096
    // and 256 frames, the samples go to indices 4096 to 4351, a pulse in that buffer is recorded
    // at 4096, and filled becomes 4352. Pulses beyond the reserved list are not recorded.
    static void Observe(void* context, const int* samples, int frames, bool pulse) {
        auto* self = static_cast<TRecorder*>(context);
        const long at = self->filled.load(std::memory_order_relaxed);
        if (frames <= 0 || at + frames > static_cast<long>(self->input.size())) {
            self->overflows.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::memcpy(self->input.data() + at, samples, static_cast<std::size_t>(frames) * 4);
        if (pulse) {
            const long k = self->pulseCount.load(std::memory_order_relaxed);
            if (k < static_cast<long>(self->pulses.size())) {
                self->pulses[static_cast<std::size_t>(k)] = at;
                self->pulseCount.store(k + 1, std::memory_order_release);
            }
        }
        self->filled.store(at + frames, std::memory_order_release);
    }
};

} // namespace

TQvLatencyRunResult CQvLatencyRun::Run(const TQvLatencyRunOptions& options) {
    TQvLatencyRunResult result;
    // A factory that is already installed is kept; the headless one is used only when none is set.
    if (!GetQvComponentFactory())
        SetQvComponentFactory(std::make_shared<CHeadlessScopes>());

    // The rate the program starts at.
    const int desiredRate = ReadRegistryInt("MenuValues", "Sample Rate", 44100);
    CQvMyAsioModule module(nullptr, desiredRate);
    if (!options.driverText.empty())
        module.SetDriverText(options.driverText);
    // The driver text after the override is used to check that the driver the module picked really
    // matches it.
    const std::string text = module.GetDriverText();
    module.Start();

    result.driverName = module.GetDriverName();
    module.GetSampleRateAndBufferSize(&result.rate, &result.bufferSize);
    result.inputLatency = module.GetInputLatency();
    result.outputLatency = module.GetOutputLatency();
    // The module has already started, so the name checked is the driver it actually opened, not
    // the one it was asked for.
    if (result.driverName.find(text) == std::string::npos) {
        result.error = "no driver's name contains '" + text + "' (zaf-devices lists the drivers)";
        return result;
    }
    // At least two inputs and two outputs are required, and a rate or buffer size of 0 means the
    // driver did not run.
    if (result.rate <= 0 || result.bufferSize <= 0 || module.GetNumInputs() < 2 ||
        module.GetNumOutputs() < 2) {
        result.error = "the driver '" + result.driverName + "' cannot run";
        return result;
    }

    // The cable inside the server, for as long as the measurement runs.
    std::unique_ptr<CQvJackLoopback> jackLoopback;
    std::unique_ptr<CQvPipeWireLoopback> pipeWireLoopback;
    if (options.loopback) {
        std::string error;
        bool connected = false;
        if (auto* jack = dynamic_cast<CQvJackDriver*>(module.GetDriver())) {
            result.loopbackServer = "JACK";
            // The module's ports are named after its client: output 1 is out_0 and input 1 is
            // in_0.
            result.loopbackFrom = jack->GetClientName() + ":out_0";
            result.loopbackTo = jack->GetClientName() + ":in_0";
            jackLoopback = std::make_unique<CQvJackLoopback>();
            connected = jackLoopback->Connect(result.loopbackFrom, result.loopbackTo, error);
        } else if (auto* pipeWire = dynamic_cast<CQvPipeWireDriver*>(module.GetDriver())) {
            result.loopbackServer = "PipeWire";
            result.loopbackFrom = std::string(CQvPipeWireDriver::kNodeName) + ":out_0";
            result.loopbackTo = std::string(CQvPipeWireDriver::kNodeName) + ":in_0";
            pipeWireLoopback = std::make_unique<CQvPipeWireLoopback>();
            connected = pipeWireLoopback->Connect(pipeWire->GetNodeId(), "out_0", "in_0", error);
        } else {
            error = "--loopback needs a JACK or PipeWire driver; '" + result.driverName +
                    "' is neither";
        }
        if (!connected) {
            result.error = error;
            return result;
        }
    }

    TRecorder recorder;
    // The time is at least 0.1 s even if the options hold less.
    const double seconds = std::max(0.1, options.seconds);
    // One spare second beyond the pulse time. For example, 3 s at 48000 Hz reserves (3 + 1) *
    // 48000 = 192000 samples.
    recorder.input.assign(static_cast<std::size_t>((seconds + 1.0) * result.rate), 0);
    // Six pulses a second plus 16 spare places, so 3 s gives 18 + 16 = 34 places.
    recorder.pulses.assign(static_cast<std::size_t>(seconds * 6.0) + 16, 0);
    // Recording starts when the observer is set, slightly before pulses are switched on. Pulse
    // positions are indices into this same recording, so the gap does not matter.
    module.SetInputObserver(&TRecorder::Observe, &recorder);
    // A pulse that came back must not go out again: with the input passed through, a loop of
    // unity gain (JACK's own connection) would carry it round for ever.
    module.SetPassThrough(false);
    module.SetPulseMode(true);
    // Only this thread sleeps; the pulses go out and the input arrives on the module's own thread.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    module.SetPulseMode(false);
    // Stopping the loop ends the observer's calls; the stream goes on until the module goes.
    module.StopLoop();
    result.shownRoundTrip = module.GetRoundTripMeter().Describe();

    const long filled = recorder.filled.load(std::memory_order_acquire);
    // The recording is cut to the samples actually stored, and pulseStarts takes only the places
    // actually filled.
    recorder.input.resize(static_cast<std::size_t>(filled));
    result.input = std::move(recorder.input);
    result.pulseStarts.assign(recorder.pulses.begin(),
                              recorder.pulses.begin() +
                                  recorder.pulseCount.load(std::memory_order_acquire));
    result.overflows = recorder.overflows.load(std::memory_order_acquire);
    // The driver details are still returned with this error.
    if (filled == 0)
        result.error = "the driver '" + result.driverName + "' delivered no buffers";
    return result;
}
