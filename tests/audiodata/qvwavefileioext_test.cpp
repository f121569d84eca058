/*
 * Exercises CQvWaveFileIOExt on real files in a temporary folder. It writes buffers as 16-bit PCM
 * behind a 46-byte header, reads hand-built and sox-made files of several layouts, widths and
 * channel counts into a double buffer, and refuses broken ones. Expected bytes come from the
 * wavetest builders, and sox reports what it decodes from each written file. Later tests step
 * through the loaded buffer with GetNextBuffer, move the read position, copy out as ints, write
 * through the dormant writers, and play and move from two threads at once.
 */
#include "audiodata/qvwavefileioext.h"

#include "audiodata/wavetestfiles.h"
#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace wavetest;

namespace {

// A one-channel recording whose upper 16 bits count -500, -499, ... (wrapping at 16 bits)
CQvBuffer<int> Ramp(int n, int rate) {
    CQvBuffer<int> buffer(n);
    buffer.SetSamplesPerSecond(rate);
    // Each element holds i − 500 in its upper 16 bits and 1234 below them, so a written file must
    // drop the low bits; for i = 0 the element is −500 × 65536 + 1234 = −32766766, written as
    // −500.
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<short>(i - 500) * 65536 + 1234;
    return buffer;
}

// The 16-bit values a file written from Ramp must hold: the same i − 500, without the low bits.
std::vector<short> Ramp16(int n) {
    std::vector<short> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<short>(i - 500);
    return values;
}

// Copies what the reader has loaded into a plain vector, so a whole load can be compared with
// EXPECT_EQ.
std::vector<double> Loaded(CQvWaveFileIOExt& wave) {
    CQvBuffer<double> copy;
    wave.GetWavefileBufferCopyDouble(copy);
    return std::vector<double>(copy.GetData(), copy.GetData() + copy.GetSize());
}

} // namespace

TEST(CQvWaveFileIOExt, WrittenFileHasThe46ByteHeader) {
    TempFolder folder;
    CQvBuffer<int> buffer = Ramp(1000, 0);
    CQvWaveFileIOExt wave;
    // −1 as the frame count writes the whole buffer, and with a buffer rate of 0 and no rate
    // argument the header states 44100.
    ASSERT_TRUE(wave.WriteWaveFileExt(folder.File("ramp.wav"), &buffer, -1));

    const std::string bytes = folder.ReadFile("ramp.wav");
    // 1000 mono 16-bit samples are 2000 data bytes behind the 46-byte header.
    ASSERT_EQ(bytes.size(), 2046u);
    // The reference is built with an empty data chunk, so only its fixed part, bytes 8 to 37, is
    // compared; the RIFF and data sizes are checked against this file's numbers below.
    const std::string header =
        Riff(Chunk("fmt ", Fmt16(1, 1, 44100, 16) + U16(0)) + Chunk("data", "")).substr(0, 46);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 2046 − 8 = 2038.
    EXPECT_EQ(bytes.substr(4, 4), U32(2038));
    EXPECT_EQ(bytes.substr(8, 30), header.substr(8, 30)); // WAVE, "fmt " of 18 bytes, PCM
    // 18 rather than 16, because the written "fmt " body carries the two-byte extra size, set to
    // zero.
    EXPECT_EQ(bytes.substr(16, 4), U32(18));
    EXPECT_EQ(bytes.substr(38, 4), "data");
    EXPECT_EQ(bytes.substr(42, 4), U32(2000));
    EXPECT_EQ(bytes.substr(46), Samples(Ramp16(1000)));
}

