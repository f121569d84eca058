/*
 * Tests CQvExperimentCheck, which checks an experiment folder and reports through the shared log.
 * Run returns 0 for the demos, which log no red line, and 1 in each case here that logs one. Wave
 * builds small RIFF files byte by byte, so a test can choose the format code, sample size, rate,
 * channels and the frame count the data chunk claims. Le supplies its little-endian fields and
 * RedLines counts red Info lines. Each test clears the log before Run, so only that check's lines
 * count.
 */
#include "qvexperimentcheck.h"

#include "foundation/qvlog.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// Writes the low byte first, `bytes` bytes in all: Le(44100, 4) gives 0xAC44 as 44 AC 00 00.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A wave file with the given format code and sample size, frames of silence, and a data chunk
// that claims claimedFrames.
std::string Wave(int format, int bits, int frames, int claimedFrames, int rate = 44100,
                 int channels = 1) {
    // Bytes per frame: 16-bit mono gives 2, 16-bit stereo 4 and 24-bit mono 3.
    const int frameBytes = bits / 8 * channels;
    // The 18-byte fmt body holds format, channels, rate, byte rate (rate times frameBytes), block
    // align, bits and a zero extension size.
    std::string fmt = Le(static_cast<std::uint32_t>(format), 2) +
                      Le(static_cast<std::uint32_t>(channels), 2) +
                      Le(static_cast<std::uint32_t>(rate), 4) +
                      Le(static_cast<std::uint32_t>(rate * frameBytes), 4) +
                      Le(static_cast<std::uint32_t>(frameBytes), 2) +
                      Le(static_cast<std::uint32_t>(bits), 2) + Le(0, 2);
    const std::string data(static_cast<std::size_t>(frames * frameBytes), '\0');
    std::string body = "WAVE";
    body += "fmt " + Le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt;
    // An empty LIST INFO chunk sits between fmt and data, so the reader must step over a chunk it
    // does not use.
    body += "LIST" + Le(4, 4) + "INFO";
    // The size field may claim a different length than the data written, though every call here
    // passes equal counts.
    body += "data" + Le(static_cast<std::uint32_t>(claimedFrames * frameBytes), 4) + data;
    // The RIFF size counts everything after its own field, starting at "WAVE".
    return "RIFF" + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

int RedLines() {
    int n = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        n += line.colour == EQvTextColour::Red ? 1 : 0;
    return n;
}

TEST(ExperimentCheckTest, DemosPassWithTheirPicturesAndSoundsDecoded) {
    const std::pair<const char*, const char*> demos[] = {{"Stroop", "Red"},
                                                         {"PictureNaming", "Sun"}};
    for (const auto& [demo, stimulus] : demos) {
        ClearLogLines();
        CQvExperimentCheck check;
        // The second argument of Run is the display time in ms that prelay times are checked
        // against, as the messages in the next test show.
        EXPECT_EQ(check.Run(std::string(ZAF_DEMOS_DIR) + "/" + demo, 200), 0) << demo;
        EXPECT_EQ(RedLines(), 0) << demo;
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, "No errors", EQvTextColour::Green));
        // Each demo must report its sound for one named stimulus with rate, channels and sample
        // size.
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, std::string("Sound of '") + stimulus +
                                                         "': 44100 Hz, 1 channel(s), 16 bit"))
            << demo;
    }
}

