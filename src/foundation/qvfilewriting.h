#pragma once

#include <string>

// Writes text to path through a temporary file beside it that is renamed over path only once
// it is whole: a reader never finds half a file, and a failed write leaves the old one. False
// with the reason in error.
bool QvWriteFileWhole(const std::string& path, const std::string& text, std::string& error);
