#pragma once

#include <string>

// The private home folder every test program runs in (HOME and the XDG folders point into it).
const std::string& TestHome();

// Set by the GUI test support before main runs: makes the QApplication.
extern int (*g_ZafTestAppHook)(int& argc, char** argv);
extern void (*g_ZafTestAppCleanup)();
