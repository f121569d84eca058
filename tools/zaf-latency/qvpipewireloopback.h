#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CQvPipeWireGraph;
struct pw_proxy;

// A cable inside the PipeWire graph: links an output port of a node to an input port of a node
// through a connection of its own. The link goes when the object does.
class CQvPipeWireLoopback {
public:
    CQvPipeWireLoopback();
    ~CQvPipeWireLoopback();
    CQvPipeWireLoopback(const CQvPipeWireLoopback&) = delete;
    CQvPipeWireLoopback& operator=(const CQvPipeWireLoopback&) = delete;

    // Links node's port `from` (an output) to its port `to` (an input); false with the reason
    // when no server answers, a port is missing or the link is refused.
    bool Connect(uint32_t node, const std::string& from, const std::string& to, std::string& error);

private:
    std::unique_ptr<CQvPipeWireGraph> m_Graph;
    pw_proxy* m_Link = nullptr;
};
