/*
 * Hosts the sound stream: it picks and loads a driver, falling back to the simulated one, creates
 * its buffers and starts it. Each buffer switch copies the first two inputs through a process
 * callback, or through a rendezvous with another loop, to the first two outputs. A supervisor
 * thread polls every 10 ms: it checks the delivered frame rate once per start and runs a state
 * machine for the driver's control panel, reloading the driver on request. The static driver
 * callbacks find the host through g_Instance. Locks are taken as m_RestartLock, then m_DriverLock;
 * both are recursive. Message boxes noted under them appear only when the thread drops its last
 * host lock.
 */
#include "audio/qvbasicasio.h"

#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
// The driver's static callbacks get no host pointer, so they read it from here. Every constructor
// sets it, and so does a stream start with a driver loaded; a destructor clears it only if it
// still points at that host.
std::atomic<CQvBasicAsio*> g_Instance{nullptr};

// CheckSampleRates tries these rates in this ascending order, so the lowest accepted rate is the
// fallback.
constexpr int kRates[] = {4000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};

bool Ok(int result) {
    return result == kQvOk;
}

unsigned Hex(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}
} // namespace

// Registering in g_Instance here lets the most recently made host receive the callbacks until a
// stream start claims them again.
CQvBasicAsio::CQvBasicAsio(CWnd* /*parent*/, int desiredSampleRate, int mode, bool keepSecondInput)
    : m_KeepSecondInput(keepSecondInput), m_Mode(mode), m_DesiredSampleRate(desiredSampleRate) {
    // Modes are checked here rather than on every buffer: the driver's thread may not report.
    QV_ASSERT(mode == 0 || mode == 1);
    m_Callbacks.bufferSwitch = &CQvBasicAsio::OnBufferSwitch;
    m_Callbacks.sampleRateDidChange = &CQvBasicAsio::sampleRateChanged;
    m_Callbacks.driverMessage = &CQvBasicAsio::asioMessages;
    m_Callbacks.bufferSwitchTimeInfo = &CQvBasicAsio::OnBufferSwitchTimeInfo;
    m_RendezvousToLoop.Initialize(&m_ThreadManager);
    m_RendezvousFromLoop.Initialize(&m_ThreadManager);
    g_Instance.store(this, std::memory_order_release);
    LWB("CQvBasicAsio::CQvBasicAsio\n");
}

CQvBasicAsio::~CQvBasicAsio() {
    LWB("CQvBasicAsio::~CQvBasicAsio\n");
    // The supervisor thread is stopped first, so it cannot reload the driver while the rest is
    // being torn down.
    m_ThreadManager.StopMyThreads();
    MyStopAsioLoop();
    MyDisposeBuffers();
    MyUnloadDriver();
    RemoveHook();
    CQvBasicAsio* self = this;
    // Clears the instance only if it is still this host, so a newer host's registration survives.
    g_Instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CQvBasicAsio::Start() {
    m_ThreadManager.StartThread(&CQvBasicAsio::MyThread, this, kThreadName);
    // With true, MyReStart skips the stop, dispose and unload steps, since nothing is loaded yet.
    MyReStart(true);
}

void CQvBasicAsio::MyStartAsioLoop() {
    LWB("CQvBasicAsio::MyStartAsioLoop\n");
    CHostLock guard(*this, m_DriverLock);
    // The driver's callbacks reach the host whose stream runs: another host may have been made
    // (and gone) since this one was, while this one's stream was stopped.
    if (m_pDriver)
        g_Instance.store(this, std::memory_order_release);
    // A start of a stream asked to run already (a rebuild after a rebuild) is no restart.
    if (!m_StreamAsked) {
        m_StreamAsked = true;
        // Starts are counted once per stopped-to-running change; m_StreamAsked stays set until
        // MyStopAsioLoop.
        m_StreamStarts.fetch_add(1, std::memory_order_acq_rel);
    }
    const int result = m_pDriver ? m_pDriver->Start() : kQvNotPresent;
    QV_ASSERT(Ok(result));
    LWRG(Ok(result), "ASIOStart() = %s\n", OK(Ok(result)).c_str());
    if (Ok(result)) {
        IWB("ASIO Loop Started\n");
        // A driver its caller steps delivers frames when asked, not by a clock.
        if (m_pDriver->RunsInRealTime()) {
            // The check is armed with the frames counted so far, so it measures only frames that
            // arrive after this start.
            m_RateCheck.Arm(m_SampleRate.load(), m_FramesArrived.load(std::memory_order_acquire));
            // The pending flag lets CheckFrameRate return without taking the driver lock when no
            // check is armed.
            m_RateCheckPending.store(m_RateCheck.IsArmed(), std::memory_order_release);
        }
    } else
        IWR("Error: the sound stream did not start (%s)\n",
            m_pDriver ? m_pDriver->GetErrorMessage().c_str() : "no driver");
}

void CQvBasicAsio::MyStopAsioLoop() {
    LWB("CQvBasicAsio::MyStopAsioLoop\n");
    CHostLock guard(*this, m_DriverLock);
    const int result = m_pDriver ? m_pDriver->Stop() : kQvNotPresent;
    // The check is cancelled before the stop can look like a clock that delivers too few frames.
    m_RateCheck.Cancel();
    m_RateCheckPending.store(false, std::memory_order_release);
    // The gap is measured from the last stop; a stop of a stream already stopped does not move it.
    if (m_StreamAsked) {
        m_StreamAsked = false;
        m_StreamStoppedAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count(),
                                  std::memory_order_release);
    }
    LWRG(Ok(result), "ASIOStop() = %s\n", OK(Ok(result)).c_str());
}

