#pragma once

#include "audio/qvbasicasio.h"
#include "audio/qvcrossfade.h"
#include "audio/qvexchangeevent.h"
#include "audio/qvinjectbuffers.h"
#include "audio/qvmicrophoneblock.h"
#include "audio/qvpilotsubject.h"
#include "audio/qvwavelogwriter.h"
#include "audio/qvwindowlatch.h"
#include "audiodata/qvspscring.h"
#include "dsp/qvintegrator.h"
#include "dsp/qvsignalgenerator.h"
#include "threading/qvevent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The real-time heart of an experiment. Once per driver buffer, on the driver's thread, it
// amplifies the microphone (channel A) and channel B, watches A for the onset of speech,
// captures recordings, exchanges what the subject hears (A) for the current recording and fades
// back to the live microphone, plays recordings to the experimenter (B), adds guide tones and
// beeps, smooths A, and feeds the run's wave log.
//
// Other threads talk to it only through the atomics below; the settings are links (pointers to
// atomics owned by the presentation settings) that must be set before the stream starts.
// Nothing in ProcessBuffers allocates, locks, logs or touches a file.
class CQvZafAsio : public CQvBasicAsio, public CQvInjectBuffers {
public:
    static constexpr double kToneFactor = 10000.0;
    static constexpr double kMarkerFactor = 15000.0;
    static constexpr double kBeepFrequency = 3520.0;
    static constexpr double kBeepFactor = 32768.0;
    static constexpr double kGainThreshold = 1.1;
    static constexpr double kLevelDivisor = 65536.0;
    static constexpr int kThresholdUnit = 100;
    static constexpr int kDefaultFadeLength = 1024;
    // Capture, exchange, fades, trims, tones and beeps count in blocks of this many samples,
    // whatever the driver's buffer size: a buffer of k blocks is processed as k blocks in turn,
    // so a server running at 128 or 1024 frames behaves to the sample as one at 64.
    static constexpr int kBlockSize = 64;

    CQvZafAsio(CWnd* parent, int sampleRate);
    ~CQvZafAsio();

    // Registers the processing and the buffer-size report with the host and starts it.
    void Init();
    void OnBufferSizeChanged(int size);
    // Called after each buffer-size change, on the thread that reloaded the driver.
    void SetBufferSizeListener(std::function<void(int)> listener);
    void PlayTone(int buffers, double frequency);
    // tag >= 0 marks the onset of that trial: its first block is reported as OnsetBeep, and
    // every event from then to the next onset carries that onset's serial. Each call is a request
    // of its own: one made while a beep block is being made is never mistaken for the old one.
    void Beep(int buffers, int tag = -1);
    void ArmSoundTrigger() { m_bSoundTriggerArmed.store(true, std::memory_order_release); }
    // A press of the manual trigger, meant for the exchange window open now, or else for the
    // next one to open in the same trial. It fires in that window or not at all: a window that
    // closes, or a new trial's onset, ends a press that has not fired.
    void ManualTrigger();
    bool IsManualTriggerPending() const {
        return m_ManualPress.load(std::memory_order_acquire) != 0;
    }
    // The run's stereo 16-bit wave log, at the rate the driver really runs at. Each log opened
    // gets an id; its first frames are reported as WaveLogStart with that id.
    bool OpenWaveFile(const std::string& path);
    bool CloseWaveFile();
    bool IsWaveFileOpen() const { return m_WaveLog.IsOpen(); }
    // The id of the log opened last (0 before any).
    int GetWaveLogId() const { return m_WaveLogId.load(std::memory_order_acquire); }
    // The rate in the header of the log open now (0: none open).
    int GetWaveLogRate() const { return m_WaveLogRate.load(std::memory_order_acquire); }
    // Called after a reload of the driver (the stream stopped) whose rate differs from the one
    // before, on the thread that reloaded it, with the old and the new rate.
    void SetRateChangeListener(std::function<void(int, int)> listener);

