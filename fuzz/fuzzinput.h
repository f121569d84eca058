#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The readers take paths: each input is written to a file of this process's own scratch folder.
// The folder and a quiet program state (no message boxes, no console echo) are made on first
// use.
class CFuzzInput {
public:
    // The scratch folder, with a final "/".
    static const std::string& Folder();
    // Writes the bytes to Folder() + name and returns the path.
    static std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size);
    // Lets go of what the program keeps between inputs (the info, log and trace lines), so that
    // memory an input leaves behind is a leak the fuzzer reports, not the log's history.
    static void EndOfInput();
};