// The rate a file states is the rate of its samples; 44100 only when nothing says otherwise.
TEST(CQvWaveFileIOExt, WrittenFilesReadBackInSoxWithTheirRateAndLength) {
    struct Case {
        int bufferRate;
        int argumentRate;
        const char* expectedRate;
    };
    // A nonzero buffer rate is used when the argument is 0, the argument is used when the buffer
    // states none, and 44100 when both are 0; no case sets both.
    const Case cases[] = {
        {48000, 0, "48000"}, {0, 0, "44100"}, {0, 22050, "22050"}, {96000, 0, "96000"}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedRate);
        CQvBuffer<int> buffer = Ramp(1000, c.bufferRate);
        const std::string path = folder.File(std::string("r") + c.expectedRate + ".wav");
        CQvWaveFileIOExt wave;
        ASSERT_TRUE(wave.WriteWaveFileExt(path, &buffer, -1, c.argumentRate));
        EXPECT_EQ(Soxi("-r", path), c.expectedRate);
        EXPECT_EQ(Soxi("-c", path), "1");
        EXPECT_EQ(Soxi("-b", path), "16");
        EXPECT_EQ(Soxi("-s", path), "1000");
        EXPECT_EQ(SoxSamples16(path), Ramp16(1000));
        // Writing also stores the stated rate back into the buffer, so a buffer that stated 0
        // reads 44100 or 22050 afterwards.
        EXPECT_EQ(buffer.GetSamplesPerSecond(), std::stoi(c.expectedRate));
    }
}

TEST(CQvWaveFileIOExt, SamplesKeepTheirUpperSixteenBits) {
    // Each written value is the int divided by 65536, rounded toward minus infinity: 65535 gives
    // 0, −1 and −65536 give −1, and −65537 gives −2.
    const std::vector<std::pair<int, short>> cases = {
        {-1, -1},     {65536, 1},       {65535, 0},        {-65536, -1},
        {-65537, -2}, {INT_MAX, 32767}, {INT_MIN, -32768}, {0, 0}};
    CQvBuffer<int> buffer(static_cast<int>(cases.size()));
    std::vector<short> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        buffer[static_cast<int>(i)] = cases[i].first;
        expected.push_back(cases[i].second);
    }
    TempFolder folder;
    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.WriteWaveFileExt(folder.File("shift.wav"), &buffer));
    EXPECT_EQ(folder.ReadFile("shift.wav").substr(46), Samples(expected));
}

TEST(CQvWaveFileIOExt, FrameCountMinusOneWritesTheWholeBufferAndSetsItsHeader) {
    TempFolder folder;
    CQvBuffer<int> buffer(64);
    // 3 × 65536 holds 3 in its upper 16 bits, so every written sample is 3.
    buffer.Fill(3 * 65536);
    buffer.SetChannels(2);
    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.WriteWaveFileExt(folder.File("block.wav"), &buffer, -1));
    const std::string bytes = folder.ReadFile("block.wav");
    EXPECT_EQ(bytes.size(), 46u + 128u);
    EXPECT_EQ(bytes.substr(42, 4), U32(128));
    // Two channels were set, yet 64 elements gave 128 data bytes, one sample per element, and
    // afterwards the buffer header reads one channel, 16 bits and 44100.
    EXPECT_EQ(buffer.GetChannels(), 1);
    EXPECT_EQ(buffer.GetBitsPerSample(), 16);
    EXPECT_EQ(buffer.GetSamplesPerSecond(), 44100);

    // A count beyond the buffer writes what the buffer holds, never past it.
    ASSERT_TRUE(wave.WriteWaveFileExt(folder.File("clamped.wav"), &buffer, 100));
    EXPECT_EQ(folder.ReadFile("clamped.wav").size(), 46u + 128u);
    ASSERT_TRUE(wave.WriteWaveFileExt(folder.File("part.wav"), &buffer, 10));
    // Ten frames of the now one-channel buffer are 10 × 2 = 20 data bytes.
    EXPECT_EQ(folder.ReadFile("part.wav").size(), 46u + 20u);
    // A negative count other than −1 is refused before any file is created.
    EXPECT_FALSE(wave.WriteWaveFileExt(folder.File("negative.wav"), &buffer, -3000));
    EXPECT_FALSE(std::filesystem::exists(folder.File("negative.wav")));
}

