#pragma once

#include "presentation/qvsessiontrial.h"

#include <optional>
#include <string>

// The session log's table: one comma-separated line per trial, fields quoted as RFC 4180 asks.
class CQvSessionCsv {
public:
    static const char* Header();
    // One line with its line end.
    static std::string Line(const TQvSessionTrial& trial, int rate);
    // The field as it goes into the file: quoted when it holds a comma, a quote or a line end.
    static std::string Field(const std::string& text);
    // A time in ms and a level in dB as the log's columns hold them (2 and 1 decimals); empty
    // for no time.
    static std::string Milliseconds(const std::optional<double>& ms);
    static std::string Decibels(double db);
};
