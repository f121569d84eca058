#pragma once

#include <string>
#include <vector>

// Whole-file wave reading and writing for the simulated driver, over the program's wave file
// classes, done off its real-time thread: the inputs are read into memory before the stream
// starts and the captured outputs are written after it stops. Samples are held at the driver's
// 32-bit full scale, one vector per channel.
class CQvSimulatedWaveFile {
public:
    // Reads 16-, 24- and 32-bit integer PCM and 32-bit float files. False with a reason in error
    // (and nothing changed) when the file is missing, not a wave file, of another format, or
    // shorter than its headers say.
    static bool Read(const std::string& path, std::vector<std::vector<int>>& channels, int& rate,
                     std::string& error);
    // Writes 32-bit integer PCM with an 18-byte "fmt " chunk; frames = the shortest channel.
    // Written to a temporary name and renamed, so a failed write never leaves a partial file.
    static bool Write(const std::string& path, const std::vector<std::vector<int>>& channels,
                      int frames, int rate, std::string& error);
};