TEST(CQvWaveFileIOExt, ChunksAreFoundInAnyOrder) {
    const std::vector<short> values = {100, -200, 300, -400, 32767, -32768};
    const std::string fmt = Chunk("fmt ", Fmt16(1, 1, 16000, 16));
    const std::string data = Chunk("data", Samples(values));
    const std::string list = Chunk("LIST", std::string("INFOISFT") + U32(5) + "zafx\0");
    // Three data bytes plus the pad byte Chunk adds, so a reader that skipped only the stated size
    // would land one byte off; the layouts place it both before and after "fmt ".
    const std::string odd = Chunk("junk", "abc"); // odd size, pad byte follows
    const std::vector<std::pair<const char*, std::string>> layouts = {
        {"fmt data", Riff(fmt + data)},
        {"fmt list data", Riff(fmt + list + data)},
        {"data before fmt", Riff(data + fmt)},
        {"odd chunk first", Riff(odd + fmt + odd + data)},
        {"data then trailing list", Riff(fmt + data + list)},
    };
    TempFolder folder;
    for (const auto& [name, bytes] : layouts) {
        SCOPED_TRACE(name);
        folder.WriteFile("order.wav", bytes);
        CQvWaveFileIOExt wave;
        // The read must find "fmt " and "data" wherever they stand and skip the other chunks,
        // including a LIST after the data.
        ASSERT_TRUE(wave.ReadWaveFile(folder.File("order.wav"), 1, 1));
        std::vector<double> expected;
        // 16-bit values load as value / 32768, so 32767 becomes just under 1 and −32768 becomes
        // exactly −1.
        for (short v : values)
            expected.push_back(v / 32768.0);
        EXPECT_EQ(Loaded(wave), expected);
        EXPECT_EQ(wave.GetSamplesPerSecond(), 16000);
        EXPECT_EQ(wave.GetWaveCaptureBufferSizeInSamples(), 6);
    }
}

// Broken files: false, the message through the message-box layer, nothing left loaded.
TEST(CQvWaveFileIOExt, BrokenFilesAreRefusedAndLeaveNothingLoaded) {
    const std::string fmt = Chunk("fmt ", Fmt16(1, 1, 44100, 16));
    const std::string data = Chunk("data", Samples(Ramp16(100)));
    const std::string whole = Riff(fmt + data);
    std::string dataTooLong = whole;
    // The RIFF header is 12 bytes and the "fmt " chunk 24, so "data" starts at 36 and its size
    // field at 40; 5000 is stated where 200 bytes follow.
    dataTooLong.replace(40, 4, U32(5000)); // "data" states more bytes than the file has
    std::string riffTooLong = whole;
    riffTooLong.replace(4, 4, U32(90000));
    // Each case must be refused, including an 18-byte "fmt " whose extra size claims 40 more bytes
    // than the chunk holds, and widths of 8 and 24 bits.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"text", "This is not a wave file at all, just some words.\n"},
        {"empty", ""},
        {"other form", Riff(fmt + data, "AVI ")},
        {"cut in the data", whole.substr(0, whole.size() - 50)},
        {"cut in the header", whole.substr(0, 30)},
        {"data size past the end", dataTooLong},
        {"riff size past the end", riffTooLong},
        {"no data", Riff(fmt)},
        {"no fmt", Riff(data)},
        {"short fmt", Riff(Chunk("fmt ", Fmt16(1, 1, 44100, 16).substr(0, 12)) + data)},
        {"extra bytes past fmt", Riff(Chunk("fmt ", Fmt16(3, 1, 44100, 32) + U16(40)) + data)},
        {"no channels", Riff(Chunk("fmt ", Fmt16(1, 0, 44100, 16)) + data)},
        {"8 bits", Riff(Chunk("fmt ", Fmt16(1, 1, 44100, 8)) + data)},
        {"24 bits", Riff(Chunk("fmt ", Fmt16(1, 1, 44100, 24)) + Chunk("data", "abcdef"))},
    };
    TempFolder folder;
    folder.WriteFile("good.wav", whole);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        folder.WriteFile("broken.wav", bytes);
        CQvWaveFileIOExt wave;
        // A good file is loaded first, so the checks below show that a failed read discards the
        // earlier load, not merely that nothing was loaded.
        ASSERT_TRUE(wave.ReadWaveFile(folder.File("good.wav"), 1, 1));
        ClearLogLines();
        EXPECT_FALSE(wave.ReadWaveFile(folder.File("broken.wav"), 1, 1));
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, CQvWaveFileIOExt::kNotValidMessage,
                                EQvTextColour::Red));
        EXPECT_FALSE(wave.HasFormat());
        // With no format loaded, both conversions return −1 instead of a count.
        EXPECT_EQ(wave.SamplesToSeconds(100), -1.0);
        EXPECT_EQ(wave.SecondsToSamples(1.0), -1);
        EXPECT_EQ(wave.GetWaveCaptureBufferSizeInSamples(), 0);
    }
    // A path that does not exist and a path that is a folder give the same message; its colour is
    // not checked here.
    for (const std::string& path : {folder.File("missing.wav"), folder.Path()}) {
        SCOPED_TRACE(path);
        CQvWaveFileIOExt wave;
        ClearLogLines();
        EXPECT_FALSE(wave.ReadWaveFile(path, 1, 1));
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, CQvWaveFileIOExt::kNotValidMessage));
        EXPECT_FALSE(wave.HasFormat());
    }
}