void CQvBasicAsio::SetSampleRate(int rate) {
    // The rate is stored before the reload, so MyCreateBuffers reads the new value when it calls
    // CheckSampleRates.
    m_DesiredSampleRate.store(rate);
    MyReStart(false);
}

void CQvBasicAsio::GetSampleRateAndBufferSize(int* rate, int* bufferSize) const {
    if (rate)
        *rate = static_cast<int>(m_SampleRate.load());
    if (bufferSize)
        *bufferSize = m_BufferSize.load();
}

void CQvBasicAsio::ShowControlPanel() {
    m_ControlPanelRequest.store(1);
}

void CQvBasicAsio::SetProcessCallback(QvProcessFunction function, void* context) {
    // The context is stored before the function, so a buffer switch that sees the new function
    // also sees its context.
    m_pProcessContext.store(context, std::memory_order_release);
    m_pProcess.store(function, std::memory_order_release);
}

void CQvBasicAsio::SetBufferSizeCallback(QvBufferSizeFunction function, void* context) {
    m_pBufferSizeContext.store(context, std::memory_order_release);
    m_pBufferSizeChanged.store(function, std::memory_order_release);
}

void CQvBasicAsio::SetDriverText(const std::string& text) {
    CHostLock guard(*this, m_DriverLock);
    m_DriverText = text;
    m_DriverTextSet = true;
}

std::string CQvBasicAsio::GetDriverText() const {
    CHostLock guard(*this, m_DriverLock);
    if (m_DriverTextSet)
        return m_DriverText;
    // Without a text set in this run, the registry's driver name is used, "JACK" when it has none.
    return ReadRegistryString("Audio", "DriverName", "JACK");
}

bool CQvBasicAsio::IsDriverTextDefault() const {
    CHostLock guard(*this, m_DriverLock);
    // Here the registry is read with an empty default, so only an absent or empty registry name
    // counts as default.
    return !m_DriverTextSet && ReadRegistryString("Audio", "DriverName", "").empty();
}

std::string CQvBasicAsio::GetDriverName() const {
    CHostLock guard(*this, m_DriverLock);
    return m_pDriver ? m_pDriver->GetName() : std::string();
}

long long CQvBasicAsio::GetDropouts() const {
    CHostLock guard(*this, m_DriverLock);
    // The dropouts of drivers unloaded earlier are added in MyUnloadDriver, so the total survives
    // reloads.
    return m_DropoutsOfUnloaded.load(std::memory_order_acquire) +
           (m_pDriver ? m_pDriver->GetDropouts() : 0);
}

bool CQvBasicAsio::IsStreamLost() const {
    CHostLock guard(*this, m_DriverLock);
    return m_pDriver && m_pDriver->IsStreamLost();
}

std::vector<int> CQvBasicAsio::GetValidSampleRates() const {
    CHostLock guard(*this, m_DriverLock);
    return m_ValidSampleRates;
}

