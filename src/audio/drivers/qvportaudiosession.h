#pragma once

// Keeps PortAudio initialised while any holder lives. The device list is scanned when the first
// holder appears, so a sound server started later is seen once every holder has gone.
// Holders are created and destroyed off the real-time threads.
class CQvPortAudioSession {
public:
    CQvPortAudioSession();
    ~CQvPortAudioSession();
    CQvPortAudioSession(const CQvPortAudioSession&) = delete;
    CQvPortAudioSession& operator=(const CQvPortAudioSession&) = delete;

    bool IsOk() const { return m_Ok; }

    // PortAudio opens a JACK client of its own while initialised; it carries no sound (JACK
    // devices are driven by CQvJackDriver) and keeps out of the way of the client "ZAF".
    static constexpr const char* kClientName = "ZAF-PortAudio";

private:
    bool m_Ok = false;
};