TEST(CQvWaveFileIOExt, ChannelsAndWidthsConvertToOutputChannels) {
    const std::vector<short> mono16 = {16384, -8192, 32767};
    const std::vector<short> stereo16 = {16384, -16384, 8192, 0};
    const std::vector<float> monoFloat = {0.25f, -0.5f};
    const std::vector<float> stereoFloat = {0.25f, -0.5f, 1.5f, 0.75f};
    const std::vector<int> stereoInt = {1073741824, -1073741824, INT_MIN, 0};
    // Three channels read into two keep the first two and drop the third.
    const std::vector<short> three16 = {3276, 6553, 9830, -3276, -6553, -9830};
    // The extensible format with the integer PCM sub-format.
    const std::string extensiblePcm = Fmt16(0xFFFE, 2, 48000, 32) + U16(22) + U16(32) + U32(3) +
                                      U16(1) +
                                      std::string("\x00\x00\x00\x00\x10\x00\x80\x00"
                                                  "\x00\xAA\x00\x38\x9B\x71",
                                                  14);
    struct Case {
        const char* name;
        std::string file;
        int outputChannels;
        std::vector<double> expected;
    };
    // Integers scale by their full range (16384 of 16 bits and 1073741824 of 32 bits both give
    // 0.5); mono to two channels duplicates each sample; stereo to one is the mean, (0.5 − 0.5)/2
    // = 0 and (0.25 + 0)/2 = 0.125; floats pass unchanged, 1.5 included; the float mono "fmt "
    // carries an extra size of 0 and is accepted.
    const std::vector<Case> cases = {
        {"16-bit mono to 1",
         Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 16)) + Chunk("data", Samples(mono16))),
         1,
         {0.5, -0.25, 32767 / 32768.0}},
        {"16-bit mono to 2",
         Riff(Chunk("fmt ", Fmt16(1, 1, 8000, 16)) + Chunk("data", Samples(mono16))),
         2,
         {0.5, 0.5, -0.25, -0.25, 32767 / 32768.0, 32767 / 32768.0}},
        {"16-bit stereo to 2",
         Riff(Chunk("fmt ", Fmt16(1, 2, 8000, 16)) + Chunk("data", Samples(stereo16))),
         2,
         {0.5, -0.5, 0.25, 0.0}},
        {"16-bit stereo to 1 is the mean",
         Riff(Chunk("fmt ", Fmt16(1, 2, 8000, 16)) + Chunk("data", Samples(stereo16))),
         1,
         {0.0, 0.125}},
        {"16-bit three channels to 2",
         Riff(Chunk("fmt ", Fmt16(1, 3, 8000, 16)) + Chunk("data", Samples(three16))),
         2,
         {3276 / 32768.0, 6553 / 32768.0, -3276 / 32768.0, -6553 / 32768.0}},
        {"float mono to 2",
         Riff(Chunk("fmt ", Fmt16(3, 1, 8000, 32) + U16(0)) + Chunk("data", Samples(monoFloat))),
         2,
         {0.25, 0.25, -0.5, -0.5}},
        {"float stereo to 2",
         Riff(Chunk("fmt ", Fmt16(3, 2, 8000, 32)) + Chunk("data", Samples(stereoFloat))),
         2,
         {0.25, -0.5, 1.5, 0.75}},
        {"float stereo to 1",
         Riff(Chunk("fmt ", Fmt16(3, 2, 8000, 32)) + Chunk("data", Samples(stereoFloat))),
         1,
         {-0.125, 1.125}},
        {"32-bit integer stereo to 2",
         Riff(Chunk("fmt ", Fmt16(1, 2, 8000, 32)) + Chunk("data", Samples(stereoInt))),
         2,
         {0.5, -0.5, -1.0, 0.0}},
        {"extensible integer to 2",
         Riff(Chunk("fmt ", extensiblePcm) + Chunk("data", Samples(stereoInt))),
         2,
         {0.5, -0.5, -1.0, 0.0}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.WriteFile("c.wav", c.file);
        CQvWaveFileIOExt wave;
        ASSERT_TRUE(wave.ReadWaveFile(folder.File("c.wav"), c.outputChannels, 0));
        EXPECT_EQ(Loaded(wave), c.expected);
        CQvBuffer<double> copy;
        wave.GetWavefileBufferCopyDouble(copy);
        EXPECT_EQ(copy.GetChannels(), c.outputChannels);
        // The copy states 64-bit samples, the width of a double, and the output channel count, not
        // the file's.
        EXPECT_EQ(copy.GetBitsPerSample(), 64);
        std::uint32_t fileRate = 0;
        // Byte 24 is the rate field: 12 bytes of RIFF header, 8 of chunk header, then the 2-byte
        // tag and 2-byte channel count.
        std::memcpy(&fileRate, c.file.data() + 24, 4);
        EXPECT_EQ(copy.GetSamplesPerSecond(), static_cast<int>(fileRate));
        // The capture size counts output frames, e.g. 6 values at 2 channels are 3.
        EXPECT_EQ(wave.GetWaveCaptureBufferSizeInSamples(),
                  static_cast<int>(c.expected.size()) / c.outputChannels);
    }
}