// Picks the last listed driver whose name contains the driver text. With "JACK" and drivers 0
// "ALSA hw" and 3 "JACK Audio", index 3 is chosen. With no text configured, FindDefaultDriver
// chooses instead. No driver or an unasked-for simulated one switches to the simulated driver with
// a message. A driver whose Init fails is replaced by the simulated one once.
void CQvBasicAsio::MyLoadDriver() {
    LWB("CQvBasicAsio::MyLoadDriver\n");
    CHostLock guard(*this, m_DriverLock);
    m_pDriverList = std::make_unique<CQvDriverList>();
    const int count = m_pDriverList->GetNumDrivers();
    LW("Number of Drivers = %d\n", count);
    // Every driver is looked at, not only the first ten: with many ALSA devices listed first the
    // JACK device could otherwise fall off the end of the list.
    const std::string text = GetDriverText();
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const std::string name = m_pDriverList->GetDriverName(i);
        LW("Driver Name = '%s'\n", name.c_str());
        TraceDebug("Name = '%s'\n", name.c_str());
        // The loop does not break, so a later match replaces an earlier one.
        if (name.find(text) != std::string::npos)
            chosen = i;
    }
    const int simulated = m_pDriverList->FindDriver(CQvSimulatedDriver::kName);
    if (IsDriverTextDefault()) {
        // Nothing configured: a running JACK server, else PipeWire, else ALSA.
        chosen = m_pDriverList->FindDefaultDriver();
        IW("Sound driver: '%s' (none configured: a running JACK server comes first, then "
           "PipeWire, then ALSA)\n",
           m_pDriverList->GetDriverName(chosen).c_str());
    }
    // The second part catches the simulated driver reached without its name being asked for, as
    // when the default choice lands on it. A name match on the simulated driver cannot satisfy it,
    // because kName then contains the text.
    if (chosen < 0 || (chosen == simulated && text != CQvSimulatedDriver::kName &&
                       std::string(CQvSimulatedDriver::kName).find(text) == std::string::npos)) {
        // The box once per missing driver: each later load (after a trial was played, after
        // the latency measurement) finds it missing again, and says so in the info window.
        if (m_MissingDriverShown == text || m_MissingDriverInInfoWindow)
            IWR("Error: No %s driver found; ZAF runs on '%s' instead\n", text.c_str(),
                CQvSimulatedDriver::kName);
        else
            NoteMessage("Error: No " + text + " driver found!\n\nZAF runs on '" +
                        std::string(CQvSimulatedDriver::kName) +
                        "' instead: no sound reaches the subject or the recordings. Start the "
                        "sound server or connect the device whose name contains '" +
                        text +
                        "' (for JACK: start jackd, for example with qjackctl), or choose "
                        "another driver in Tools > Show ASIO Dialog; then load the experiment "
                        "again (Experiment > Select Experiment) or restart ZAF.");
        m_MissingDriverShown = text;
        chosen = simulated;
    }

    std::unique_ptr<CQvAudioDriver> driver = m_pDriverList->LoadDriver(chosen);
    LW("Driver '%s' with Index %d loaded successfully\n",
       m_pDriverList->GetDriverName(chosen).c_str(), chosen);
    // The wanted rate is passed before Init so the driver can open at that rate.
    driver->SetWantedSampleRate(m_DesiredSampleRate.load());
    int result = driver->Init();
    LWRG(Ok(result), "ASIOInit() = %s\n", OK(Ok(result)).c_str());
    if (!Ok(result) && chosen != simulated) {
        // A device that vanished between the listing and the loading: run on the built-in
        // driver rather than not at all, and say so.
        IWR("Error: driver '%s' cannot be used (%s); using '%s'\n", driver->GetName().c_str(),
            driver->GetErrorMessage().c_str(), CQvSimulatedDriver::kName);
        // If the simulated driver fails too, the assertion fires and the host continues with it
        // uninitialised.
        driver = m_pDriverList->LoadDriver(simulated);
        result = driver->Init();
        LWRG(Ok(result), "ASIOInit() = %s\n", OK(Ok(result)).c_str());
    }
    QV_ASSERT(Ok(result));
    TraceDebug("ASIO Version:   %d\n", 2);
    TraceDebug("Driver Version: %d\n", driver->GetDriverVersion());
    m_pDriver = std::move(driver);
    // The driver object is owned by m_pDriver from here, so the list can go.
    m_pDriverList.reset();
}

// Returns the desired rate if the driver accepts it, else the lowest accepted rate, else the
// desired rate. For example, desired 44100 with only 48000 and 96000 accepted gives 48000.
int CQvBasicAsio::CheckSampleRates(int desired) {
    LWB("CQvBasicAsio::CheckSampleRates\n");
    CHostLock guard(*this, m_DriverLock);
    m_ValidSampleRates.clear();
    std::string text = "Valid Sample Rates: ";
    for (int rate : kRates) {
        if (!m_pDriver || !Ok(m_pDriver->CanSampleRate(rate)))
            continue;
        m_ValidSampleRates.push_back(rate);
        text += std::to_string(rate) + (rate == 192000 ? " " : ",");
    }
    text += "Hz\n";
    TraceDebug("%s", text.c_str());
    LW("%s", text.c_str());
    for (int rate : m_ValidSampleRates)
        if (rate == desired)
            return desired;
    // A driver that accepts none of the rates: ask for the desired one and let the driver's
    // answer (logged) tell.
    return m_ValidSampleRates.empty() ? desired : m_ValidSampleRates.front();
}

