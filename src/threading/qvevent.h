#pragma once

#include <atomic>
#include <cstdint>

// The word that waiters sleep on (a futex). Events that are waited on together share one word;
// every Set on any of them bumps it and wakes the sleepers, who then look at the events again.
class CQvWakeWord {
public:
    void Bump();
    // Sleeps while the word still equals expected, at most timeoutMs (-1: no limit).
    void Wait(std::uint32_t expected, int timeoutMs);
    std::uint32_t Load() const { return m_Seq.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint32_t> m_Seq{0};
};

// A Windows-style event. Set never locks or allocates, so the sound driver's callback may signal
// one. An auto-reset event lets exactly one wait through per Set; a manual-reset one stays
// signalled until Reset.
class CQvEvent {
public:
    enum EKind { AutoReset, ManualReset };

    // shared: the wake word of a group of events waited on together; null for an own word.
    explicit CQvEvent(EKind kind, CQvWakeWord* shared = nullptr);
    CQvEvent(const CQvEvent&) = delete;
    CQvEvent& operator=(const CQvEvent&) = delete;

    void Set();
    void Reset();
    // True when signalled, false on time-out (-1: no limit).
    bool Wait(int timeoutMs = -1);
    bool IsSet() const { return m_State.load(std::memory_order_acquire) != 0; }
    CQvWakeWord* GetWakeWord() const { return m_Word; }

    // Waits until one of the two events (which must share a wake word) is signalled; returns its
    // index (0 or 1; the first wins when both are), or -1 on time-out.
    static int WaitAny(CQvEvent& first, CQvEvent& second, int timeoutMs);

private:
    bool TryConsume();

    EKind m_Kind;
    std::atomic<std::uint32_t> m_State{0};
    CQvWakeWord m_OwnWord;
    CQvWakeWord* m_Word;
};
