#pragma once

#include "audio/drivers/qvaudiodriver.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The two half buffers of every channel the host asked for, for drivers whose sound server works
// in floats (JACK, PipeWire): one block of memory made and freed off the real-time thread, and
// the conversions between the server's floats and the host's 32-bit integers, which the
// real-time thread uses without allocating.
class CQvDriverBuffers {
public:
    // "" when every entry names a channel the device has, else the reason.
    static std::string Check(const TQvBufferInfo* infos, long numChannels, std::size_t inputs,
                             std::size_t outputs);
    // Makes the halves for the entries (already checked) and writes their addresses into them.
    void Create(TQvBufferInfo* infos, long numChannels, long bufferSize, std::size_t inputs,
                std::size_t outputs);
    void Free();
    bool IsEmpty() const { return !m_Memory; }

    // Real-time thread: a channel the host did not ask for is skipped (inputs) or silent
    // (outputs); in may be null for an input that received nothing.
    void ReadInput(int half, std::size_t channel, const float* in, unsigned frames) const;
    void WriteOutput(int half, std::size_t channel, float* out, unsigned frames) const;
    bool HasInput(std::size_t channel) const {
        return channel < m_InputHalves[0].size() && m_InputHalves[0][channel];
    }
    bool HasOutput(std::size_t channel) const {
        return channel < m_OutputHalves[0].size() && m_OutputHalves[0][channel];
    }

private:
    std::unique_ptr<int[]> m_Memory;
    std::vector<int*> m_InputHalves[2];
    std::vector<int*> m_OutputHalves[2];
};