void CQvBasicAsio::MyCreateBuffers() {
    LWB("CQvBasicAsio::MyCreateBuffers\n");
    CHostLock guard(*this, m_DriverLock);
    if (!m_pDriver)
        return;
    CQvAudioDriver& driver = *m_pDriver;

    long inputs = 0, outputs = 0;
    int result = driver.GetChannels(inputs, outputs);
    QV_ASSERT(Ok(result));
    m_NumInputs.store(static_cast<int>(inputs));
    m_NumOutputs.store(static_cast<int>(outputs));
    LW("Input/Output Channels = %d %d\n", static_cast<int>(inputs), static_cast<int>(outputs));

    long preferred = 0;
    result = driver.GetBufferSize(m_MinSize, m_MaxSize, preferred, m_Granularity);
    QV_ASSERT(Ok(result));
    m_BufferSize.store(static_cast<int>(preferred));
    LW("Buffer Min/Max/Preferred Sizes = %d %d %d\n", static_cast<int>(m_MinSize),
       static_cast<int>(m_MaxSize), static_cast<int>(preferred));

    const int desired = m_DesiredSampleRate.load();
    const int chosen = CheckSampleRates(desired);
    // The stored rate is read back from the driver, not taken from chosen, so a driver that rounds
    // is reported as it runs.
    result = driver.SetSampleRate(chosen);
    QV_ASSERT(Ok(result));
    double rate = 0.0;
    result = driver.GetSampleRate(rate);
    QV_ASSERT(Ok(result));
    m_SampleRate.store(rate);
    LWG("Actual Sample Rate = %1.0f\n", rate);
    // A sound server sets the rate and size: its driver says how to set the server, where a
    // control panel could not.
    const std::string advice = driver.GetServerAdvice();
    // This compares the requested rate, not the rate the driver reports after setting it.
    if (chosen != desired)
        IWR("Urk: Actual Sample Rate (%d) differs from Desired Sample Rate (%d)%s\n", chosen,
            desired, advice.empty() ? "" : (". " + advice).c_str());

    driver.OutputReady();

    // The buffer switch needs two inputs and two outputs, and the tables hold 64 channels.
    if (inputs < 2 || outputs < 2 || inputs + outputs > kMaxChannels) {
        IWR("Error: driver '%s' has %d inputs and %d outputs; 2 to %d of each are needed\n",
            driver.GetName().c_str(), static_cast<int>(inputs), static_cast<int>(outputs),
            kMaxChannels / 2);
        return;
    }
    const int total = static_cast<int>(inputs + outputs);
    // Inputs come first, then outputs, each numbered from 0. With 2 inputs and 4 outputs, index 2
    // is output 0 and index 5 is output 3.
    for (int i = 0; i < total; ++i) {
        m_BufferInfos[i] = TQvBufferInfo{};
        m_BufferInfos[i].isInput = i < inputs;
        m_BufferInfos[i].channelNum = i < inputs ? i : i - static_cast<int>(inputs);
    }
    // The first output follows all inputs, however many the driver has.
    m_FirstOutput = static_cast<int>(inputs);

    // The driver fills each info's two half-buffer pointers, which OnBufferSwitch reads by index.
    result = driver.CreateBuffers(m_BufferInfos, total, preferred, &m_Callbacks);
    QV_ASSERT(Ok(result));
    LWB("CQvBasicAsio::CreateBuffers\n");
    // A failure is reported but the setup goes on, so the channel buffers are still made.
    m_BuffersCreated = Ok(result);
    if (!m_BuffersCreated)
        IWR("Error: driver '%s' could not create its buffers (%s)\n", driver.GetName().c_str(),
            driver.GetErrorMessage().c_str());

    bool int32 = true;
    for (int i = 0; i < total; ++i) {
        m_ChannelInfos[i] = TQvChannelInfo{};
        m_ChannelInfos[i].channel = m_BufferInfos[i].channelNum;
        m_ChannelInfos[i].isInput = m_BufferInfos[i].isInput;
        result = driver.GetChannelInfo(m_ChannelInfos[i]);
        QV_ASSERT(Ok(result));
        // Only the first two inputs and the first two outputs are checked, because OnBufferSwitch
        // copies raw ints through just those four.
        const bool used = i < 2 || i == m_FirstOutput || i == m_FirstOutput + 1;
        if (used && m_ChannelInfos[i].type != kQvSTInt32LSB)
            int32 = false;
    }
    if (!int32)
        IWR("Error: driver '%s' does not deliver 32-bit integer samples\n",
            driver.GetName().c_str());

    // Both channel buffers hold one buffer of the preferred size; the wave buffer holds four times
    // as many shorts.
    m_pChannelA = std::make_unique<CQvBuffer<int>>(static_cast<int>(preferred));
    m_pChannelB = std::make_unique<CQvBuffer<int>>(static_cast<int>(preferred));
    m_pWaveBuffer = std::make_unique<CQvBuffer<short>>(4 * static_cast<int>(preferred));
    m_pChannelA->Clear();
    m_pChannelB->Clear();
    m_pWaveBuffer->Clear();

    long inputLatency = 0, outputLatency = 0;
    result = driver.GetLatencies(inputLatency, outputLatency);
    QV_ASSERT(Ok(result));
    m_InputLatency.store(inputLatency);
    m_OutputLatency.store(outputLatency);
    // Latency in ms is frames times 1000 divided by the rate: 64 frames at 48000 Hz gives 1.3 ms.
    // A rate of 0 gives 0.
    const double inMs = rate > 0 ? inputLatency * 1000.0 / rate : 0.0;
    const double outMs = rate > 0 ? outputLatency * 1000.0 / rate : 0.0;
    LWG("Input/Output Latency = %1.1f ms, %1.1f ms\n", inMs, outMs);

    IWB("ASIO Settings:\n");
    IW("Sample Rate = %d Hz\n", static_cast<int>(rate));
    if (preferred == 64) {
        IW("Buffer Size = %d\n", static_cast<int>(preferred));
    } else if (preferred > 64 && preferred % 64 == 0 && rate > 0) {
        // A multiple of 64 works (the processing takes it in blocks of 64); it only costs time.
        // Where a sound server set it against what ZAF asked, the line is red and says how to
        // set the server; otherwise the driver's panel can give 64.
        const double extraMs = (preferred - 64) * 1000.0 / rate;
        // Without server advice, the driver's dialog is suggested. If the rate also differed, the
        // advice was already printed with the rate line. Otherwise the advice itself is shown.
        const std::string how = advice.empty()      ? "64 in 'Tools'->'Show ASIO Dialog' gives the "
                                                      "shortest delay"
                                : chosen != desired ? "see above for how to set the server"
                                                    : advice;
        char cost[256];
        // snprintf truncates a longer text to the 256 bytes rather than overrunning.
        std::snprintf(cost, sizeof cost,
                      "Buffer Size = %d (%1.1f ms at %d Hz): the subject hears their voice %1.1f "
                      "ms later than with 64 (%1.1f ms more on the way in and on the way out); ",
                      static_cast<int>(preferred), preferred * 1000.0 / rate,
                      static_cast<int>(rate), 2.0 * extraMs, extraMs);
        const std::string line = cost + how + "\n";
        if (advice.empty())
            IW("%s", line.c_str());
        else
            IWR("%s", line.c_str());
    } else if (!advice.empty()) {
        IWR("ERROR: Buffer Size = %d%s\n", static_cast<int>(preferred),
            chosen != desired ? " (see above)" : (". " + advice).c_str());
    } else {
        IWR("ERROR: Buffer Size = %d, Change to 64 in 'Tools'->'Show ASIO Dialog'\n",
            static_cast<int>(preferred));
    }
    IW("In/Out Channels = %d/%d\n", static_cast<int>(inputs), static_cast<int>(outputs));
    IW("In/Out Latency  = %1.1f/%1.1f ms\n", inMs, outMs);
}

