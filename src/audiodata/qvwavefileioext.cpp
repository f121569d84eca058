/*
 * Loads a 16-bit or 32-bit wave file into one interleaved buffer of doubles with one or two
 * channels, serves it piece by piece to a player, and writes buffers back as 16-bit PCM wave
 * files. ReadWaveFile runs LoadFile under m_Lock, which reads through the base class, converts
 * every sample to the range near -1..1 and swaps the result into m_FileBuffer only once all of it
 * was read. GetNextBuffer, the copy methods and the position methods take the same lock and share
 * m_FileBuffer.m_ReadPosition, counted in buffer elements (frames times channels). Time
 * conversions use the format of the file last read and give -1 when there is none.
 */
#include "audiodata/qvwavefileioext.h"

#include "audiodata/qvrounding.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvtrace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
constexpr int kTagPcm = 1;
constexpr int kTagExtensible = 0xFFFE;

// value * 32767 truncated toward zero, saturated to the 16-bit range.
short DoubleToShort(double value) {
    if (std::isnan(value))
        return 0;
    // For example 0.5 gives 16383.5 and so 16383, and 1.0 or more gives 32767.
    const double scaled = value * 32767.0;
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    return static_cast<short>(scaled);
}

// Converts the stored samples (frames x fileChannels, interleaved) to outputChannels.
template <typename T, typename Convert>
void SpreadChannels(const T* stored, int frames, int fileChannels, int outputChannels, double* out,
                    Convert convert) {
    // The caller passes 1 or 2 as outputChannels; any other value takes the two-channel path.
    if (outputChannels == 1) {
        if (fileChannels == 1) {
            for (int i = 0; i < frames; ++i)
                out[i] = convert(stored[i]);
            return;
        }
        // A frame's channels are averaged: taking the stored values in order would play the
        // interleaved channels one after the other, at twice the pitch.
        for (int i = 0; i < frames; ++i) {
            double sum = 0.0;
            for (int c = 0; c < fileChannels; ++c)
                sum += convert(stored[static_cast<std::int64_t>(i) * fileChannels + c]);
            out[i] = sum / fileChannels;
        }
        return;
    }
    // Two output channels: mono is copied to both, and a file with more than two channels gives
    // its first two.
    for (int i = 0; i < frames; ++i) {
        const T* frame = stored + static_cast<std::int64_t>(i) * fileChannels;
        out[2 * i] = convert(frame[0]);
        out[2 * i + 1] = convert(fileChannels == 1 ? frame[0] : frame[1]);
    }
}
} // namespace

// Clears the loaded file buffer too, so after a refused load no file is loaded at all, not the one
// loaded before.
bool CQvWaveFileIOExt::Refuse(std::string& reason, const std::string& text) {
    reason = text;
    CloseReading();
    FreeFormat();
    m_FileBuffer.Allocate(0);
    return false;
}

bool CQvWaveFileIOExt::ReadWaveFile(const std::string& path, int outputChannels, int stepping) {
    // A debug build stops at the assertion; otherwise the call is refused with nothing changed.
    if (outputChannels != 1 && outputChannels != 2) {
        QV_ASSERT(outputChannels == 1 || outputChannels == 2);
        return false;
    }
    std::string reason;
    bool loaded = false;
    {
        // The whole load is under the lock: a thread that plays the file buffer sees the old
        // file or the new one, never a half-made one.
        std::lock_guard<std::mutex> guard(m_Lock);
        loaded = LoadFile(path, outputChannels, reason);
    }
    if (!loaded) {
        // The report and message box run after the lock is released, so a player is not held up
        // while the box is shown.
        IWR("Wave file '%s' %s.\n", path.c_str(), reason.c_str());
        QvMessageBox(kNotValidMessage);
        return false;
    }
    // Stepping is set only after a successful load.
    SetInputBufferStepping(stepping);
    return true;
}

