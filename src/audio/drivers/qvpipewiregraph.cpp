/*
 * Keeps one connection to the session's PipeWire server on a thread loop of its own and mirrors
 * the registry's node and port globals into two maps keyed by global id. Connect builds the loop,
 * context, core and registry, and hooks the file-local callbacks, which forward to OnGlobal,
 * OnGlobalRemove, OnDone and OnError with the graph as their data. Sync waits under the loop's
 * lock for the done event that matches the sequence it sent, while OnError marks the connection
 * lost on a broken pipe; both signal the loop so the waiter wakes. The destructor stops the loop
 * first, then frees the rest in reverse order of creation.
 */
#include "audio/drivers/qvpipewiregraph.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {
// Plenty for a local server; a server that does not answer in this time is treated as gone.
constexpr int kSyncTimeoutS = 5;

void InitOnce() {
    // pw_init runs once per process, however many graphs connect.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::string Text(const spa_dict* props, const char* key) {
    // A missing dictionary or key gives an empty string, so callers compare text instead of
    // testing for null.
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

void Global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    static_cast<CQvPipeWireGraph*>(data)->OnGlobal(id, type, props);
}

void GlobalRemove(void* data, uint32_t id) {
    static_cast<CQvPipeWireGraph*>(data)->OnGlobalRemove(id);
}

void Done(void* data, uint32_t id, int seq) {
    static_cast<CQvPipeWireGraph*>(data)->OnDone(id, seq);
}

void Error(void* data, uint32_t id, int, int res, const char* message) {
    static_cast<CQvPipeWireGraph*>(data)->OnError(id, res, message);
}

const pw_registry_events kRegistryEvents = [] {
    // Members left zeroed are callbacks the loop will not call.
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &Global;
    events.global_remove = &GlobalRemove;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = &Done;
    events.error = &Error;
    return events;
}();
} // namespace

struct CQvPipeWireGraph::THooks {
    spa_hook core{};
    spa_hook registry{};
};

CQvPipeWireGraph::CQvPipeWireGraph() : m_Hooks(std::make_unique<THooks>()) {}

CQvPipeWireGraph::~CQvPipeWireGraph() {
    // Stopping the thread first means no callback runs while hooks and proxies are torn down. Each
    // step is guarded, so a half-finished Connect is cleaned up too.
    if (m_Loop)
        pw_thread_loop_stop(m_Loop);
    if (m_Registry) {
        spa_hook_remove(&m_Hooks->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_Registry));
    }
    if (m_Core) {
        spa_hook_remove(&m_Hooks->core);
        pw_core_disconnect(m_Core);
    }
    if (m_Context)
        pw_context_destroy(m_Context);
    if (m_Loop)
        pw_thread_loop_destroy(m_Loop);
}