void CQvBasicAsio::MyDisposeBuffers() {
    LWB("CQvBasicAsio::MyDisposeBuffers\n");
    CHostLock guard(*this, m_DriverLock);
    const int result = m_pDriver ? m_pDriver->DisposeBuffers() : kQvNotPresent;
    LWRG(Ok(result), "ASIODisposeBuffers() = %s\n", OK(Ok(result)).c_str());
    // The flag and the channel buffers are cleared even when the driver's dispose fails or no
    // driver is loaded.
    m_BuffersCreated = false;
    m_pChannelA.reset();
    m_pChannelB.reset();
    m_pWaveBuffer.reset();
}

// Releases the panel, banks the dropout count, then exits and destroys the driver in that order.
// Each step needs the driver still present.
void CQvBasicAsio::MyUnloadDriver() {
    LWB("CQvBasicAsio::MyUnloadDriver\n");
    CHostLock guard(*this, m_DriverLock);
    // A panel still open for this driver must let go of it before it is destroyed.
    if (m_pDriver)
        if (CQvDriverControlPanel* panel = GetQvDriverControlPanel())
            panel->ForgetDriver(*m_pDriver);
    // Read after the stream has stopped, so the count is final.
    if (m_pDriver)
        m_DropoutsOfUnloaded.fetch_add(m_pDriver->GetDropouts(), std::memory_order_acq_rel);
    const int result = m_pDriver ? m_pDriver->Exit() : kQvNotPresent;
    LWRG(Ok(result), "ASIOExit() = %s\n", OK(Ok(result)).c_str());
    m_pDriver.reset();
    m_pDriverList.reset();
}

