/*
 * Converts whole wave files to and from per-channel vectors of 32-bit samples. Read opens the file
 * through the program's wave class and resolves the sample format, extensible files included, with
 * SampleTag. It reads all data bytes at once, then splits them into one vector per channel, scaled
 * to 32-bit full scale. Write interleaves the channels into 32-bit integer PCM and writes it under
 * a temporary name, then renames it. Both report failure through the error string and a false
 * return.
 */
#include "audio/drivers/qvsimulatedwavefile.h"

#include "audiodata/qvrounding.h"
#include "audiodata/qvwavefileiobaseext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {
constexpr int kTagPcm = 1;
constexpr int kTagFloat = 3;
constexpr int kTagExtensible = 0xFFFE;

// The sample format of a file: its tag, or the sub-format's tag of an extensible one (the first
// two bytes of the GUID that follows valid bits and channel mask in the extra format bytes).
int SampleTag(const CQvWaveFileIOBaseExt& file) {
    const int tag = file.GetFormatTag();
    const std::vector<std::uint8_t>& extra = file.GetFormatExtra();
    if (tag == kTagExtensible && extra.size() >= 8)
        return extra[6] | extra[7] << 8;
    return tag;
}
} // namespace

bool CQvSimulatedWaveFile::Read(const std::string& path, std::vector<std::vector<int>>& channels,
                                int& rate, std::string& error) {
    CQvWaveFileIOBaseExt file;
    if (!file.OpenForReading(path)) {
        error = file.GetLastErrorText();
        return false;
    }
    const int tag = SampleTag(file);
    const int bits = file.GetBitsPerSample();
    const int numChannels = file.GetChannels();
    const int fileRate = file.GetSamplesPerSecond();
    // 8-bit and other integer widths fall outside this test and are refused with the format
    // message.
    const bool pcm = tag == kTagPcm && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == kTagFloat && bits == 32;
    if (!(pcm || ieee) || numChannels < 1 || fileRate <= 0) {
        error = "unsupported format (tag " + std::to_string(tag) + ", " + std::to_string(bits) +
                " bits, " + std::to_string(numChannels) + " channels)";
        return false;
    }
    const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    const std::size_t frames = static_cast<std::size_t>(file.GetFrameCount());
    std::vector<std::uint8_t> data(frames * bytesPerSample * static_cast<std::size_t>(numChannels));
    const std::size_t got = static_cast<std::size_t>(
        file.ReadData(data.data(), static_cast<std::int64_t>(data.size())));
    // A short read fails before channels or rate are touched; both are assigned only after every
    // sample has been converted.
    if (got != data.size()) {
        error = "the data ends before its stated size";
        return false;
    }
    std::vector<std::vector<int>> result(static_cast<std::size_t>(numChannels),
                                         std::vector<int>(frames));
    const std::uint8_t* s = data.data();
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < numChannels; ++c, s += bytesPerSample) {
            // Every width is brought to the driver's 32-bit full scale.
            std::uint32_t u = 0;
            // Each sample is placed in the top bytes of a 32-bit word. For 16 bits the shifts are
            // 16 and 24, so the bytes 34 12 (0x1234) become 0x12340000. For 24 bits the shifts are
            // 8, 16 and 24; 32-bit samples are copied as they are.
            for (std::size_t k = 0; k < bytesPerSample; ++k)
                u |= static_cast<std::uint32_t>(s[k]) << (8 * (k + 4 - bytesPerSample));
            // The top byte carries the sample's sign bit, so the word read as an int keeps the
            // sample's sign.
            int v = static_cast<int>(u);
            if (ieee) {
                float x;
                std::memcpy(&x, &u, 4);
                // Float samples are scaled by 2^31: 0.5 becomes 1073741824 and -1.0 becomes
                // -2147483648.
                v = QvRoundToInt(static_cast<double>(x) * 2147483648.0);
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
    // The frame count is clipped to the shortest channel. Asking for 1000 frames of channels
    // holding 800 and 900 writes 800.
    for (const auto& channel : channels)
        frames = std::min(frames, static_cast<int>(channel.size()));
    // A negative request becomes 0, which writes a file with headers and no samples.
    frames = std::max(frames, 0);
    std::vector<int> interleaved(static_cast<std::size_t>(frames) *
                                 static_cast<std::size_t>(numChannels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < numChannels; ++c)
            interleaved[static_cast<std::size_t>(f * numChannels + c)] =
                channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)];

    // Written under a temporary name and renamed: a failed write never leaves a partial file.
    const std::string temporary = path + ".part";
    CQvWaveFileIOBaseExt file;
    if (!file.OpenForWriting(temporary, numChannels, 32, rate)) {
        error = file.GetLastErrorText();
        return false;
    }
    if (!file.WriteData(interleaved.data(),
                        static_cast<std::int64_t>(interleaved.size() * sizeof(int))) ||
        !file.CloseWriting()) {
        error = file.GetLastErrorText();
        // This runs after either the data write or the close fails, so the partial temporary file
        // is dealt with by the wave class.
        file.AbortWriting();
        return false;
    }
    std::error_code ec;
    // The error_code overloads throw nothing. A failed rename removes the temporary file, and the
    // error of that removal is not reported.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot rename the written file: " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