// Files made by another program read as that program decodes them.
TEST(CQvWaveFileIOExt, FilesWrittenBySoxReadAsSoxDecodesThem) {
    TempFolder folder;
    const std::string stereo = folder.File("stereo.wav");
    const std::string floats = folder.File("float.wav");
    RunCommand("sox -n -r 48000 -c 2 -b 16 " + Quote(stereo) +
               " synth 0.1 sine 440 sine 660 vol 0.8");
    RunCommand("sox -n -r 22050 -c 1 -e floating-point -b 32 " + Quote(floats) +
               " synth 0.05 sine 300 vol 0.5");
    // 0.1 s at 48000 Hz is 4800 frames; 0.05 s at 22050 Hz is 1102.5, which soxi reports as 1103.
    ASSERT_EQ(Soxi("-s", stereo), "4800");
    ASSERT_EQ(Soxi("-s", floats), "1103");

    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.ReadWaveFile(stereo, 2, 0));
    EXPECT_EQ(wave.GetSamplesPerSecond(), 48000);
    const std::vector<short> decoded = SoxSamples16(stereo);
    const std::vector<double> loaded = Loaded(wave);
    ASSERT_EQ(loaded.size(), decoded.size());
    // 16-bit samples must load exactly as sox decodes them, divided by 32768.
    for (std::size_t i = 0; i < decoded.size(); ++i)
        ASSERT_EQ(loaded[i], decoded[i] / 32768.0) << i;

    ASSERT_TRUE(wave.ReadWaveFile(floats, 1, 0));
    EXPECT_EQ(wave.GetSamplesPerSecond(), 22050);
    const std::vector<short> decodedFloats = SoxSamples16(floats);
    const std::vector<double> loadedFloats = Loaded(wave);
    ASSERT_EQ(loadedFloats.size(), decodedFloats.size());
    // sox reduces the floats to 16 bits, with dither turned off by -D in SoxSamples16, so one
    // 16-bit step of difference is allowed.
    for (std::size_t i = 0; i < decodedFloats.size(); ++i)
        ASSERT_NEAR(loadedFloats[i], decodedFloats[i] / 32768.0, 1.0 / 32768) << i;
}