// The restart lock keeps two reloads, one from the supervisor and one from SetSampleRate, from
// interleaving. The driver lock is taken inside it, matching the order used everywhere. Teardown
// runs in reverse of setup: hook, stream, buffers, driver.
void CQvBasicAsio::MyReStart(bool first) {
    CHostLock restart(*this, m_RestartLock);
    LWB("CQvBasicAsio::MyReStart()\n");
    int bufferSize = -1;
    {
        CHostLock guard(*this, m_DriverLock);
        if (!first) {
            RemoveHook();
            MyStopAsioLoop();
            MyDisposeBuffers();
            MyUnloadDriver();
        }
        MyLoadDriver();
        MyCreateBuffers();
        // The size is copied out under the lock because the listener is called after the lock is
        // released.
        bufferSize = m_BufferSize.load();
    }
    // Outside the driver lock, so the listener may start the stream; inside the restart lock, so
    // no other reload changes the size or the listener's memory meanwhile. The listener must not
    // wait for another thread.
    if (QvBufferSizeFunction listener = m_pBufferSizeChanged.load(std::memory_order_acquire))
        listener(m_pBufferSizeContext.load(std::memory_order_acquire), bufferSize);
    CHostLock guard(*this, m_DriverLock);
    long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    // The driver lock is taken again only to log the size the driver reports after the listener
    // has run.
    if (m_pDriver)
        m_pDriver->GetBufferSize(minSize, maxSize, preferred, granularity);
    LWG("Actual Buffer Length = %d\n", static_cast<int>(preferred));
}

namespace {
// How many of the host's locks this thread holds.
thread_local int t_HostLocksHeld = 0;
} // namespace

// The count goes up after the lock is taken, so it only ever counts locks this thread holds.
CQvBasicAsio::CHostLock::CHostLock(const CQvBasicAsio& host, std::recursive_mutex& lock)
    : m_Host(host), m_Lock(lock) {
    m_Lock.lock();
    ++t_HostLocksHeld;
}

CQvBasicAsio::CHostLock::~CHostLock() {
    m_Lock.unlock();
    // The count falls to zero only when the thread releases its outermost host lock. Noted boxes
    // are then shown on that thread with no host lock held.
    if (--t_HostLocksHeld == 0)
        m_Host.ShowNotedMessages();
}

void CQvBasicAsio::NoteMessage(const std::string& text) const {
    // A mutex of its own, so messages can be noted while host locks are held.
    std::lock_guard<std::mutex> guard(m_MessageLock);
    m_NotedMessages.push_back(text);
}

void CQvBasicAsio::ShowNotedMessages() const {
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(m_MessageLock);
        // Messages are swapped out under the lock and shown outside it. One noted while a box is
        // open waits for the next outermost release.
        messages.swap(m_NotedMessages);
    }
    for (const std::string& text : messages)
        QvMessageBox(text, "ZAF", kMbOk);
}