    // The processing of one buffer (driver's thread).
    void ProcessBuffers(CQvBuffer<int>* a, CQvBuffer<int>* b);
    // False while the driver's buffer size is not a whole number of blocks: capture and exchange
    // are then refused.
    bool BlocksUsable() const { return m_BlocksUsable.load(std::memory_order_acquire); }

    // Normalised-and-trimmed cut of a recording (never on the driver's thread).
    int TrimRecording(double factor, CQvBuffer<int>& destination, CQvBuffer<int>& source,
                      CQvBuffer<int>& work, int& threshold, int start, int end);

    // Events of the exchange, in order; the consumer is one thread. Their buffer numbers count
    // blocks of kBlockSize samples.
    std::size_t PopEvents(TQvExchangeEvent* out, std::size_t max) { return m_Events.Pop(out, max); }
    // Events that found the ring full (the newest are the ones lost), since construction.
    long long GetDroppedEvents() const { return static_cast<long long>(m_Events.Dropped()); }
    // A reader that starts now discards what older events the ring still holds; returns how
    // many. Call it on the consumer's thread.
    std::size_t SkipPendingEvents();
    // Blocks of kBlockSize samples processed since construction.
    long long GetBufferCount() const { return m_BufferCounter.load(std::memory_order_acquire); }
    // Samples processed since the program's first audio object started; a new audio object and
    // a restarted stream go on from where the count stood.
    long long GetSampleClock() const { return m_SampleClock.load(std::memory_order_acquire); }
    // A simulated subject speaking into the microphone channel (pilot runs); null for none. The
    // subject must outlive its use: detach it before it goes.
    void SetPilotSubject(CQvPilotSubject* subject) {
        m_pPilotSubject.store(subject, std::memory_order_release);
    }

    // The last trigger (sound or manual) and the last trial onset before it, as sample clock
    // values (-1 before the first); for the experimenter's status view.
    long long GetLastTriggerSample() const {
        return m_LastTriggerSample.load(std::memory_order_acquire);
    }
    long long GetLastOnsetSample() const {
        return m_LastOnsetSample.load(std::memory_order_acquire);
    }
    bool WasLastTriggerManual() const {
        return m_LastTriggerManual.load(std::memory_order_acquire);
    }

    int GetExchangeState() const { return m_ExchangeState.load(std::memory_order_acquire); }
    int GetCaptureState() const { return m_CaptureState.load(std::memory_order_acquire); }
    CQvWaveLogWriter& GetWaveLog() { return m_WaveLog; }

    // Requests and state shared with the run control, presentation and display threads.
    std::atomic<bool> m_bRecording{false};
    std::atomic<bool> m_bExchangeTrigger{false};
    std::atomic<bool> m_bPlaybackTrigger{false};
    std::atomic<bool> m_bTone200Request{false};
    std::atomic<bool> m_bTone800Request{false};
    std::atomic<bool> m_bSoundTriggerArmed{false};
    CQvWindowLatch m_bManualTriggerEnabled;
    // The recording a capture or a playback request is for: written by the one thread that
    // makes those requests (the run control), read by the driver's thread. A trigger keeps its
    // own index, and displays read the index of the last capture below.
    std::atomic<int> m_CurrentIndex{0};
    std::atomic<int> m_ToneCounter{0};
    // Blocks of the beep still to make (written by the driver's thread only).
    std::atomic<int> m_BeepCounter{0};
    int m_FadeLength = kDefaultFadeLength;

    // Links to the settings.
    std::atomic<bool>* m_pToneFlag = nullptr;
    std::atomic<bool>* m_pExperimenterChannel = nullptr;
    std::atomic<double>* m_pInputGain = nullptr;
    std::atomic<std::atomic<int>*> m_pTriggerThreshold{nullptr};
    std::atomic<int>* m_pThreshold1 = nullptr;
    std::atomic<int>* m_pThreshold2 = nullptr;
    std::atomic<int>* m_pThreshold3 = nullptr;
    std::atomic<int>* m_pThreshold4 = nullptr;
    std::atomic<int>* m_pCrossTalkCancel = nullptr;
    std::atomic<int>* m_pRecordingIndex = nullptr;
    std::atomic<double>* m_pLowPassWeight = nullptr;

