#include "audio/drivers/qvsimulatedwavefile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
int FloatToInt(float f) {
    if (!(f == f))
        return 0;
    const double scaled = std::round(static_cast<double>(f) * 2147483648.0);
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(scaled);
}
} // namespace

bool CQvSimulatedWaveFile::Read(const std::string& path, std::vector<std::vector<int>>& channels,
                                int& rate, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    int format = -1, numChannels = 0, bits = 0, fileRate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::size_t chunkSize = Le32(p + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = size - body;
        if (std::memcmp(p + pos, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > available) {
                error = "broken \"fmt \" chunk";
                return false;
            }
            format = Le16(p + body);
            numChannels = Le16(p + body + 2);
            fileRate = static_cast<int>(Le32(p + body + 4));
            bits = Le16(p + body + 14);
            if (format == 0xFFFE && chunkSize >= 26)
                format = Le16(p + body + 24); // the sub-format's tag
        } else if (std::memcmp(p + pos, "data", 4) == 0) {
            data = p + body;
            // A data chunk cut short (a recorder that died) is read as far as it goes.
            dataSize = chunkSize <= available ? chunkSize : available;
            break;
        }
        if (chunkSize > available)
            break;
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (format < 0) {
        error = "no \"fmt \" chunk";
        return false;
    }
    if (!data) {
        error = "no \"data\" chunk";
        return false;
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == 3 && bits == 32;
    if (!(pcm || ieee) || numChannels < 1 || fileRate <= 0) {
        error = "unsupported format (tag " + std::to_string(format) + ", " + std::to_string(bits) +
                " bits, " + std::to_string(numChannels) + " channels)";
        return false;
    }
    const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    const std::size_t frames = dataSize / (bytesPerSample * static_cast<std::size_t>(numChannels));
    std::vector<std::vector<int>> result(static_cast<std::size_t>(numChannels),
                                         std::vector<int>(frames));
    const unsigned char* s = data;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < numChannels; ++c, s += bytesPerSample) {
            int v = 0;
            if (ieee) {
                float x;
                std::memcpy(&x, s, 4);
                v = FloatToInt(x);
            } else if (bits == 16) {
                v = static_cast<int>(static_cast<std::uint32_t>(Le16(s)) << 16);
            } else if (bits == 24) {
                v = static_cast<int>((static_cast<std::uint32_t>(s[0]) << 8) |
                                     (static_cast<std::uint32_t>(s[1]) << 16) |
                                     (static_cast<std::uint32_t>(s[2]) << 24));
            } else {
                v = static_cast<int>(Le32(s));
            }
            result[static_cast<std::size_t>(c)][f] = v;
        }
    }
    channels = std::move(result);
    rate = fileRate;
    return true;
}

bool CQvSimulatedWaveFile::Write(const std::string& path,
                                 const std::vector<std::vector<int>>& channels, int frames,
                                 int rate, std::string& error) {
    const int numChannels = static_cast<int>(channels.size());
    if (numChannels < 1 || rate <= 0) {
        error = "nothing to write";
        return false;
    }
    for (const auto& channel : channels)
        frames = std::min(frames, static_cast<int>(channel.size()));
    if (frames < 0)
        frames = 0;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * 4u * numChannels;
    std::string out;
    out.reserve(46 + dataBytes);
    out += "RIFF";
    Put32(out, 4 + 26 + 8 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 18);
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(numChannels));
    Put32(out, static_cast<std::uint32_t>(rate));
    Put32(out, static_cast<std::uint32_t>(rate) * 4u * numChannels);
    Put16(out, static_cast<std::uint16_t>(4 * numChannels));
    Put16(out, 32);
    Put16(out, 0);
    out += "data";
    Put32(out, dataBytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < numChannels; ++c)
            Put32(out, static_cast<std::uint32_t>(
                           channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)]));
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            error = "cannot create the file";
            return false;
        }
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        file.flush();
        if (!file) {
            error = "write failed";
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot rename the written file: " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