// The driver's real-time thread: copies, the processing stage, copies. No allocation, lock, log
// or file access here.
void CQvBasicAsio::OnBufferSwitch(long index, bool /*directProcess*/) {
    // The host is found through the global because the callback has no context argument.
    CQvBasicAsio* self = g_Instance.load(std::memory_order_acquire);
    if (!self)
        return;
    CQvBuffer<int>* a = self->m_pChannelA.get();
    CQvBuffer<int>* b = self->m_pChannelB.get();
    // Before buffers exist, after disposal, or after a rejected channel count, the switch leaves
    // the driver's buffers untouched.
    if (!a || !b)
        return;
    // The copy size comes from the host's buffer, the preferred size chosen in MyCreateBuffers: 64
    // frames copy 256 bytes.
    const std::size_t bytes = static_cast<std::size_t>(a->GetSize()) * sizeof(int);
    const TQvBufferInfo* infos = self->m_BufferInfos;
    const int firstOutput = self->m_FirstOutput;

    // Relaxed is enough for a counter; CheckFrameRate reads it with acquire and needs only its
    // value.
    self->m_FramesArrived.fetch_add(a->GetSize(), std::memory_order_relaxed);
    // Index selects which half buffer the driver has ready; infos 0 and 1 are the first two
    // inputs.
    std::memcpy(a->GetData(), infos[0].buffers[index], bytes);
    std::memcpy(b->GetData(), infos[1].buffers[index], bytes);
    if (!self->m_KeepSecondInput)
        b->CopyFrom(*a);

    if (self->m_Mode == 0) {
        if (QvProcessFunction process = self->m_pProcess.load(std::memory_order_acquire))
            process(self->m_pProcessContext.load(std::memory_order_acquire), a, b);
    } else if (self->m_Mode == 1) {
        // Mode 1 hands the two buffers to another loop and takes them back before the outputs are
        // written, so this thread waits on that loop.
        self->m_RendezvousToLoop.Send(a, b);
        self->m_RendezvousFromLoop.Receive(a, b, -1);
    }

    // The processed buffers go to the first two outputs, which start at m_FirstOutput after all
    // inputs.
    std::memcpy(infos[firstOutput].buffers[index], a->GetData(), bytes);
    std::memcpy(infos[firstOutput + 1].buffers[index], b->GetData(), bytes);
}

TQvDriverTime* CQvBasicAsio::OnBufferSwitchTimeInfo(TQvDriverTime* /*time*/, long /*index*/,
                                                    bool /*directProcess*/) {
    CQvBasicAsio* self = g_Instance.load(std::memory_order_acquire);
    // The time argument is ignored and nullptr is returned; the callback only tells the driver its
    // output is ready.
    if (self && self->m_pDriver)
        self->m_pDriver->OutputReady();
    return nullptr;
}

long CQvBasicAsio::asioMessages(long selector, long value, void* message, double* opt) {
    LWB("CQvBasicAsio::asioMessages: %d %d %x %x\n", static_cast<int>(selector),
        static_cast<int>(value), Hex(message), Hex(opt));
    TraceDebug("CQvAsio::asioMessages: %d %d %x %x\n", static_cast<int>(selector),
               static_cast<int>(value), Hex(message), Hex(opt));
    if (CQvBasicAsio* self = g_Instance.load(std::memory_order_acquire)) {
        // Any driver message sets request 2. While a panel is open (state 2), this makes the
        // supervisor close it and reload the driver.
        self->m_ControlPanelRequest.store(2);
        // A sound server changed the buffer size or rate under the driver: the supervisor loads
        // it again, panel or not, as a change in the Sample Rate menu does.
        if (selector == kQvBufferSizeChange)
            self->m_ReloadRequest.store(true);
    }
    // Every selector is answered with 1.
    return 1;
}

void CQvBasicAsio::sampleRateChanged(double /*rate*/) {
    TraceDebug("CQvAsio::sampleRateChanged\n");
    // The host keeps its rate; a driver-side rate change only trips this assertion.
    QV_ASSERT(!"the driver changed its sample rate; the host does not follow it");
}