TEST(CQvWaveFileIOExt, IntCopyRoundsHalvesAwayAndSaturates) {
    const std::vector<float> values = {0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 0.0f};
    TempFolder folder;
    folder.WriteFile("f.wav",
                     Riff(Chunk("fmt ", Fmt16(3, 1, 44100, 32)) + Chunk("data", Samples(values))));
    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.ReadWaveFile(folder.File("f.wav"), 1, 0));
    CQvBuffer<int> ints;
    ints.SetSamplesPerSecond(12345);
    // The ints are the doubles scaled by INT_MAX, halves rounded away from zero and saturated: 0.5
    // × 2147483647 = 1073741823.5 becomes 1073741824, −1.0 gives −INT_MAX rather than INT_MIN, and
    // ±1.5 clamp to INT_MAX and INT_MIN.
    ASSERT_TRUE(wave.GetWavefileBufferCopyInt(ints));
    const std::vector<int> expected = {1073741824, -1073741824, INT_MAX, -INT_MAX,
                                       INT_MAX,    INT_MIN,     0};
    EXPECT_EQ(std::vector<int>(ints.GetData(), ints.GetData() + ints.GetSize()), expected);
    EXPECT_EQ(ints.GetSamplesPerSecond(), 12345); // the header stays
}

TEST(CQvWaveFileIOExt, GetNextBufferAtTheEndWithAndWithoutRepeat) {
    std::vector<short> values(40);
    for (int i = 0; i < 40; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<short>(1000 * (i + 1));
    TempFolder folder;
    folder.WriteFile("s.wav",
                     Riff(Chunk("fmt ", Fmt16(1, 2, 1000, 16)) + Chunk("data", Samples(values))));
    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.ReadWaveFile(folder.File("s.wav"), 2, 4)); // 20 frames, stepping 4
    // Eight elements are four stereo frames.
    CQvBuffer<double> piece(8);

    // Mode 2 copies 8 elements and moves 2 x 4 elements on.
    ASSERT_TRUE(wave.GetNextBuffer(piece, 2));
    EXPECT_EQ(piece[0], 1000 / 32768.0);
    EXPECT_EQ(piece[7], 8000 / 32768.0);
    // The position is reported in frames: the 8 elements moved are 4 frames of two channels.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 4);
    EXPECT_EQ(piece.m_FramePosition, 4);
    // m_Time is the frame position over the rate: 4 / 1000 Hz = 0.004 s.
    EXPECT_DOUBLE_EQ(piece.m_Time, 0.004);
    // Mode 1 is the mean of each frame.
    ASSERT_TRUE(wave.GetNextBuffer(piece, 1));
    // The read started at element 8, which holds 9000 and 10000, so the first value is their mean;
    // this call also moves on 8 elements, to 16.
    EXPECT_EQ(piece[0], (9000 + 10000) / 2 / 32768.0);
    ASSERT_TRUE(wave.GetNextBuffer(piece, 2)); // position 16 -> 24
    ASSERT_TRUE(wave.GetNextBuffer(piece, 2)); // position 24 -> 32
    // Element 32 is frame 16.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 16);

    // 32 >= 40 - 8: the end.
    EXPECT_FALSE(wave.GetNextBuffer(piece, 2));
    for (int i = 0; i < piece.GetSize(); ++i)
        EXPECT_EQ(piece[i], 0.0);
    // A refused read leaves the position where it was and the piece all zeros.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 16);

    wave.SetRepeat(true);
    ASSERT_TRUE(wave.GetNextBuffer(piece, 2));
    // With repeat on, the same end condition restarts from the beginning instead of failing.
    EXPECT_EQ(piece[0], 1000 / 32768.0); // from position 0 again
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 4);
}

