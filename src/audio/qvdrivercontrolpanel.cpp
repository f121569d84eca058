/*
 * Keeps the process-wide control-panel implementation in one atomic pointer that any thread may
 * set or read; null means none is installed.
 */
#include "audio/qvdrivercontrolpanel.h"

#include <atomic>

namespace {
std::atomic<CQvDriverControlPanel*> g_Panel{nullptr};
}

void SetQvDriverControlPanel(CQvDriverControlPanel* panel) {
    // Release pairs with the acquire load, so a reader sees the panel fully built.
    g_Panel.store(panel, std::memory_order_release);
}

CQvDriverControlPanel* GetQvDriverControlPanel() {
    return g_Panel.load(std::memory_order_acquire);
}
