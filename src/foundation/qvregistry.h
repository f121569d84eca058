#pragma once

#include <string>

// Persistent settings under one root: sections hold integers and texts; doubles, pairs and
// rectangles are stored as formatted text. The store is one INI file per user,
// $XDG_CONFIG_HOME/<key>.conf (sections are the file's groups). Every write is saved at once,
// atomically, so a crash loses nothing already written. One lock serialises all access.

// key is "Company\Program" (either separator); returns true once the root is set.
bool InitRegistry(const std::string& key);
// Forgets the root (tests, and programs that switch users' stores).
void CloseRegistry();
// From now on reads and writes go to a private copy of the user's file, removed when the
// registry closes: the stored settings never change (a rehearsal run). False when no copy can be
// made.
bool UseRegistryScratchCopy();
// The file behind the root; empty before InitRegistry.
std::string GetRegistryFilePath();

int ReadRegistryInt(const std::string& section, const std::string& name, int defaultValue);
std::string ReadRegistryString(const std::string& section, const std::string& name,
                               const std::string& defaultValue);
bool WriteRegistryInt(const std::string& section, const std::string& name, int value);
bool WriteRegistryString(const std::string& section, const std::string& name,
                         const std::string& value);

// Written with "%1.10f" and read back through a single-precision scan, so about seven significant
// digits survive.
double ReadRegistryDouble(const std::string& section, const std::string& name, double defaultValue);
bool WriteRegistryDouble(const std::string& section, const std::string& name, double value);

// "%d, %d"; false (outputs untouched) when missing, empty or not two numbers.
bool ReadRegistryPair(const std::string& section, const std::string& name, int& first, int& second);
bool WriteRegistryPair(const std::string& section, const std::string& name, int first, int second);

// "%d, %d, %d, %d"; false (outputs untouched) unless all four numbers are read.
bool ReadRegistryRect(const std::string& section, const std::string& name, int& a, int& b, int& c,
                      int& d);
bool WriteRegistryRect(const std::string& section, const std::string& name, int a, int b, int c,
                       int d);