bool CQvPipeWireGraph::Connect(std::string& error) {
    InitOnce();
    m_Loop = pw_thread_loop_new("zaf-pipewire", nullptr);
    if (!m_Loop) {
        error = "cannot make the PipeWire thread";
        return false;
    }
    m_Context = pw_context_new(pw_thread_loop_get_loop(m_Loop), nullptr, 0);
    // On failure the parts made so far stay set and are freed by the destructor.
    if (!m_Context || pw_thread_loop_start(m_Loop) != 0) {
        error = "cannot start the PipeWire thread";
        return false;
    }
    {
        // The loop thread already runs here, so connecting and adding listeners must hold its
        // lock.
        CLock lock(*this);
        m_Core = pw_context_connect(m_Context, nullptr, 0);
        if (!m_Core) {
            error = std::string("no PipeWire server answers (") + std::strerror(errno) + ")";
            return false;
        }
        pw_core_add_listener(m_Core, &m_Hooks->core, &kCoreEvents, this);
        m_Registry = pw_core_get_registry(m_Core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(m_Registry, &m_Hooks->registry, &kRegistryEvents, this);
    }
    if (!Sync()) {
        error = "the PipeWire server does not answer";
        return false;
    }
    return true;
}

bool CQvPipeWireGraph::Sync() {
    if (!m_Core)
        return false;
    CLock lock(*this);
    m_Done = false;
    // The server answers this sequence only after everything sent before it, including the
    // registry's first burst of globals, so one done means the maps are complete.
    m_PendingSeq = pw_core_sync(m_Core, PW_ID_CORE, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSyncTimeoutS);
    while (!m_Done && !m_Lost) {
        // A non-zero return means the one-second wait timed out. The deadline is checked only
        // then, so with kSyncTimeoutS at 5 a silent server fails after about 5 to 6 seconds.
        if (pw_thread_loop_timed_wait(m_Loop, 1) != 0 && std::chrono::steady_clock::now() > end)
            return false;
    }
    return m_Done && !m_Lost;
}

bool CQvPipeWireGraph::IsLost() const {
    if (!m_Core)
        return true;
    CLock lock(*this);
    return m_Lost;
}

std::vector<CQvPipeWireGraph::TNode> CQvPipeWireGraph::Nodes() const {
    // Reads the map without locking, so the caller must hold CLock or be on the loop thread; nodes
    // come out in ascending id order.
    std::vector<TNode> nodes;
    for (const auto& [id, node] : m_Nodes)
        nodes.push_back(node);
    return nodes;
}

std::vector<CQvPipeWireGraph::TPort> CQvPipeWireGraph::PortsOf(uint32_t node) const {
    std::vector<TPort> ports;
    for (const auto& [id, port] : m_Ports)
        if (port.node == node)
            ports.push_back(port);
    return ports;
}

const CQvPipeWireGraph::TNode* CQvPipeWireGraph::FindNode(uint32_t id) const {
    const auto it = m_Nodes.find(id);
    // The pointer points into m_Nodes and is valid only until that id is removed.
    return it == m_Nodes.end() ? nullptr : &it->second;
}

pw_proxy* CQvPipeWireGraph::Link(uint32_t outputPort, uint32_t inputPort) const {
    if (!m_Core)
        return nullptr;
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outputPort);
    pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inputPort);
    // The link goes with the connection that made it.
    pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
    auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
        m_Core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    pw_properties_free(props);
    return proxy;
}

void CQvPipeWireGraph::OnGlobal(uint32_t id, const char* type, const spa_dict* props) {
    // Only node and port globals are kept; every other type is ignored.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        TNode node;
        node.id = id;
        node.name = Text(props, PW_KEY_NODE_NAME);
        node.description = Text(props, PW_KEY_NODE_DESCRIPTION);
        if (node.description.empty())
            node.description = Text(props, PW_KEY_NODE_NICK);
        if (node.description.empty())
            node.description = node.name;
        node.mediaClass = Text(props, PW_KEY_MEDIA_CLASS);
        m_Nodes[id] = node;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        TPort port;
        port.id = id;
        port.node =
            static_cast<uint32_t>(std::strtoul(Text(props, PW_KEY_NODE_ID).c_str(), nullptr, 10));
        port.output = Text(props, PW_KEY_PORT_DIRECTION) == "out";
        port.monitor = Text(props, PW_KEY_PORT_MONITOR) == "true";
        port.physical = Text(props, PW_KEY_PORT_PHYSICAL) == "true";
        port.name = Text(props, PW_KEY_PORT_NAME);
        m_Ports[id] = port;
    }
}

void CQvPipeWireGraph::OnGlobalRemove(uint32_t id) {
    // A global id names a node or a port, never both, so one of these erases is a no-op.
    m_Nodes.erase(id);
    m_Ports.erase(id);
}

void CQvPipeWireGraph::OnDone(uint32_t id, int seq) {
    // Done events for older syncs are ignored; only the latest pending sequence ends the wait in
    // Sync.
    if (id == PW_ID_CORE && seq == m_PendingSeq) {
        m_Done = true;
        pw_thread_loop_signal(m_Loop, false);
    }
}

void CQvPipeWireGraph::OnError(uint32_t id, int res, const char*) {
    // Only a broken pipe on the core counts as a lost server; other errors leave the state as it
    // is.
    if (id == PW_ID_CORE && res == -EPIPE) {
        m_Lost = true;
        pw_thread_loop_signal(m_Loop, false);
    }
}

// The loop pointer is taken when the lock is made, so a CLock is usable only after Connect has
// created the loop.
CQvPipeWireGraph::CLock::CLock(const CQvPipeWireGraph& graph) : m_Loop(graph.m_Loop) {
    pw_thread_loop_lock(m_Loop);
}

CQvPipeWireGraph::CLock::~CLock() {
    pw_thread_loop_unlock(m_Loop);
}