unsigned CQvBasicAsio::MyThread(void* param) {
    auto* self = static_cast<CQvBasicAsio*>(param);
    // One supervisor pass every 10 ms until the thread manager says stop.
    while (self->m_ThreadManager.ContinueExt(false)) {
        self->SupervisorPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TraceDebug("CQvBasicAsio::MyThread is finished.\n");
    return 1;
}

// Reports once per stream start: the claimed rate against frames actually delivered, once Poll has
// enough time.
void CQvBasicAsio::CheckFrameRate() {
    if (!m_RateCheckPending.load(std::memory_order_acquire))
        return;
    CHostLock guard(*this, m_DriverLock);
    // A stream whose server died delivers nothing more; that is reported on its own.
    if (!m_pDriver || m_pDriver->IsStreamLost()) {
        m_RateCheck.Cancel();
        m_RateCheckPending.store(false, std::memory_order_release);
        return;
    }
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const std::optional<CQvFrameRateCheck::TResult> result = m_RateCheck.Poll(
        now, m_FramesArrived.load(std::memory_order_acquire), m_pDriver->GetLostFrames());
    if (!result)
        return;
    // Clearing the flag ends the check, so it reports only once until the next start arms it
    // again.
    m_RateCheckPending.store(false, std::memory_order_release);
    const std::string name = m_pDriver->GetName();
    if (result->mismatch)
        IWR("Error: '%s' claims %.0f Hz but delivered %.0f frames per second over its first %.0f "
            "s (%+.1f %%): times in the session log and the rates in the wave files' headers "
            "would be off. Check the device with 'zaf-devices \"%s\" --run 5'\n",
            name.c_str(), result->claimedRate, result->measuredRate, result->seconds,
            (result->measuredRate / result->claimedRate - 1.0) * 100.0, name.c_str());
    else if (result->lostRate > 0.0)
        IW("Sound clock checked: '%s' delivered %.0f frames per second over %.0f s, and with the "
           "frames its clock ran on without it (dropouts) %.0f (claimed %.0f Hz)\n",
           name.c_str(), result->measuredRate, result->seconds,
           result->measuredRate + result->lostRate, result->claimedRate);
    else
        IW("Sound clock checked: '%s' delivered %.0f frames per second over %.0f s (claimed "
           "%.0f Hz)\n",
           name.c_str(), result->measuredRate, result->seconds, result->claimedRate);
}

// Control panel states are 0 idle, 1 waiting for the panel's window, 2 watching it, 3 waiting for
// it to close, and 4 reload. A panel closed by the user goes 2→4→0. A driver message goes 2→3,
// which sets request 1, then 4 reloads. Back in 0, request 1 opens the panel again.
void CQvBasicAsio::SupervisorPass() {
    m_SupervisorPasses.fetch_add(1);
    CheckFrameRate();
    CQvDriverControlPanel* panel = GetQvDriverControlPanel();
    switch (m_ControlPanelState.load()) {
    case 0:
        // A reload request is served before a panel request and clears it, so the reload does not
        // also open the panel.
        if (m_ReloadRequest.exchange(false)) {
            LW("The driver asked to be loaded again\n");
            m_ControlPanelRequest.store(0);
            MyReStart(false);
            break;
        }
        if (m_ControlPanelRequest.load() == 1) {
            CHostLock guard(*this, m_DriverLock);
            const int result = m_pDriver ? m_pDriver->ControlPanel() : kQvNotPresent;
            QV_ASSERT(Ok(result));
            if (!Ok(result)) {
                // Waiting for a panel that was never opened would block every later request.
                IWR("The driver's control panel cannot be opened (%s)\n",
                    m_pDriver ? m_pDriver->GetErrorMessage().c_str() : "no driver");
                m_ControlPanelRequest.store(0);
                break;
            }
            // State 1 is entered only after the panel opened, so a failure leaves the machine
            // idle.
            m_ControlPanelState.store(1);
        }
        break;
    case 1: {
        std::string title;
        {
            CHostLock guard(*this, m_DriverLock);
            title = m_pDriver ? m_pDriver->GetPanelTitle() : std::string();
        }
        const CQvDriverControlPanel::TPanelId id =
            panel && !title.empty() ? panel->FindByTitle(title) : 0;
        if (id != 0) {
            m_ControlPanelWindow.store(id);
            // The listener acts only if the panel it was set for is still the watched one, so a
            // stale listener from an earlier panel does nothing.
            const bool hooked = panel->SetUserCloseListener(id, [this, id] {
                if (m_ControlPanelWindow.load() == id)
                    m_ControlPanelRequest.store(4);
            });
            m_Hook.store(hooked);
            QV_ASSERT(hooked);
            m_ControlPanelState.store(2);
        }
        break;
    }
    case 2:
        if (m_ControlPanelRequest.load() == 4) {
            LW("Alla Glada!\n");
            m_ControlPanelRequest.store(0);
            m_ControlPanelState.store(4);
        } else if (m_ControlPanelRequest.load() == 2) {
            LW("ControlPanelHwnd = %d\n", m_ControlPanelWindow.load());
            if (panel)
                panel->RequestClose(m_ControlPanelWindow.load());
            m_ControlPanelState.store(3);
        }
        break;
    case 3:
        LW("Heja!\n");
        if (!panel || !panel->Exists(m_ControlPanelWindow.load())) {
            // Request 1 reopens the panel after the reload in state 4, through state 0.
            m_ControlPanelRequest.store(1);
            m_ControlPanelState.store(4);
        }
        break;
    case 4:
        LW("Hurra!\n");
        // A reload request made meanwhile is dropped, since this restart serves it.
        m_ReloadRequest.store(false);
        MyReStart(false);
        m_ControlPanelState.store(0);
        break;
    default:
        QV_ASSERT(!"unknown control panel state");
        m_ControlPanelState.store(0);
        break;
    }
}

void CQvBasicAsio::RemoveHook() {
    // The exchange clears the flag first, so the listener is removed at most once per hook; the
    // empty function replaces it.
    if (!m_Hook.exchange(false))
        return;
    if (CQvDriverControlPanel* panel = GetQvDriverControlPanel())
        panel->SetUserCloseListener(m_ControlPanelWindow.load(), {});
}