TEST(CQvWaveFileIOExt, ReadPositionInSecondsAndSamples) {
    TempFolder folder;
    folder.WriteFile("p.wav", Riff(Chunk("fmt ", Fmt16(1, 2, 1000, 16)) +
                                   Chunk("data", Samples(std::vector<short>(4000)))));
    CQvWaveFileIOExt wave;
    // 4000 interleaved values at 2 channels and 1000 Hz.
    ASSERT_TRUE(wave.ReadWaveFile(folder.File("p.wav"), 2, 0)); // 2000 frames, 2 s
    EXPECT_EQ(wave.GetWaveCaptureBufferSizeInSamples(), 2000);
    EXPECT_DOUBLE_EQ(wave.GetWaveCaptureBufferTimeInSecs(), 2.0);
    EXPECT_EQ(wave.SecondsToSamples(0.0015), 2); // 1.5 rounds away from zero
    // Negative times round the same way, away from zero: −1.5 becomes −2.
    EXPECT_EQ(wave.SecondsToSamples(-0.0015), -2);

    wave.SetWaveFileReadPositionInSeconds(0.5);
    // 0.5 s × 1000 Hz = 500 frames.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 500);
    wave.IncrementInSecondsWaveFileReadPosition(1.0);
    EXPECT_DOUBLE_EQ(wave.GetWaveFileReadPositionInSeconds(), 1.5);
    // Past the end wraps to 0, not to the remainder.
    wave.IncrementInSecondsWaveFileReadPosition(0.7);
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 0);
    wave.SetWaveFileReadPositionInSamples(100);
    wave.IncrementInSecondsWaveFileReadPosition(-0.2);
    // 100 frames less 0.2 s (200 frames) would be −100, and the result is 0.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 0);
    wave.SetWaveFileReadPositionInSamples(-5);
    // Negative positions, in samples or in seconds, also end at 0.
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 0);
    wave.SetWaveFileReadPositionInSeconds(-1.0);
    EXPECT_EQ(wave.GetWaveFileReadPositionInSamples(), 0);

    CQvWaveFileIOExt empty;
    // With no file loaded there is no rate, so both conversions return −1.
    EXPECT_EQ(empty.SamplesToSeconds(10), -1.0);
    EXPECT_EQ(empty.SecondsToSamples(1.0), -1);
}

// A write that fails half-way leaves no file that could be taken for a whole one.
TEST(CQvWaveFileIOExt, FailedWriteLeavesNoFileBehind) {
    TempFolder folder;
    CQvBuffer<int> buffer = Ramp(100000, 44100);
    CQvWaveFileIOExt wave;
    // A path inside a folder that does not exist fails at once.
    EXPECT_FALSE(wave.WriteWaveFileExt(folder.File("no/such/folder/x.wav"), &buffer));

    // The file system refuses to let the file grow beyond 4000 bytes.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process;
    // ignoring it makes the oversized write fail with an error the writer must handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 100000 samples need 200046 bytes, far beyond the 4000 allowed.
    const bool written = wave.WriteWaveFileExt(folder.File("full.wav"), &buffer);
    // The limit and handler are restored before the checks, so later tests do not run under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    // The partly written file is removed, not left truncated.
    EXPECT_FALSE(std::filesystem::exists(folder.File("full.wav")));
    EXPECT_FALSE(wave.IsWriting());
}