bool CQvWaveFileIOExt::LoadFile(const std::string& path, int outputChannels, std::string& reason) {
    if (!OpenForReading(path))
        return Refuse(reason, GetLastErrorText());

    const std::int64_t frames64 = GetFrameCount();
    const int fileChannels = GetChannels();
    const int bits = GetBitsPerSample();
    if (bits != 16 && bits != 32)
        return Refuse(reason, "has " + std::to_string(bits) +
                                  "-bit samples; only 16 and 32 bits can be read");
    // Keeps each element count, and four bytes per element, inside the range of int, in both the
    // stored and the converted layout.
    const std::int64_t limit = std::numeric_limits<int>::max() / 4;
    if (frames64 * fileChannels > limit || frames64 * outputChannels > limit)
        return Refuse(reason, "is too long to be loaded");
    const int frames = static_cast<int>(frames64);
    const int stored = frames * fileChannels;
    const std::int64_t bytes = static_cast<std::int64_t>(stored) * (bits / 8);

    CQvBuffer<double> loaded;
    loaded.CopyFormatFrom(*GetFormat());
    loaded.SetBitsPerSample(64);
    loaded.SetChannels(outputChannels);
    loaded.Allocate(frames * outputChannels);
    double* out = loaded.GetData();

    // 16-bit samples are divided by 32768, so -32768 gives exactly -1.0 and 32767 gives about
    // 0.99997.
    if (bits == 16) {
        CQvBuffer<short> raw;
        raw.Allocate(stored, *GetFormat());
        if (ReadData(raw.GetData(), bytes) != bytes)
            return Refuse(reason, "cannot be read to the end of its data");
        SpreadChannels(raw.GetData(), frames, fileChannels, outputChannels, out,
                       [](short v) { return v / 32768.0; });
    } else {
        // 32-bit data is float unless the format says integer PCM.
        int tag = GetFormatTag();
        const auto& extra = GetFormatExtra();
        // In an extensible format the extra bytes hold 2 bytes of valid bits and 4 of channel mask
        // before the subformat, whose first two bytes carry the tag that decides between integer
        // and float.
        if (tag == kTagExtensible && extra.size() >= 8)
            tag = extra[6] | (extra[7] << 8);
        if (tag == kTagPcm) {
            CQvBuffer<int> raw;
            raw.Allocate(stored, *GetFormat());
            if (ReadData(raw.GetData(), bytes) != bytes)
                return Refuse(reason, "cannot be read to the end of its data");
            SpreadChannels(raw.GetData(), frames, fileChannels, outputChannels, out,
                           [](int v) { return v / 2147483648.0; });
        } else {
            CQvBuffer<float> raw;
            raw.Allocate(stored, *GetFormat());
            if (ReadData(raw.GetData(), bytes) != bytes)
                return Refuse(reason, "cannot be read to the end of its data");
            SpreadChannels(raw.GetData(), frames, fileChannels, outputChannels, out,
                           [](float v) { return static_cast<double>(v); });
        }
    }
    // The new buffer replaces the old one only here, after every read succeeded.
    CloseReading();
    m_FileBuffer = std::move(loaded);
    return true;
}

bool CQvWaveFileIOExt::GetWavefileBufferCopyInt(CQvBuffer<int>& destination) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const int n = m_FileBuffer.GetSize();
    destination.Allocate(n);
    destination.Clear();
    const double* in = m_FileBuffer.GetData();
    int* out = destination.GetData();
    for (int i = 0; i < n; ++i)
        out[i] = QvRoundToInt(in[i] * 2147483647.0);
    return true;
}

bool CQvWaveFileIOExt::GetWavefileBufferCopyDouble(CQvBuffer<double>& destination) {
    std::lock_guard<std::mutex> guard(m_Lock);
    destination.Allocate(m_FileBuffer.GetSize(), m_FileBuffer);
    destination.Clear();
    if (m_FileBuffer.GetSize() > 0)
        std::copy_n(m_FileBuffer.GetData(), m_FileBuffer.GetSize(), destination.GetData());
    return true;
}

