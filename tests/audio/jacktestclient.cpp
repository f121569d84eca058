/*
 * Drives two constant test signals into another JACK client and checks what comes back from it.
 * The constructor opens the client without starting a server, registers two output ports (feeds)
 * and two input ports (listens), installs Process and activates. Process then runs once per period
 * on JACK's thread. It shares state with the test thread only through the atomic arrays: it reads
 * m_Feed and m_Expected and writes m_Last and m_Matches. If jack_client_open fails, m_Client stays
 * null and no ports are registered.
 */
#include "audio/jacktestclient.h"

#include <jack/jack.h>

#include <cmath>

CJackTestClient::CJackTestClient() {
    // Every atomic slot is stored before the callback is installed, so Process never reads an
    // unset value.
    for (int i = 0; i < 2; ++i) {
        m_Feed[i].store(0.0f);
        m_Expected[i].store(0.0f);
        m_Last[i].store(0.0f);
        m_Matches[i].store(0);
    }
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs instead of launching one; IsOpen
    // reports the outcome.
    m_Client = jack_client_open("zaf-test-client", JackNoStartServer, &status);
    if (!m_Client)
        return;
    const char* feeds[] = {"feed_1", "feed_2"};
    const char* listens[] = {"listen_1", "listen_2"};
    for (int i = 0; i < 2; ++i) {
        m_FeedPorts[i] =
            jack_port_register(m_Client, feeds[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ListenPorts[i] =
            jack_port_register(m_Client, listens[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // JACK takes the process callback only before jack_activate, so this order is required.
    jack_set_process_callback(m_Client, &CJackTestClient::Process, this);
    jack_activate(m_Client);
}

CJackTestClient::~CJackTestClient() {
    if (m_Client) {
        // Deactivating first stops Process from running before the client and its ports are
        // closed.
        jack_deactivate(m_Client);
        jack_client_close(m_Client);
    }
}

bool CJackTestClient::ConnectTo(const std::string& client, std::string& error) {
    for (int i = 0; i < 2; ++i) {
        // Remote ports count from 0 while the feeds count from 1: feed_2 goes to "<client>:in_1",
        // and "<client>:out_1" goes to listen_2.
        const std::string in = client + ":in_" + std::to_string(i);
        const std::string out = client + ":out_" + std::to_string(i);
        // The loop stops at the first refused connection; connections made before it stay in
        // place.
        if (jack_connect(m_Client, jack_port_name(m_FeedPorts[i]), in.c_str()) != 0) {
            error = "cannot connect to " + in;
            return false;
        }
        if (jack_connect(m_Client, out.c_str(), jack_port_name(m_ListenPorts[i])) != 0) {
            error = "cannot connect from " + out;
            return false;
        }
    }
    return true;
}

bool CJackTestClient::SetServerPeriod(unsigned frames) {
    // jack_set_buffer_size returns 0 on success; with no client the call is skipped and the result
    // is false.
    return m_Client && jack_set_buffer_size(m_Client, frames) == 0;
}

long CJackTestClient::PortLatency(const std::string& name, bool capture) const {
    jack_port_t* port = jack_port_by_name(m_Client, name.c_str());
    if (!port)
        return -1;
    jack_latency_range_t range{};
    jack_port_get_latency_range(port, capture ? JackCaptureLatency : JackPlaybackLatency, &range);
    // Only the upper end is returned, so a range of {256, 512} gives 512.
    return static_cast<long>(range.max);
}

int CJackTestClient::Process(unsigned frames, void* param) {
    auto* self = static_cast<CJackTestClient*>(param);
    for (int i = 0; i < 2; ++i) {
        auto* feed = static_cast<float*>(jack_port_get_buffer(self->m_FeedPorts[i], frames));
        const float value = self->m_Feed[i].load();
        for (unsigned f = 0; f < frames; ++f)
            feed[f] = value;
        const auto* listen =
            static_cast<const float*>(jack_port_get_buffer(self->m_ListenPorts[i], frames));
        const float expected = self->m_Expected[i].load();
        // Starting false for a zero-frame period keeps an empty period from counting as a match.
        bool all = frames > 0;
        for (unsigned f = 0; f < frames; ++f)
            all = all && std::fabs(listen[f] - expected) < 1e-6f;
        self->m_Last[i].store(frames > 0 ? listen[frames - 1] : 0.0f);
        // A single mismatched period resets the count, so Matches(i) == 5 means the last five
        // periods all matched.
        if (all)
            self->m_Matches[i].fetch_add(1);
        else
            self->m_Matches[i].store(0);
    }
    return 0;
}
