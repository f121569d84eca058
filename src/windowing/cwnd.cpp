/*
 * Default message handling for program windows: every message yields 0.
 */
#include "windowing/cwnd.h"

LRESULT CWnd::WindowProc(unsigned, WPARAM, LPARAM) {
    return 0;
}
