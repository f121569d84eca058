#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Hand-built RIFF files for the wave file tests, and a way to ask sox about a file.
namespace wavetest {

inline std::string U16(std::uint16_t v) {
    return std::string(reinterpret_cast<char*>(&v), 2);
}
inline std::string U32(std::uint32_t v) {
    return std::string(reinterpret_cast<char*>(&v), 4);
}

// A chunk with the size of its data; a pad byte follows odd data.
inline std::string Chunk(const std::string& id, const std::string& data) {
    std::string chunk = id + U32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2 != 0)
        chunk += '\0';
    return chunk;
}

inline std::string Riff(const std::string& body, const std::string& form = "WAVE") {
    return "RIFF" + U32(static_cast<std::uint32_t>(body.size() + 4)) + form + body;
}

// A 16-byte "fmt " body (the shortest form, as many programs write it).
inline std::string Fmt16(int tag, int channels, int rate, int bits) {
    const int align = channels * bits / 8;
    return U16(static_cast<std::uint16_t>(tag)) + U16(static_cast<std::uint16_t>(channels)) +
           U32(static_cast<std::uint32_t>(rate)) + U32(static_cast<std::uint32_t>(rate * align)) +
           U16(static_cast<std::uint16_t>(align)) + U16(static_cast<std::uint16_t>(bits));
}

template <typename T>
std::string Samples(const std::vector<T>& values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    if (!values.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Standard output of a command (paths in it are our own temporary ones, single-quoted).
inline std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0)
        output.append(block, n);
    pclose(pipe);
    return output;
}

inline std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// What sox reports about a file: one value per option (-r rate, -c channels, -s samples per
// channel, -b bits), without the line end.
inline std::string Soxi(const std::string& option, const std::string& path) {
    std::string text = RunCommand("soxi " + option + " " + Quote(path) + " 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The samples as sox decodes them, as 16-bit little-endian values.
inline std::vector<short> SoxSamples16(const std::string& path) {
    const std::string raw =
        RunCommand("sox -D " + Quote(path) + " -t raw -e signed-integer -b 16 -L - 2>/dev/null");
    std::vector<short> samples(raw.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

} // namespace wavetest
