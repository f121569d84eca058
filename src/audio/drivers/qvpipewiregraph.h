#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_proxy;

// A connection to the PipeWire server of this session (the one XDG_RUNTIME_DIR and PIPEWIRE_REMOTE
// lead to) and the server's nodes and ports as its registry announces them. It runs its own
// PipeWire thread; every call from another thread takes the thread's lock (CLock).
class CQvPipeWireGraph {
public:
    struct TNode {
        uint32_t id = 0;
        std::string name;        // node.name
        std::string description; // node.description, else node.nick, else node.name
        std::string mediaClass;  // Audio/Source, Audio/Sink, ...
    };
    struct TPort {
        uint32_t id = 0;
        uint32_t node = 0;
        bool output = false; // port.direction "out"
        bool monitor = false;
        bool physical = false;
        std::string name;
    };

    CQvPipeWireGraph();
    ~CQvPipeWireGraph();
    CQvPipeWireGraph(const CQvPipeWireGraph&) = delete;
    CQvPipeWireGraph& operator=(const CQvPipeWireGraph&) = delete;

    // Connects without starting a server; false with the reason when none answers.
    bool Connect(std::string& error);
    bool IsConnected() const { return m_Core != nullptr; }
    // Waits until the server has answered everything asked so far (the registry included).
    bool Sync();
    // True once the server closed the connection.
    bool IsLost() const;

    // Copies of the registry's view (take the lock or call from the PipeWire thread).
    std::vector<TNode> Nodes() const;
    std::vector<TPort> PortsOf(uint32_t node) const;
    const TNode* FindNode(uint32_t id) const;

    // Links an output port to an input port (global ids) for as long as the returned proxy lives
    // (destroy it with pw_proxy_destroy); null when the server cannot be asked. Take the lock.
    pw_proxy* Link(uint32_t outputPort, uint32_t inputPort) const;

    pw_thread_loop* Loop() const { return m_Loop; }
    pw_core* Core() const { return m_Core; }

    // The PipeWire thread's lock, for the calls that need it.
    class CLock {
    public:
        explicit CLock(const CQvPipeWireGraph& graph);
        ~CLock();
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;

    private:
        pw_thread_loop* m_Loop;
    };

    // Called by the listeners on the PipeWire thread.
    void OnGlobal(uint32_t id, const char* type, const struct spa_dict* props);
    void OnGlobalRemove(uint32_t id);
    void OnDone(uint32_t id, int seq);
    void OnError(uint32_t id, int res, const char* message);

private:
    struct THooks;
    pw_thread_loop* m_Loop = nullptr;
    pw_context* m_Context = nullptr;
    pw_core* m_Core = nullptr;
    pw_registry* m_Registry = nullptr;
    std::unique_ptr<THooks> m_Hooks;
    std::map<uint32_t, TNode> m_Nodes;
    std::map<uint32_t, TPort> m_Ports;
    int m_PendingSeq = -1;
    bool m_Done = false;
    bool m_Lost = false;
};
