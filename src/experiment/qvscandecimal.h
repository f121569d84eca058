#pragma once

#include <cstddef>
#include <string_view>

// Reads one decimal integer the way scanf's "%d" does: white space is skipped, an optional sign
// and at least one digit follow. On success the value (held to the int range) is stored, pos is
// moved past the digits and true is returned; otherwise nothing changes.
bool ScanDecimal(std::string_view text, std::size_t& pos, int& value);
