#pragma once

#include <string>
#include <string_view>

// Text from experiment files: UTF-16 (little or big endian) when the bytes start with its
// byte-order mark, as spreadsheet programs save "Unicode text"; else UTF-8 when the bytes are
// valid UTF-8 (a byte-order mark is dropped); otherwise Windows-1252 as files made on older lab
// machines are. Returns UTF-8.
std::string DecodeText(std::string_view bytes);
// True when the bytes start with a UTF-16 byte-order mark (FF FE or FE FF).
bool HasUtf16ByteOrderMark(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);
