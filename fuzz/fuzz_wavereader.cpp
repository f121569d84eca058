// A wave file, as the program loads a stimulus sound or a simulated microphone: the chunk
// reader, the whole-file load in one and two channels, and the samples read out again.
#include "audiodata/qvwavefileioext.h"
#include "fuzzinput.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = CFuzzInput::Write("input.wav", data, size);
    long long sum = 0;
    {
        CQvWaveFileIOBaseExt chunks;
        if (chunks.OpenForReading(path)) {
            std::vector<std::uint8_t> bytes(4096);
            for (std::int64_t n; (n = chunks.ReadData(bytes.data(), 4096)) > 0;)
                sum += bytes[static_cast<std::size_t>(n - 1)];
            sum += chunks.GetFrameCount() + chunks.GetPlayLengthMs();
        }
    }
    for (int channels : {1, 2}) {
        CQvWaveFileIOExt wave;
        if (!wave.ReadWaveFile(path, channels, 64))
            continue;
        CQvBuffer<int> ints;
        if (wave.GetWavefileBufferCopyInt(ints) && ints.GetSize() > 0)
            sum += ints[ints.GetSize() - 1];
        CQvBuffer<double> doubles;
        if (wave.GetWavefileBufferCopyDouble(doubles) && doubles.GetSize() > 0)
            sum += doubles[0] > 0.0;
        CQvBuffer<double> block(64);
        // Played through once, in the steps a driver takes.
        for (int i = 0; i < 64 && wave.GetNextBuffer(block, channels == 2 ? 1 : 2); ++i)
            sum += block[0] > 0.0; // float files may hold any value
        sum += wave.SecondsToSamples(0.5) + wave.GetWaveFileReadPositionInSamples();
    }
    CFuzzInput::EndOfInput();
    return sum == 0x7fffffffffffffffLL ? -1 : 0;
}