TEST(CQvWaveFileIOExt, DormantWritersStateTheBufferRate) {
    TempFolder folder;
    CQvBuffer<double> buffer(6);
    buffer.SetFormat(2, 64, 32000);
    const double values[] = {0.5, -0.5, 1.0, -1.0, 2.0, -2.0};
    for (int i = 0; i < 6; ++i)
        buffer[i] = values[i];
    CQvWaveFileIOExt wave;
    ASSERT_TRUE(wave.DormantWriteWaveFile(folder.File("d.wav"), &buffer));
    EXPECT_EQ(Soxi("-r", folder.File("d.wav")), "32000");
    EXPECT_EQ(Soxi("-c", folder.File("d.wav")), "2");
    // Values are scaled by 32767 and the fraction dropped toward zero, unlike the int copy: 0.5
    // gives 16383 (from 16383.5), −0.5 gives −16383, and 2.0 and −2.0 clip to 32767 and −32768.
    EXPECT_EQ(folder.ReadFile("d.wav").substr(46),
              Samples(std::vector<short>{16383, -16383, 32767, -32767, 32767, -32768}));

    CQvRingBuffer<double> ring(4);
    const double written[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    ring.Write(written, 6); // two values overwritten: only the capacity is there
    ASSERT_TRUE(wave.DormantWriteWaveFile(folder.File("ring.wav"), &ring));
    EXPECT_EQ(Soxi("-r", folder.File("ring.wav")), "44100"); // the ring states no rate
    EXPECT_EQ(Soxi("-s", folder.File("ring.wav")), "4");

    // A null buffer is refused.
    EXPECT_FALSE(wave.DormantWriteWaveFile(folder.File("none.wav"),
                                           static_cast<CQvBuffer<double>*>(nullptr)));
}

TEST(CQvWaveFileIOExt, RawFileIsWrappedAsGuffen) {
    TempFolder folder;
    // 600 bytes of samples plus one extra byte, which must not become a half sample.
    folder.WriteFile("raw.pcm", Samples(Ramp16(300)) + "x"); // odd byte left out
    const auto previous = std::filesystem::current_path();
    // The wrapped file appears as Guffen.wav in the current directory, so the test moves into the
    // folder and moves back before asserting; a failed assertion then cannot leave the process
    // inside a folder that is about to be removed.
    std::filesystem::current_path(folder.Path());
    CQvWaveFileIOExt wave;
    const bool wrapped = wave.DormantRead16BitRawFile(folder.File("raw.pcm"), 16000, 1);
    const bool missing = wave.DormantRead16BitRawFile(folder.File("absent.pcm"), 16000, 1);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(missing);
    EXPECT_EQ(Soxi("-r", folder.File("Guffen.wav")), "16000");
    EXPECT_EQ(SoxSamples16(folder.File("Guffen.wav")), Ramp16(300));
}

// One thread plays the file buffer while another moves the position and reloads the file: every
// piece is a whole run of consecutive samples, never torn by a move or a load.
TEST(CQvWaveFileIOExt, PlayingAndMovingFromTwoThreads) {
    // A ramp of 0 to 9999, so neighbouring samples differ by exactly 1 after scaling back by
    // 32768.
    std::vector<short> ramp(10000);
    for (int i = 0; i < 10000; ++i)
        ramp[static_cast<std::size_t>(i)] = static_cast<short>(i);
    TempFolder folder;
    folder.WriteFile("ramp.wav",
                     Riff(Chunk("fmt ", Fmt16(1, 1, 10000, 16)) + Chunk("data", Samples(ramp))));
    CQvWaveFileIOExt wave;
    // Mode 2 moves a piece on by 2 × 32 = 64 elements, exactly the length of each 64-element
    // piece.
    ASSERT_TRUE(wave.ReadWaveFile(folder.File("ramp.wav"), 1, 32));
    // Repeat makes reading restart at the end instead of failing, so the player never stops.
    wave.SetRepeat(true);

    int torn = 0;
    std::thread player([&] {
        CQvBuffer<double> piece(64);
        for (int k = 0; k < 3000; ++k) {
            wave.GetNextBuffer(piece, 2);
            // Loaded values are exact multiples of 1/32768, so scaling back gives whole numbers; a
            // piece torn by a move, a reload or a wrap shows a step other than 1.
            for (int i = 1; i < piece.GetSize(); ++i)
                if (piece[i] * 32768 - piece[i - 1] * 32768 != 1.0)
                    ++torn;
        }
    });
    for (int k = 0; k < 3000; ++k) {
        // Positions run from 0 to 11999, some past the 10000 frames of the file, and each is then
        // moved on by 0.05 s, which is 500 frames.
        wave.SetWaveFileReadPositionInSamples((k * 7919) % 12000);
        wave.IncrementInSecondsWaveFileReadPosition(0.05);
        // Reloading every 500 iterations, six times in all, replaces the buffer while the player
        // may be reading it.
        if (k % 500 == 0) {
            EXPECT_TRUE(wave.ReadWaveFile(folder.File("ramp.wav"), 1, 32));
        }
    }
    player.join();
    EXPECT_EQ(torn, 0);
}
