#pragma once

#include "audiodata/qvbuffer.h"
#include "audiodata/qvringbuffer.h"
#include "audiodata/qvwavefileiobaseext.h"

#include <atomic>
#include <mutex>
#include <string>

// Wave files as whole buffers: loads a file into a double buffer, serves it back piece by piece
// or as a converted copy with a read position that several threads may move, and writes sample
// buffers as 16-bit files.
//
// Choices where the file format leaves room:
// - Sample widths other than 16 and 32 bits are refused like a broken file (message box, false).
//   32-bit data is IEEE float unless the format says integer PCM (tag 1, or the extensible tag
//   with the PCM sub-format), which is read as integers at full scale.
// - One output channel from a file of several channels is the mean of each frame's channels.
//   Two output channels: a one-channel file is duplicated, a two-channel file passes through, a
//   file of more channels gives its first two; the same for 16- and 32-bit data.
// - Every file written states the rate its samples were recorded at when that is known (the
//   buffer's header or the caller's argument); 44100 Hz stands only where no rate is known.
class CQvWaveFileIOExt : public CQvWaveFileIOBaseExt {
public:
    static constexpr const char* kNotValidMessage =
        "VUVED: CQvWaveFileIOExt::ReadWaveFile: Not a valid wave-file! ";
    static constexpr int kDefaultSampleRate = 44100;

    CQvWaveFileIOExt() = default;
    ~CQvWaveFileIOExt() override = default;

    // Loads the whole file. Output channels 1 or 2. A file that cannot be read, is not
    // RIFF/WAVE, is truncated or has a width other than 16 or 32 bits gives the message box
    // and false, and leaves nothing loaded.
    bool ReadWaveFile(const std::string& path, int outputChannels, int stepping);
    // Each element = nearest integer of value * 2147483647, saturated; the header stays.
    bool GetWavefileBufferCopyInt(CQvBuffer<int>& destination);
    bool GetWavefileBufferCopyDouble(CQvBuffer<double>& destination);
    // Mode 1: two-channel file buffer to one channel (mean of each frame); mode 2: a plain copy.
    // False with a cleared output at the end without repeat.
    bool GetNextBuffer(CQvBuffer<double>& output, int mode);
    // Writes a one-channel 16-bit file of the buffer's upper 16 bits. The buffer's header
    // becomes 1 channel, 16 bits, at samplesPerSecond when given, else at the buffer's own rate,
    // else 44100. A frame count of -1 writes all; a failed write leaves no file behind.
    bool WriteWaveFileExt(const std::string& path, CQvBuffer<int>* buffer, int frameCount = -1,
                          int samplesPerSecond = 0);
    void SetInputBufferStepping(int frames) { m_Stepping.store(frames, std::memory_order_relaxed); }
    void SetRepeat(bool repeat) { m_bRepeat.store(repeat, std::memory_order_relaxed); }
    int GetWaveCaptureBufferSizeInSamples();
    double GetWaveCaptureBufferTimeInSecs();
    int GetWaveFileReadPositionInSamples();
    double GetWaveFileReadPositionInSeconds();
    void SetWaveFileReadPositionInSamples(int frames);
    void SetWaveFileReadPositionInSeconds(double seconds);
    // A result at or past the end, or below 0, goes back to 0.
    void IncrementInSecondsWaveFileReadPosition(double seconds);
    // -1.0 when no format is loaded.
    double SamplesToSeconds(int count) const;
    // Nearest integer (halves away from zero); -1 when no format is loaded.
    int SecondsToSamples(double seconds) const;
    void StopAllActivity() {}
    // 16-bit file at the buffer's channels and rate (44100 when it has none).
    bool DormantWriteWaveFile(const std::string& path, CQvBuffer<double>* buffer);
    // Everything not yet read from the ring, written as above.
    bool DormantWriteWaveFile(const std::string& path, CQvRingBuffer<double>* ring);
    // Wraps a headerless 16-bit file as "Guffen.wav" in the current folder.
    bool DormantRead16BitRawFile(const std::string& path, int samplesPerSecond, int channels);

    int GetInputBufferStepping() const { return m_Stepping.load(std::memory_order_relaxed); }
    bool GetRepeat() const { return m_bRepeat.load(std::memory_order_relaxed); }

private:
    // Both run under m_Lock.
    bool LoadFile(const std::string& path, int outputChannels, std::string& reason);
    bool Refuse(std::string& reason, const std::string& text);
    bool WriteDoubleBuffer(const std::string& path, const CQvBuffer<double>& buffer);

    std::mutex m_Lock; // guards the file buffer and its read position
    CQvBuffer<double> m_FileBuffer;
    std::atomic<int> m_Stepping{0};
    CQvBuffer<short> m_RawBuffer;
    std::atomic<bool> m_bRepeat{false};
};