TEST(ExperimentCheckTest, EveryProblemIsARedLineAndTheResultIsOne) {
    TempFolder folder;
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList>"
                     "<Stimulus Name=\"Cat\"><Picture>cat.png</Picture></Stimulus>"
                     "<Stimulus Name=\"Red\"><Sound>red.wav</Sound></Stimulus>"
                     "<Stimulus Name=\"Blue\"><Sound>blue.wav</Sound></Stimulus>"
                     "<Stimulus Name=\"Green\"><Sound>green.wav</Sound></Stimulus>"
                     "<Stimulus Name=\"White\"><Sound>white.wav</Sound></Stimulus>"
                     "</StimulusList>");
    folder.WriteFile("Multimedia/cat.png", "not a picture");
    folder.WriteFile("Multimedia/cat.wav", "not a wave file");
    // 4410 frames of 16-bit PCM silence at 44100 Hz last 0.10 s, the figure the "Sound of 'Blue'"
    // line reports.
    folder.WriteFile("Multimedia/blue.wav", Wave(1, 16, 4410, 4410));
    // A 24-bit file is reported as unreadable and a zero-frame file as holding no samples. red.wav
    // is never written, so it does not exist.
    folder.WriteFile("Multimedia/green.wav", Wave(1, 24, 4410, 4410));
    folder.WriteFile("Multimedia/white.wav", Wave(1, 16, 0, 0));
    // Row 3 names the undefined Purple. Row 4's P201 exceeds the display time of 200, and row 5's
    // P-1 is negative. Row 6's P200 equals the display time and draws no message below. Recordings
    // are numbered by first appearance: cat 1, red 2, only 3.
    folder.WriteFile("Experiment.txt", "cat Cat cat -\r\nred Red RED -\r\n- Purple PURPLE -\r\n"
                                       "- Red RED P201\r\n- Red RED P-1\r\n- Red RED P200\r\n"
                                       "only Blue BLUE -\r\n");
    // "{\rtf1 " is 7 bytes and "}" one, so with 10000 x's the file holds 10008 bytes, 8 more than
    // are shown.
    folder.WriteFile("IntroductionText.rtf", "{\\rtf1 " + std::string(10000, 'x') + "}");
    folder.WriteFile("BreakText.rtf", "plain text");
    ClearLogLines();
    CQvExperimentCheck check;
    // CompletionText.rtf is never written.
    EXPECT_EQ(check.Run(folder.Path(), 200), 1);

    const std::string cat = folder.File("Multimedia/cat.png");
    // Each fragment must appear in a red Info line.
    for (const std::string& fragment :
         {"Can't Load Bitmap1: '" + cat + "'", "Can't Load Bitmap2: '" + cat + "'",
          "sound of 'Cat': '" + folder.File("Multimedia/cat.wav") + "' cannot be read",
          "sound of 'Green': '" + folder.File("Multimedia/green.wav") + "' cannot be read",
          "sound of 'White': '" + folder.File("Multimedia/white.wav") + "' holds no samples",
          "sound of 'Red': '" + folder.File("Multimedia/red.wav") + "' does not exist",
          std::string("'Purple' not found in StimulusDefinitions.xml"),
          std::string("IntroductionText.rtf has 10008 bytes; only the first 10000 are shown"),
          std::string("BreakText.rtf is not an RTF file"),
          std::string("Experiment.txt line 3: 'Purple' not found in StimulusDefinitions.xml"),
          std::string("Experiment.txt line 4: PrelayTime 201 ms must not be greater than "
                      "DisplayTime 200!"),
          std::string("Experiment.txt line 5: PrelayTime -1 ms must not be negative!")})
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, fragment, EQvTextColour::Red)) << fragment;
    // The undecodable picture and the missing completion text are checked without a colour.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "'" + cat + "' does not decode"));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "CompletionText.rtf: not found"));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "Sound of 'Blue': 44100 Hz, 1 channel(s), 16 bit, 0.10 s"));
    // A recording named only on the last row gets its prepared sound too, as the test manager
    // loads it; a sound that is not there is said to be missing.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, " 3 only       prepared sound '" +
                                                     folder.File("Multimedia/blue.wav") + "'\n"));
    // Recording 2 is "red", numbered from its first appearance after cat. red.wav was never
    // written, so it starts empty.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, " 2 red        prepared sound '" +
                                                     folder.File("Multimedia/red.wav") +
                                                     "' is missing: the recording starts empty"));
}

// Prepared sounds play without resampling: another rate than the session's is a red warning, a
// second channel is mixed in; the summary counts what the session will run.
TEST(ExperimentCheckTest, PreparedSoundsAgainstTheSessionAndTheSummary) {
    TempFolder folder;
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList>"
                     "<Stimulus Name=\"Fast\"><Sound>fast.wav</Sound></Stimulus>"
                     "<Stimulus Name=\"Wide\"><Sound>wide.wav</Sound></Stimulus>"
                     "</StimulusList>");
    // fast.wav runs at 48000 Hz for 0.10 s; wide.wav is stereo at 44100 Hz.
    folder.WriteFile("Multimedia/fast.wav", Wave(1, 16, 4800, 4800, 48000));
    folder.WriteFile("Multimedia/wide.wav", Wave(1, 16, 4410, 4410, 44100, 2));
    // fast is recording 1 and wide recording 2. The rows carry one R, two prelays (P100, P50) and
    // two breaks, which the summary counts.
    folder.WriteFile("Experiment.txt", "fast Fast a R\r\nwide Wide b P100B\r\n- Wide c P50\r\n"
                                       "fast Fast d B\r\n");
    for (const int session : {44100, 48000}) {
        SCOPED_TRACE(session);
        ClearLogLines();
        CQvExperimentCheck check;
        // The third argument is the session's sample rate that prepared sounds are compared with.
        const int result = check.Run(folder.Path(), 200, session);
        const auto rateWarning = [&](const char* file, int recording, int rate) {
            return LogContains(EQvLogChannel::Info,
                               "Warning: prepared sound '" + folder.File(file) + "' of recording " +
                                   std::to_string(recording) + " runs at " + std::to_string(rate) +
                                   " Hz, the session at " + std::to_string(session) + " Hz",
                               EQvTextColour::Red);
        };
        // At 44100 only fast.wav draws a rate warning, at 48000 only wide.wav. Either way one red
        // line remains and Run returns 1.
        EXPECT_EQ(rateWarning("Multimedia/fast.wav", 1, 48000), session != 48000);
        EXPECT_EQ(rateWarning("Multimedia/wide.wav", 2, 44100), session != 44100);
        EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Warning: prepared sound '" +
                                                         folder.File("Multimedia/wide.wav") +
                                                         "' of recording 2 has 2 channels"));
        // The second channel is mixed in, so two channels give a warning that is not red.
        EXPECT_FALSE(LogContains(EQvLogChannel::Info, "has 2 channels", EQvTextColour::Red));
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                                "Summary: 4 trials, 1 R trials, 1 exchange trials, 2 prelay rows "
                                "(100, 50 ms), 2 breaks, 2 recordings, 0 pictures, 2 sounds"));
    }
}

TEST(ExperimentCheckTest, MissingFolderIsAnError) {
    ClearLogLines();
    TempFolder folder;
    CQvExperimentCheck check;
    // The "absent" path inside the temporary folder is never created.
    EXPECT_EQ(check.Run(folder.File("absent"), 200), 1);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "is not a folder", EQvTextColour::Red));
}

} // namespace
