/*
 * Drives a running program through two JACK clients whose process callbacks run on JACK's threads,
 * while the test thread arms them and reads the results. All shared state is atomic: Arm writes
 * the burst parameters and sets m_Armed, Feed consumes that flag once to fix the absolute burst
 * frame and then writes the burst into each period, and Listen scans the output from the armed
 * period on for the first frame holding the watched value. The expected order is construction,
 * ConnectTo, Arm, then polling BurstFrame, FirstWatchedFrame and BurstOver.
 */
#include "audio/jackonsetclient.h"

#include <jack/jack.h>

#include <cmath>

CJackOnsetClient::CJackOnsetClient() {
    jack_status_t status{};
    m_Feeder = jack_client_open("zaf-onset-feeder", JackNoStartServer, &status);
    m_Listener = jack_client_open("zaf-onset-listener", JackNoStartServer, &status);
    // If either client fails, no ports or callbacks are set up; IsOpen is false and the destructor
    // closes whichever one did open.
    if (!m_Feeder || !m_Listener)
        return;
    m_Feed = jack_port_register(m_Feeder, "mic", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    m_Listen = jack_port_register(m_Listener, "ear", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_Feeder, &CJackOnsetClient::Feed, this);
    jack_set_process_callback(m_Listener, &CJackOnsetClient::Listen, this);
    jack_set_xrun_callback(
        m_Feeder,
        [](void* self) {
            static_cast<CJackOnsetClient*>(self)->m_Xruns.fetch_add(1);
            return 0;
        },
        this);
    jack_activate(m_Feeder);
    jack_activate(m_Listener);
}

CJackOnsetClient::~CJackOnsetClient() {
    for (jack_client_t* client : {m_Listener, m_Feeder}) {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
}

bool CJackOnsetClient::ConnectTo(const std::string& client, std::string& error) {
    // If the second connection fails, the first stays made.
    if (jack_connect(m_Feeder, jack_port_name(m_Feed), (client + ":in_0").c_str()) != 0) {
        error = "cannot connect to " + client + ":in_0";
        return false;
    }
    if (jack_connect(m_Listener, (client + ":out_0").c_str(), jack_port_name(m_Listen)) != 0) {
        error = "cannot connect from " + client + ":out_0";
        return false;
    }
    return true;
}

// The parameters are stored before m_Armed is set, so a Feed that sees the flag reads the new
// values; the -1 resets keep results of an earlier burst from counting.
void CJackOnsetClient::Arm(float level, int length, int periodsAhead, int offset, float watch) {
    m_Level.store(level);
    m_Length.store(length);
    m_PeriodsAhead.store(periodsAhead);
    m_Offset.store(offset);
    m_WatchValue.store(watch);
    m_Watched.store(-1);
    m_WatchFrom.store(-1);
    m_BurstFrame.store(-1);
    m_Armed.store(true);
}

bool CJackOnsetClient::BurstOver(int periods) const {
    // Example: burst 1000, length 64, period 64, periods 2 gives true once m_FedUntil reaches
    // 1192.
    const long long burst = m_BurstFrame.load();
    return burst >= 0 && m_FedUntil.load() >=
                             burst + m_Length.load() + static_cast<long long>(periods) * m_Period;
}

int CJackOnsetClient::Feed(unsigned frames, void* param) {
    auto* self = static_cast<CJackOnsetClient*>(param);
    const long long start = static_cast<long long>(jack_last_frame_time(self->m_Feeder));
    self->m_Period.store(static_cast<int>(frames));
    // Example: start 6400, 64 frames, periodsAhead 2, offset 10 gives periodStart 6528 and burst
    // frame 6538.
    if (self->m_Armed.exchange(false)) {
        const long long periodStart =
            start + static_cast<long long>(self->m_PeriodsAhead.load()) * frames;
        self->m_WatchFrom.store(periodStart);
        self->m_BurstFrame.store(periodStart + self->m_Offset.load());
    }
    // Until armed the burst frame is -1, so every period is silence.
    const long long burst = self->m_BurstFrame.load();
    const long long end = burst + self->m_Length.load();
    auto* feed = static_cast<float*>(jack_port_get_buffer(self->m_Feed, frames));
    for (unsigned f = 0; f < frames; ++f) {
        const long long frame = start + f;
        feed[f] = burst >= 0 && frame >= burst && frame < end ? self->m_Level.load() : 0.0f;
    }
    self->m_FedUntil.store(start + frames);
    return 0;
}

int CJackOnsetClient::Listen(unsigned frames, void* param) {
    auto* self = static_cast<CJackOnsetClient*>(param);
    const long long start = static_cast<long long>(jack_last_frame_time(self->m_Listener));
    const auto* ear = static_cast<const float*>(jack_port_get_buffer(self->m_Listen, frames));
    const long long from = self->m_WatchFrom.load();
    // Once a frame has been found the scan stops, so only the first match is kept.
    if (from >= 0 && self->m_Watched.load() < 0) {
        const float watch = self->m_WatchValue.load();
        for (unsigned f = 0; f < frames; ++f) {
            // Frames before the armed period are skipped; the match allows a difference below
            // 1e-4.
            if (start + f >= from && std::fabs(ear[f] - watch) < 1e-4f) {
                self->m_Watched.store(start + f);
                break;
            }
        }
    }
    return 0;
}
