// The demo experiments that the program copies to a new user's experiments folder must load
// without a single error line.

#include "experiment/qvzaftestdefinition.h"

#include "foundation/qvlog.h"
#include "recordingscreen.h"
#include "support/tempfolder.h"

#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Expected GetListing() text of the Stroop demo. It is compared character for character, so any
// change to the demo files or the listing format must be mirrored here.
const char* const kStroopListing =
    "  1 -        Green    GREEN    (-1)   'practice, congruent' 0x2\n"
    "  2 -        Red      BLUE     (-1)   'practice, incongruent' 0x3\n"
    "  3 red      Red      RED      (-1) R 'first trial of recording red' 0x3\n"
    "  4 green    Green    GREEN    (-1) R 'first trial of recording green' 0x2\n"
    "  5 blue     Blue     YELLOW   (-1)   'incongruent' 0x1\n"
    "  6 yellow   Yellow   YELLOW   (-1)   'congruent' 0x4\n"
    "  7 -        Blue     RED      (-1) B 'a break follows this trial' 0x1\n"
    "  8 red      Red      GREEN    (-1)   'exchange window opens 150 ms after onset' 0x3\n"
    "  9 -        Yellow   BLUE     (-1)   ''       0x4\n"
    " 10 green    Green    RED      (-1)   'exchange window opens 100 ms after onset' 0x2\n"
    " 11 blue     Blue     BLUE     (-1) R ''       0x1\n"
    " 12 yellow   Yellow   GREEN    (-1) B 'an exchange window, then a break' 0x4\n"
    " 13 -        Green    YELLOW   (-1)   ''       0x2\n"
    " 14 red      Red      YELLOW   (-1)   ''       0x3\n"
    " 15 blue     Blue     GREEN    (-1)   ''       0x1\n"
    " 16 -        Yellow   RED      (-1)   'last trial' 0x4\n";

// Expected listing of the picture-naming demo: 14 rows, compared exactly.
const char* const kPictureNamingListing =
    "  1 -        Sun      sun      (-1)   'practice' 0x5\n"
    "  2 -        Tree     tree     (-1)   'practice' 0x6\n"
    "  3 sun      Sun      sun      (-1) R 'first trial of recording sun' 0x5\n"
    "  4 house    House    house    (-1) R 'first trial of recording house' 0x3\n"
    "  5 tree     Tree     tree     (-1)   ''       0x6\n"
    "  6 fish     Fish     fish     (-1)   'exchange window opens 150 ms after onset' 0x2\n"
    "  7 -        Star     star     (-1) B 'a break follows this trial' 0x4\n"
    "  8 car      Car      car      (-1)   'exchange window opens 100 ms after onset' 0x1\n"
    "  9 house    House    house    (-1)   ''       0x3\n"
    " 10 sun      Sun      sun      (-1)   ''       0x5\n"
    " 11 star     Star     star     (-1) R ''       0x4\n"
    " 12 fish     Fish     fish     (-1) B 'an exchange window, then a break' 0x2\n"
    " 13 tree     Tree     tree     (-1)   ''       0x6\n"
    " 14 -        Car      car      (-1)   'last trial' 0x1\n";

// One demo folder and the counts its load must produce.
struct DemoCase {
    const char* folder;
    // Number of definitions expected from the folder's StimulusDefinitions.xml.
    int definitions;
    // Pictures the subject screen must receive, counted from its loadedPaths; the Stroop demo
    // loads none.
    int pictures;
    const char* prelays; // "row:ms" for every row with a P flag
    const char* listing;
};

class DemoTest : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoTest, LoadsWithoutAnyRedLine) {
    const DemoCase& demo = GetParam();
    // Clears the shared log first so only lines from this load are checked.
    ClearLogLines();
    RecordingScreen experimenter;
    RecordingScreen subject;
    // The folder is loaded while the definition is constructed, and pictures go to the screens
    // passed in.
    CQvZafTestDefinition list(std::string(ZAF_DEMOS_DIR) + "/" + demo.folder, &experimenter,
                              &subject);
    // Any red Info line fails the test and prints its text.
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        EXPECT_NE(line.colour, EQvTextColour::Red) << line.text;
    EXPECT_TRUE(list.IsTrialListRead());
    EXPECT_EQ(static_cast<int>(list.GetDefinitions().GetDefinitions().size()), demo.definitions);
    EXPECT_EQ(static_cast<int>(subject.loadedPaths.size()), demo.pictures);
    for (const auto& [name, definition] : list.GetDefinitions().GetDefinitions()) {
        // Every stimulus has a prepared sound on disk: a "Sound" name or the picture's twin.
        const std::string sound = list.GetSoundPath(definition);
        EXPECT_FALSE(sound.empty()) << name;
        EXPECT_TRUE(std::filesystem::exists(sound)) << sound;
    }
    std::string prelays;
    // Builds "row:ms " entries with 1-based row numbers, each followed by a space, so the expected
    // strings end in a space.
    for (int i = 0; i < list.GetRowCount(); ++i)
        if (list.GetRow(i).m_bFlagP)
            prelays +=
                std::to_string(i + 1) + ":" + std::to_string(list.GetRow(i).m_PrelayTime) + " ";
    EXPECT_EQ(prelays, demo.prelays);
    const std::string listing = list.GetListing();
    // The listing is also printed to stdout, so it appears in the test output beside a failed
    // comparison.
    std::cout << listing;
    EXPECT_EQ(listing, demo.listing);
}