    // The recording the last capture went into, set on the driver's thread before the
    // recording-done event (-1: none yet). The capture is handed over in place: a display copies
    // it off the driver's thread.
    int GetLastCaptureIndex() const { return m_LastCaptureIndex.load(std::memory_order_acquire); }

    std::unique_ptr<CQvBuffer<int>> m_pLastRecording;
    std::unique_ptr<CQvBuffer<int>> m_pNormalized;
    std::unique_ptr<CQvBuffer<int>> m_pEnvelope;
    // The two events a display thread waits on together share one wake word.
    CQvWakeWord m_DisplayWakeWord;
    CQvEvent m_hBufferEvent{CQvEvent::AutoReset, &m_DisplayWakeWord};
    CQvEvent m_hRecordingDoneEvent{CQvEvent::AutoReset, &m_DisplayWakeWord};

    // A copy of channel A (after the gain), block by block, for a live view on another thread:
    // the view never reads the driver's own buffers. Off until a view asks for it.
    void EnableMicrophoneTap(bool on) { m_MicTapOn.store(on, std::memory_order_release); }
    // Up to max samples, oldest first (one consumer thread).
    std::size_t PopMicrophoneTap(int* out, std::size_t max) { return m_MicTap.Pop(out, max); }
    long long GetMicrophoneTapDropped() const { return static_cast<long long>(m_MicTap.Dropped()); }

    // The microphone for the session log's speech onsets: every block with its sample clock,
    // through a ring that holds about twelve seconds at 44.1 kHz. Off until a log asks for it.
    void EnableSpeechTap(bool on) { m_SpeechTapOn.store(on, std::memory_order_release); }
    std::size_t PopSpeechTap(TQvMicrophoneBlock* out, std::size_t max) {
        return m_SpeechTap.Pop(out, max);
    }

private:
    static void ProcessThunk(void* context, CQvBuffer<int>* a, CQvBuffer<int>* b);
    void PushSpeechTap(const CQvBuffer<int>& a);
    static void BufferSizeThunk(void* context, int size);

    // Everything ProcessBuffers does, for one block (or, at a size that is no whole number of
    // blocks, for the whole buffer with capture and exchange refused).
    void ProcessBlock(CQvBuffer<int>& a, CQvBuffer<int>& b);
    void AmplifyInputs(CQvBuffer<int>& a, CQvBuffer<int>& b);
    void CheckSoundTrigger(CQvBuffer<int>& a);
    void CheckManualTrigger();
    // Reports the trigger and asks the exchange for the recording of the current index.
    void FireTrigger(double level, bool manual);
    // A new request of Beep is taken at the start of the block; a trial's onset also moves the
    // onset serial, so everything in the onset's block belongs to the new trial.
    void TakeBeepRequest();
    // The first block after a (re)start of the stream is reported.
    void CheckStreamStart();
    void RunExchange(CQvBuffer<int>& a, CQvBuffer<int>& b);
    void RunCapture(const CQvBuffer<int>& a);
    void RunExchangeStates(CQvBuffer<int>& a, CQvBuffer<int>& b);
    void RunTones(CQvBuffer<int>& b);
    // B := the guide-tone generator's next samples times factor (nearest integer).
    void ToneBlock(CQvBuffer<int>& b, double factor);
    void LowPass(CQvBuffer<int>& a);
    void WriteWaveFrames(const CQvBuffer<int>& a, const CQvBuffer<int>& b);
    void FinishOutputs(CQvBuffer<int>& b);
    // One step of a tone or beep counter: true when a block is due. A request that lands while
    // the block is being made is never overwritten by the decrement.
    static bool TakeCounterBlock(std::atomic<int>& counter, int& seen);
    static void EndCounterBlock(std::atomic<int>& counter, int seen);
    // A Beep request: its serial, the blocks and the tag + 1 in one word, so the three are read
    // together. Serial in bits 48-63, blocks in 32-47, tag + 1 in 0-31.
    static constexpr int kBeepSerialShift = 48;
    static constexpr int kBeepBlocksShift = 32;
    // The recording at index, or null outside the store (the request is then reported).
    CQvBuffer<int>* RecordingAt(int index);
    void Report(TQvExchangeEvent::EKind kind, int index = -1, double value = 0.0,
                long long sample = -1, int waveLog = 0);
    void ReportEndAfterBlock(TQvExchangeEvent::EKind kind, int n);