bool CQvWaveFileIOExt::GetNextBuffer(CQvBuffer<double>& output, int mode) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const int size = m_FileBuffer.GetSize();
    const int n = output.GetSize();
    int& position = m_FileBuffer.m_ReadPosition;
    // A negative position starts again at the first element.
    if (position < 0)
        position = 0;
    bool result = true;
    if (size == 0) {
        output.Clear();
        result = false;
    } else if (position >= size - n && !GetRepeat()) {
        output.Clear();
        result = false;
    } else {
        if (position >= size - n)
            position = 0;
        const double* in = m_FileBuffer.GetData();
        double* out = output.GetData();
        // Only elements inside the file buffer are taken; a piece that runs past its end (a file
        // shorter than the piece) is filled with silence.
        if (mode == 1) {
            for (int i = 0; i < n; ++i) {
                const std::int64_t at = position + 2 * static_cast<std::int64_t>(i);
                out[i] = at + 1 < size ? (in[at] + in[at + 1]) / 2 : 0.0;
            }
        } else if (mode == 2) {
            for (int i = 0; i < n; ++i) {
                const std::int64_t at = position + static_cast<std::int64_t>(i);
                out[i] = at < size ? in[at] : 0.0;
            }
        }
        // The position advances by twice the stepping in elements, held between 0 and the buffer
        // size.
        const std::int64_t next =
            position + 2 * static_cast<std::int64_t>(m_Stepping.load(std::memory_order_relaxed));
        position = static_cast<int>(std::clamp<std::int64_t>(next, 0, size));
    }
    const int channels = std::max(m_FileBuffer.GetChannels(), 1);
    // Reported in frames, so with two channels element 1000 is frame 500; the time is -1 when no
    // format was read.
    output.m_FramePosition = position / channels;
    output.m_Time = SamplesToSeconds(output.m_FramePosition);
    return result;
}

bool CQvWaveFileIOExt::WriteWaveFileExt(const std::string& path, CQvBuffer<int>* buffer,
                                        int frameCount, int samplesPerSecond) {
    if (buffer == nullptr) {
        QV_ASSERT(buffer != nullptr);
        return false;
    }
    if (frameCount < -1) {
        QV_ASSERT(frameCount >= -1);
        return false;
    }
    // The rate comes from the argument, then from the buffer, then from the default.
    int rate = samplesPerSecond > 0 ? samplesPerSecond : buffer->GetSamplesPerSecond();
    if (rate <= 0)
        rate = kDefaultSampleRate;
    // The caller's buffer is relabelled as mono 16-bit at that rate.
    buffer->SetFormat(1, 16, rate);
    if (!OpenForWriting(path, 1, 16, rate))
        return false;

    const int available = buffer->GetFrames();
    // -1 means every frame in the buffer; a larger count is cut to what the buffer holds.
    int frames = frameCount == -1 ? available : frameCount;
    if (frames > available) {
        QV_ASSERT(frames <= available);
        frames = available;
    }
    CQvBuffer<short> converted;
    converted.Allocate(frames, *buffer);
    const int* in = buffer->GetData();
    short* out = converted.GetData();
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<short>(in[i] >> 16);

    if (!WriteData(out, static_cast<std::int64_t>(frames) * 2) || !CloseWriting()) {
        // The samples are still in the buffer; a file without its sizes must not stay behind.
        AbortWriting();
        return false;
    }
    return true;
}

int CQvWaveFileIOExt::GetWaveCaptureBufferSizeInSamples() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_FileBuffer.GetFrames();
}

double CQvWaveFileIOExt::GetWaveCaptureBufferTimeInSecs() {
    // With no format read this gives -1.
    return SamplesToSeconds(GetWaveCaptureBufferSizeInSamples());
}

int CQvWaveFileIOExt::GetWaveFileReadPositionInSamples() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_FileBuffer.m_ReadPosition / std::max(m_FileBuffer.GetChannels(), 1);
}

double CQvWaveFileIOExt::GetWaveFileReadPositionInSeconds() {
    return SamplesToSeconds(GetWaveFileReadPositionInSamples());
}

void CQvWaveFileIOExt::SetWaveFileReadPositionInSamples(int frames) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Frames become elements by the channel count; a negative frame gives 0, and the result is
    // capped at the int maximum but not at the buffer size, so GetNextBuffer sees a position past
    // the end as the end.
    const std::int64_t position =
        frames < 0 ? 0 : static_cast<std::int64_t>(frames) * m_FileBuffer.GetChannels();
    m_FileBuffer.m_ReadPosition =
        static_cast<int>(std::min<std::int64_t>(position, std::numeric_limits<int>::max()));
}

void CQvWaveFileIOExt::SetWaveFileReadPositionInSeconds(double seconds) {
    const int frames = SecondsToSamples(seconds < 0.0 ? 0.0 : seconds);
    SetWaveFileReadPositionInSamples(std::max(frames, 0));
}

