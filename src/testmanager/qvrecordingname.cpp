/*
 * Checks recording names before they become file names and turns them into loggable text. Both
 * treat bytes below 0x20 and 0x7F as control characters. Bytes from 0x80 up count as ordinary, so
 * multi-byte text passes unchanged.
 */
#include "testmanager/qvrecordingname.h"

#include <cstdio>

namespace {
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
} // namespace

bool CQvRecordingName::IsSafeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || IsControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string CQvRecordingName::Printable(const std::string& name) {
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControl(byte)) {
            text += c;
            continue;
        }
        char escaped[8];
        // For example, a tab becomes \x09. The four characters and the terminator fit in the
        // 8-byte buffer.
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
    }
    return text;
}
