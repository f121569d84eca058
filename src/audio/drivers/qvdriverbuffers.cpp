/*
 * Holds the two halves of every requested channel in one block of 32-bit integers and converts
 * between them and a sound server's floats, with full scale at 2^31. Check is meant to run before
 * Create, because Create indexes its lookup tables by channel number without testing it.
 */
#include "audio/drivers/qvdriverbuffers.h"

#include <cmath>
#include <cstring>

namespace {
// Scales by 2^31 and clamps: 0.5 gives 1073741824, 1.0 gives 2147483648, which clamps to
// 2147483647, and -1.0 gives exactly the lowest int.
inline int ToInt(float x) {
    const double v = static_cast<double>(x) * 2147483648.0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(std::lrint(v));
}
} // namespace

std::string CQvDriverBuffers::Check(const TQvBufferInfo* infos, long numChannels,
                                    std::size_t inputs, std::size_t outputs) {
    for (long i = 0; i < numChannels; ++i) {
        const std::size_t count = infos[i].isInput ? inputs : outputs;
        // Inputs and outputs are checked against their own counts, so input 3 is valid only on a
        // device with at least 4 inputs.
        if (infos[i].channelNum < 0 || static_cast<std::size_t>(infos[i].channelNum) >= count)
            return "no such channel";
    }
    return {};
}

void CQvDriverBuffers::Create(TQvBufferInfo* infos, long numChannels, long bufferSize,
                              std::size_t inputs, std::size_t outputs) {
    const std::size_t half = static_cast<std::size_t>(bufferSize);
    // Zero-filled, so the halves start as silence. Entry i begins at i*2*half: with bufferSize 64,
    // entry 2 has its halves at offsets 256 and 320.
    m_Memory = std::make_unique<int[]>(half * 2 * static_cast<std::size_t>(numChannels));
    for (int h = 0; h < 2; ++h) {
        // Unrequested channels stay null, which ReadInput, WriteOutput and HasInput/HasOutput
        // treat as not asked for. If two entries name the same channel, the later one wins.
        m_InputHalves[h].assign(inputs, nullptr);
        m_OutputHalves[h].assign(outputs, nullptr);
    }
    for (long i = 0; i < numChannels; ++i) {
        const std::size_t channel = static_cast<std::size_t>(infos[i].channelNum);
        int* base = m_Memory.get() + static_cast<std::size_t>(i) * 2 * half;
        infos[i].buffers[0] = base;
        infos[i].buffers[1] = base + half;
        for (int h = 0; h < 2; ++h) {
            auto& halves = infos[i].isInput ? m_InputHalves[h] : m_OutputHalves[h];
            halves[channel] = base + h * half;
        }
    }
}

void CQvDriverBuffers::Free() {
    // The tables are emptied too, so no pointer into the freed block is left behind.
    for (int h = 0; h < 2; ++h) {
        m_InputHalves[h].clear();
        m_OutputHalves[h].clear();
    }
    m_Memory.reset();
}

void CQvDriverBuffers::ReadInput(int half, std::size_t channel, const float* in,
                                 unsigned frames) const {
    if (channel >= m_InputHalves[half].size())
        return;
    int* target = m_InputHalves[half][channel];
    if (!target)
        return;
    for (unsigned f = 0; f < frames; ++f)
        target[f] = in ? ToInt(in[f]) : 0;
}

void CQvDriverBuffers::WriteOutput(int half, std::size_t channel, float* out,
                                   unsigned frames) const {
    if (!out)
        return;
    const int* source =
        channel < m_OutputHalves[half].size() ? m_OutputHalves[half][channel] : nullptr;
    if (!source) {
        std::memset(out, 0, frames * sizeof(float));
        return;
    }
    // The inverse of ToInt's scale: the lowest int maps back to -1.0, and the highest to just
    // under 1.0.
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (unsigned f = 0; f < frames; ++f)
        out[f] = static_cast<float>(source[f]) * kScale;
}
