#pragma once

#include <string>

typedef struct _jack_client jack_client_t;

// A cable inside JACK: connects one port to another through a client of its own. The connection
// goes when the object does.
class CQvJackLoopback {
public:
    CQvJackLoopback();
    ~CQvJackLoopback();
    CQvJackLoopback(const CQvJackLoopback&) = delete;
    CQvJackLoopback& operator=(const CQvJackLoopback&) = delete;

    // False with the reason when no server answers or the ports cannot be connected.
    bool Connect(const std::string& from, const std::string& to, std::string& error);

private:
    jack_client_t* m_Client = nullptr;
    std::string m_From;
    std::string m_To;
    bool m_Connected = false;
};
