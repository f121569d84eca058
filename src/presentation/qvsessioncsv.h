#pragma once

#include "presentation/qvsessiontrial.h"

#include <string>

// The session log's table: one comma-separated line per trial, fields quoted as RFC 4180 asks.
class CQvSessionCsv {
public:
    static const char* Header();
    // One line with its line end.
    static std::string Line(const TQvSessionTrial& trial, int rate);
    // The field as it goes into the file: quoted when it holds a comma, a quote or a line end.
    static std::string Field(const std::string& text);
};
