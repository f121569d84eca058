#pragma once

#include "audiodata/qvwavefileiobaseext.h"

#include <cstdint>
#include <string>
#include <vector>

// The first channel of a wave file (channel A of a run's wave log: the microphone) as samples
// -1..1, a piece at a time: an hour's log is never held whole. Reading forward (a run's trials
// in order) goes on from what was read before; a piece elsewhere (a person going back to a
// trial) is found by position, without reading what lies between.
// 16-bit and 24-bit integer and 32-bit integer or float files are read.
class CQvWaveChannelReader {
public:
    // False, and the reason in error, when the file is missing, not a wave file or of a sample
    // format that is not read.
    bool Open(const std::string& path, std::string& error);
    int GetRate() const { return m_Rate; }
    std::int64_t GetFrames() const { return m_Frames; }
    // Samples [from, to) of the first channel, clipped to the file. False when the file fails
    // while reading.
    bool Read(std::int64_t from, std::int64_t to, std::vector<double>& samples, std::string& error);

private:
    bool Fill(std::int64_t to, std::string& error);

    CQvWaveFileIOBaseExt m_File;
    std::string m_Path;
    int m_Rate = 0;
    int m_Channels = 0;
    int m_Bytes = 0;
    bool m_Float = false;
    std::int64_t m_Frames = 0;
    // m_Kept[0] is frame m_KeptFrom.
    std::vector<double> m_Kept;
    std::int64_t m_KeptFrom = 0;
};
