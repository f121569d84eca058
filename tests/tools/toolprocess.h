#pragma once

#include <QStringList>

#include <cstdint>
#include <string>

// One run of a command-line tool: its exit status and both output streams.
struct ToolProcess {
    int exitCode = -1;
    std::string out;
    std::string err;

    // Runs the program to its end (at most two minutes); exitCode stays -1 when it does not end.
    // environment: "NAME=value" entries set for the program on top of this process's own.
    static ToolProcess Run(const char* program, const QStringList& arguments,
                           const QStringList& environment = {});
};

// A wave file's bytes: a 16-byte "fmt " chunk of the given format, then frames of samples made
// by sample(frame) (cut to the sample size, little endian).
std::string WaveBytes(int bits, int rate, int frames, std::int32_t (*sample)(int frame));