void CQvWaveFileIOExt::IncrementInSecondsWaveFileReadPosition(double seconds) {
    const int frames = SecondsToSamples(seconds);
    std::lock_guard<std::mutex> guard(m_Lock);
    // Without a format SecondsToSamples gives -1, and nothing moves; with a format, -1 is a real
    // step of one frame back.
    if (frames == -1 && !HasFormat())
        return;
    const std::int64_t position = m_FileBuffer.m_ReadPosition +
                                  static_cast<std::int64_t>(frames) * m_FileBuffer.GetChannels();
    m_FileBuffer.m_ReadPosition =
        (position >= m_FileBuffer.GetSize() || position < 0) ? 0 : static_cast<int>(position);
}

double CQvWaveFileIOExt::SamplesToSeconds(int count) const {
    const int rate = GetSamplesPerSecond();
    if (!HasFormat() || rate <= 0)
        return -1.0;
    return static_cast<double>(count) / rate;
}

int CQvWaveFileIOExt::SecondsToSamples(double seconds) const {
    if (!HasFormat())
        return -1;
    // For example 0.5 seconds at 44,100 per second give 22,050 frames.
    return QvRoundToInt(GetSamplesPerSecond() * seconds);
}

bool CQvWaveFileIOExt::WriteDoubleBuffer(const std::string& path, const CQvBuffer<double>& buffer) {
    const int channels = std::max(buffer.GetChannels(), 1);
    const int rate =
        buffer.GetSamplesPerSecond() > 0 ? buffer.GetSamplesPerSecond() : kDefaultSampleRate;
    CQvBuffer<short> converted;
    // Converted before the file is created, so a failed write leaves no file behind.
    converted.Allocate(buffer.GetSize());
    for (int i = 0; i < buffer.GetSize(); ++i)
        converted[i] = DoubleToShort(buffer[i]);
    if (!OpenForWriting(path, channels, 16, rate))
        return false;
    if (!WriteData(converted.GetData(), static_cast<std::int64_t>(converted.GetSize()) * 2) ||
        !CloseWriting()) {
        AbortWriting();
        return false;
    }
    return true;
}

bool CQvWaveFileIOExt::DormantWriteWaveFile(const std::string& path, CQvBuffer<double>* buffer) {
    if (buffer == nullptr)
        return false;
    return WriteDoubleBuffer(path, *buffer);
}

bool CQvWaveFileIOExt::DormantWriteWaveFile(const std::string& path, CQvRingBuffer<double>* ring) {
    if (ring == nullptr)
        return false;
    // The ring never holds more than its capacity, however far the writer ran ahead.
    const int count = std::clamp(ring->GetCount(), 0, ring->GetCapacity());
    CQvBuffer<double> unread;
    unread.Allocate(count, *ring);
    // Reading advances the ring's read index by count, so these samples count as taken.
    ring->Read(unread.GetData(), count);
    return WriteDoubleBuffer(path, unread);
}

bool CQvWaveFileIOExt::DormantRead16BitRawFile(const std::string& path, int samplesPerSecond,
                                               int channels) {
    CQvRiffReader file;
    if (!file.Open(path))
        return false;
    // The whole file is read as headerless 16-bit samples; an odd last byte is left out.
    const std::int64_t samples = file.GetFileSize() / 2;
    if (samples > std::numeric_limits<int>::max())
        return false;
    m_RawBuffer.Allocate(static_cast<int>(samples));
    m_RawBuffer.SetFormat(std::max(channels, 1), 16, samplesPerSecond);
    const std::size_t bytes = static_cast<std::size_t>(samples) * 2;
    const bool complete = file.Read(m_RawBuffer.GetData(), bytes) == bytes;
    file.Close();
    if (!complete)
        return false;
    // The samples stay in m_RawBuffer whether or not writing succeeds.
    if (!OpenForWriting("Guffen.wav", std::max(channels, 1), 16, samplesPerSecond))
        return false;
    if (!WriteData(m_RawBuffer.GetData(), static_cast<std::int64_t>(bytes)) || !CloseWriting()) {
        AbortWriting();
        return false;
    }
    return true;
}
