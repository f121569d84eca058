/*
 * Makes a JACK port connection that lasts as long as the object. It opens its own client without
 * starting a server, and the destructor removes the connection only if Connect made it.
 */
#include "qvjackloopback.h"

#include <jack/jack.h>

#include <cerrno>

CQvJackLoopback::CQvJackLoopback() {
    jack_status_t status{};
    // If no server is running, m_Client stays null and Connect reports the failure.
    m_Client = jack_client_open("zaf-latency", JackNoStartServer, &status);
}

CQvJackLoopback::~CQvJackLoopback() {
    if (!m_Client)
        return;
    if (m_Connected)
        jack_disconnect(m_Client, m_From.c_str(), m_To.c_str());
    jack_client_close(m_Client);
}

bool CQvJackLoopback::Connect(const std::string& from, const std::string& to, std::string& error) {
    if (!m_Client) {
        error = "no JACK server answers";
        return false;
    }
    const int result = jack_connect(m_Client, from.c_str(), to.c_str());
    // A connection that already exists counts as success but leaves m_Connected false, so the
    // destructor does not remove a connection this object did not make.
    if (result != 0 && result != EEXIST) {
        error = "JACK could not connect " + from + " to " + to;
        return false;
    }
    m_From = from;
    m_To = to;
    m_Connected = result == 0;
    return true;
}