    CQvSignalGenerator m_ToneGenerator;
    CQvSignalGenerator m_BeepGenerator;
    std::unique_ptr<CQvCrossfade> m_pCrossfade;
    CQvIntegrator m_LowPass;
    CQvIntegrator m_EnvelopeSmoother;
    CQvIntegrator m_LevelSmoother;
    CQvWaveLogWriter m_WaveLog;
    std::vector<TQvStereoFrame> m_WaveFrames;
    std::function<void(int)> m_pBufferSizeListener;
    std::function<void(int, int)> m_RateChangeListener;
    int m_LastRate = 0; // the rate of the last reload (reloading thread, serialised by the host)
    // A frequency asked for by PlayTone, taken over by the driver's thread (0: none pending), so
    // the generator is only ever touched there.
    std::atomic<double> m_PendingToneFrequency{0.0};

    // Capture and exchange state, across buffers.
    std::atomic<int> m_CaptureState{0};
    CQvBuffer<int>* m_pCapture = nullptr;
    int m_CaptureIndex = -1;
    bool m_CaptureRefused = false;
    int m_WritePosition = 0;
    std::atomic<int> m_ExchangeState{0};
    CQvBuffer<int>* m_pPlaying = nullptr;
    int m_PlayingIndex = -1;
    int m_PlayingBlockCount = 0;
    int m_BlocksLeft = 0;
    int m_ReadPosition = 0;

    // The blocks a larger driver buffer is cut into, preallocated.
    CQvBuffer<int> m_BlockA{kBlockSize};
    CQvBuffer<int> m_BlockB{kBlockSize};
    std::atomic<bool> m_BlocksUsable{true};
    CQvSpscRing<int> m_MicTap{64 * kBlockSize};
    std::atomic<bool> m_MicTapOn{false};
    CQvSpscRing<TQvMicrophoneBlock> m_SpeechTap{8192};
    std::atomic<bool> m_SpeechTapOn{false};

    CQvSpscRing<TQvExchangeEvent> m_Events{4096};
    std::atomic<long long> m_BufferCounter{0};
    std::atomic<long long> m_SampleClock{0};
    std::atomic<unsigned long long> m_BeepRequest{0};
    std::atomic<unsigned> m_BeepSerial{0};
    // The target window's opening number (high 32 bits) and the onset serial (low 32 bits) of a
    // manual press; 0: none.
    std::atomic<unsigned long long> m_ManualPress{0};
    std::atomic<long long> m_OnsetSerialShared{0};
    std::atomic<int> m_LastCaptureIndex{-1};
    std::atomic<int> m_WaveLogId{0};
    std::atomic<int> m_WaveLogRate{0};
    // The id of a log opened and not yet given its first frames (0: none).
    std::atomic<int> m_WaveLogFirstFrames{0};
    std::atomic<long long> m_LastTriggerSample{-1};
    std::atomic<long long> m_LastOnsetSample{-1};
    std::atomic<bool> m_LastTriggerManual{false};
    std::atomic<CQvPilotSubject*> m_pPilotSubject{nullptr};
    // Driver's thread only.
    bool m_VoiceAbove = false;
    bool m_WindowWasOpen = false;
    unsigned m_WindowOpeningsSeen = 0;
    unsigned m_BeepSerialSeen = 0;
    long long m_OnsetSerial = 0;
    long long m_StreamStartsSeen = 0;
    int m_TriggerIndex = -1;
    bool m_TriggerPending = false;
};
