#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Waits until the condition holds; the bound only keeps a broken build from hanging the suite.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The bytes of a wave file: tag 1 (integer PCM) or 3 (float), frames interleaved from the
// channel vectors, each sample given as a 32-bit value that is cut to the sample width (the top
// bits) or, for float, divided by 2^31.
inline std::string MakeWaveBytes(int tag, int bits, int rate,
                                 const std::vector<std::vector<int>>& channels) {
    auto put = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const int numChannels = static_cast<int>(channels.size());
    const int frames = channels.empty() ? 0 : static_cast<int>(channels[0].size());
    std::string data;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < numChannels; ++c) {
            const int v = channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)];
            if (tag == 3) {
                const float x = static_cast<float>(static_cast<double>(v) / 2147483648.0);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                put(data, u, 4);
            } else {
                put(data, static_cast<std::uint32_t>(v) >> (32 - bits), bits / 8);
            }
        }
    }
    std::string out = "RIFF";
    put(out, static_cast<std::uint32_t>(4 + 24 + 8 + data.size()), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, static_cast<std::uint32_t>(tag), 2);
    put(out, static_cast<std::uint32_t>(numChannels), 2);
    put(out, static_cast<std::uint32_t>(rate), 4);
    put(out, static_cast<std::uint32_t>(rate * numChannels * bits / 8), 4);
    put(out, static_cast<std::uint32_t>(numChannels * bits / 8), 2);
    put(out, static_cast<std::uint32_t>(bits), 2);
    out += "data";
    put(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

// A ramp that differs on every sample and channel, exact in 16 bits (low 16 bits zero).
inline std::vector<int> Ramp(int frames, int start, int step) {
    std::vector<int> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<std::uint32_t>((start + i * step) & 0xFFFF) << 16);
    return v;
}