// The text files as spreadsheet programs save "Unicode text": UTF-16 with a byte-order mark.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    // The byte-order mark comes first, then each UTF-16 code unit from QString as two bytes in the
    // chosen order. Characters outside the basic plane arrive as two units and are written as two.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : QString::fromUtf8(utf8).toStdU16String()) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST_P(DemoTest, AUtf16CopyLoadsExactlyLikeTheOriginal) {
    const DemoCase& demo = GetParam();
    const std::string original = std::string(ZAF_DEMOS_DIR) + "/" + demo.folder;
    // The demo is copied and loaded twice, once in each byte order.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        TempFolder copy;
        // The recursive copy brings the pictures and sounds along, so only the two rewritten text
        // files differ from the original.
        std::filesystem::copy(original, copy.Path(), std::filesystem::copy_options::recursive);
        for (const char* name : {"Experiment.txt", "StimulusDefinitions.xml"})
            copy.WriteFile(name, Utf16(copy.ReadFile(name), bigEndian));

        ClearLogLines();
        RecordingScreen screen;
        // Both loads use the same screen and no subject screen. The log is cleared before both, so
        // a red line from either load fails.
        CQvZafTestDefinition expected(original, &screen, nullptr);
        CQvZafTestDefinition list(copy.Path(), &screen, nullptr);
        for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
            EXPECT_NE(line.colour, EQvTextColour::Red) << line.text;
        EXPECT_EQ(list.GetListing(), expected.GetListing());
        ASSERT_EQ(list.GetRowCount(), expected.GetRowCount());
        for (int i = 0; i < list.GetRowCount(); ++i) {
            const CQvStimulusRow& row = list.GetRow(i);
            const CQvStimulusRow& want = expected.GetRow(i);
            // Comments, P flags and prelay times must match row by row, beyond what the listing
            // shows.
            EXPECT_EQ(row.m_Comment, want.m_Comment) << i;
            EXPECT_EQ(row.m_bFlagP, want.m_bFlagP) << i;
            EXPECT_EQ(row.m_PrelayTime, want.m_PrelayTime) << i;
        }
        const auto& definitions = list.GetDefinitions().GetDefinitions();
        ASSERT_EQ(definitions.size(), expected.GetDefinitions().GetDefinitions().size());
        for (const auto& [name, want] : expected.GetDefinitions().GetDefinitions()) {
            ASSERT_EQ(definitions.count(name), 1u) << name;
            const CStimulusDefinition& definition = definitions.at(name);
            EXPECT_EQ(definition.m_Picture, want.m_Picture) << name;
            EXPECT_EQ((std::array{definition.m_Red, definition.m_Green, definition.m_Blue}),
                      (std::array{want.m_Red, want.m_Green, want.m_Blue}))
                << name;
            // The two folders differ, so only the sound file names are compared.
            EXPECT_EQ(std::filesystem::path(list.GetSoundPath(definition)).filename(),
                      std::filesystem::path(expected.GetSoundPath(want)).filename())
                << name;
        }
    }
}

// The last argument names each instance after its folder, for example
// Demos/DemoTest.LoadsWithoutAnyRedLine/Stroop.
INSTANTIATE_TEST_SUITE_P(
    Demos, DemoTest,
    ::testing::Values(DemoCase{"Stroop", 4, 0, "8:150 10:100 12:150 15:100 ", kStroopListing},
                      DemoCase{"PictureNaming", 6, 6, "6:150 8:100 10:150 12:100 13:150 ",
                               kPictureNamingListing}),
    [](const auto& info) { return std::string(info.param.folder); });

} // namespace
