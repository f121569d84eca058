/*
 * Links an output port of a PipeWire node to one of its input ports through a graph connection of
 * its own. The link proxy is destroyed under the graph's lock when the object is destroyed.
 * Connect opens the graph if needed, finds the port ids by name under the lock, creates the link,
 * and then waits for the server's answer.
 */
#include "qvpipewireloopback.h"

#include "audio/drivers/qvpipewiregraph.h"

#include <pipewire/pipewire.h>

CQvPipeWireLoopback::CQvPipeWireLoopback() : m_Graph(std::make_unique<CQvPipeWireGraph>()) {}

CQvPipeWireLoopback::~CQvPipeWireLoopback() {
    // The proxy is destroyed while holding the graph's lock, the same lock taken when it was
    // created.
    if (m_Link) {
        CQvPipeWireGraph::CLock lock(*m_Graph);
        pw_proxy_destroy(m_Link);
    }
}

bool CQvPipeWireLoopback::Connect(uint32_t node, const std::string& from, const std::string& to,
                                  std::string& error) {
    if (!m_Graph->IsConnected() && !m_Graph->Connect(error))
        return false;
    {
        CQvPipeWireGraph::CLock lock(*m_Graph);
        uint32_t output = 0, input = 0;
        // An id of 0 means not found. If two ports share a name, the last one listed is used.
        for (const CQvPipeWireGraph::TPort& port : m_Graph->PortsOf(node)) {
            if (port.output && port.name == from)
                output = port.id;
            if (!port.output && port.name == to)
                input = port.id;
        }
        if (output == 0 || input == 0) {
            error = "PipeWire node " + std::to_string(node) + " has no port '" +
                    (output == 0 ? from : to) + "'";
            return false;
        }
        m_Link = m_Graph->Link(output, input);
    }
    // The link exists once the server has answered for it.
    if (!m_Link || !m_Graph->Sync() || m_Graph->IsLost()) {
        error = "PipeWire could not link " + from + " to " + to;
        return false;
    }
    return true;
}
