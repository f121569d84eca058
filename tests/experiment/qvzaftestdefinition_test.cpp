/*
 * Tests CQvZafTestDefinition. It reads Experiment.txt as a list of trial rows and matches each
 * row's stimulus name against StimulusDefinitions.xml. It then loads each defined picture on the
 * experimenter screen, and on the subject screen when one is given. In SetUp the fixture writes
 * the definitions and the media files into a temporary folder, and Load writes the trial list
 * before building the object, so a test overwrites the definitions first if it needs different
 * ones. RecordingScreen stands in for both screens, and errors are checked as red Info log lines.
 */
#include "experiment/qvzaftestdefinition.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "recordingscreen.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Four stimuli: two colours, one of them with a UTF-8 name, and two with both a picture and a
// sound. Cat's picture path has a subfolder and a backslash.
const char* const kDefinitions = "<?xml version=\"1.0\"?>\r\n"
                                 "<StimulusList>\r\n"
                                 " <Stimulus Name=\"Red\"><Color>255 0 0</Color></Stimulus>\r\n"
                                 " <Stimulus Name=\"Gr\xc3\xbcn\"><Color>0 255 0</Color>"
                                 "</Stimulus>\r\n"
                                 " <Stimulus Name=\"Cat\"><Picture>Animals\\cat.png</Picture>"
                                 "<Sound>miau.wav</Sound></Stimulus>\r\n"
                                 " <Stimulus Name=\"Dog\"><Picture>dog.png</Picture>"
                                 "<Sound>bark.wav</Sound></Stimulus>\r\n"
                                 "</StimulusList>\r\n";

class ZafTestDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is cleared for each test, so RedLineCount counts only the lines raised by that
        // test's own load.
        ClearLogLines();
        folder.WriteFile("StimulusDefinitions.xml", kDefinitions);
        // The folder is spelled differently from "Multimedia" and the twin's extension is in
        // capitals, as folders copied from the original lab machines are.
        folder.WriteFile("MultiMedia/Animals/cat.png", "png bytes");
        // cat.WAV lies next to cat.png. A later test shows that it replaces miau.wav as Cat's
        // sound, while Dog has no such file.
        folder.WriteFile("MultiMedia/Animals/cat.WAV", "wav bytes");
        folder.WriteFile("MultiMedia/dog.png", "png bytes");
    }

    // Experiment.txt must exist before the constructor runs, because the constructor reads it.
    // Passing false gives a null subject screen, which is the one-monitor case.
    std::unique_ptr<CQvZafTestDefinition> Load(const std::string& experiment,
                                               bool subjectScreen = true) {
        folder.WriteFile("Experiment.txt", experiment);
        return std::make_unique<CQvZafTestDefinition>(folder.Path(), &experimenter,
                                                      subjectScreen ? &subject : nullptr);
    }

    // True when any red Info line contains the fragment. A matching line in another colour does
    // not count.
    static bool RedLine(const std::string& fragment) {
        return LogContains(EQvLogChannel::Info, fragment, EQvTextColour::Red);
    }
    // Counts every red Info line, so a test can assert that no error was raised, or that only the
    // one it expects was.
    static int RedLineCount() {
        int n = 0;
        for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
            n += line.colour == EQvTextColour::Red ? 1 : 0;
        return n;
    }

    TempFolder folder;
    RecordingScreen experimenter;
    RecordingScreen subject;
};

TEST_F(ZafTestDefinitionTest, ThreeCrLfLinesGiveThreeRows) {
    // Columns are recording name, stimulus name, text and flags, separated by tabs or blanks.
    auto list = Load("-\tRed\tRED\t-\r\nr1 Red BLUE R\r\n- Cat cat -\r\n");
    ASSERT_EQ(list->GetRowCount(), 3);
    for (int j = 0; j < 3; ++j) {
        // Each row's index is its line number counted from 0, and its recording id is -1 until one
        // is assigned.
        EXPECT_EQ(list->GetRow(j).m_Index, j);
        EXPECT_EQ(list->GetRow(j).m_RecordingId, -1);
    }
    EXPECT_EQ(list->GetRow(1).m_RecordingName, "r1");
    EXPECT_EQ(list->GetRow(1).m_Text, "BLUE");
    ASSERT_NE(list->GetRow(2).m_pStimulus, nullptr);
    // The row points into the definitions map itself rather than holding its own stimulus.
    EXPECT_EQ(list->GetRow(2).m_pStimulus, &list->GetDefinitions().GetDefinitions().at("Cat"));
    EXPECT_TRUE(list->IsTrialListRead());
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "3 Stimuli read from ZafTestDefinition.txt\n",
                            EQvTextColour::Blue));
    EXPECT_EQ(RedLineCount(), 0);
}

struct LineEndCase {
    const char* name;
    const char* text;
};

class LineEndTest : public ZafTestDefinitionTest,
                    public ::testing::WithParamInterface<LineEndCase> {};

// The comment "c" is the last column, so a CR left over from a CR LF or a lone CR would show up in
// it. A UTF-8 byte order mark must not stick to the first recording name.
TEST_P(LineEndTest, LinesEndAtCrLfOrLfAndTheLastLineNeedsNoEnd) {
    auto list = Load(GetParam().text);
    ASSERT_EQ(list->GetRowCount(), 3);
    const char* const texts[] = {"ONE", "TWO", "THREE"};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(list->GetRow(j).m_Text, texts[j]);
        EXPECT_EQ(list->GetRow(j).m_RecordingName, "-");
        EXPECT_EQ(list->GetRow(j).m_Comment, "c") << "no line-end byte is left in the comment";
    }
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "3 Stimuli read"));
    EXPECT_EQ(RedLineCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LineEndTest,
    ::testing::Values(
        LineEndCase{"Lf", "- Red ONE - c\n- Red TWO - c\n- Red THREE - c\n"},
        LineEndCase{"LastWithoutEnd", "- Red ONE - c\r\n- Red TWO - c\r\n- Red THREE - c"},
        LineEndCase{"Utf8WithByteOrderMark",
                    "\xef\xbb\xbf- Red ONE - c\r\n- Red TWO - c\r\n- Red THREE - c\r\n"},
        LineEndCase{"Mixed", "- Red ONE - c\n- Red TWO - c\r\n- Red THREE - c\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZafTestDefinitionTest, EmptyLineIsARowWithAnEmptyUndefinedName) {
    // The blank second line is still a row, with an empty name and no stimulus. The final CR LF
    // adds no third row, and exactly one red line reports the blank line.
    auto list = Load("- Red ONE -\r\n\r\n");
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetRow(1).m_pStimulus, nullptr);
    EXPECT_EQ(list->GetRow(1).m_RecordingName, "");
    EXPECT_TRUE(
        RedLine("Error: Experiment.txt line 2 is empty: it stays a trial with nothing to show!\n"));
    EXPECT_EQ(RedLineCount(), 1);
}

TEST_F(ZafTestDefinitionTest, TabsAndBlanksSeparateColumnsAndTheCommentKeepsItsSeparators) {
    // Leading blanks are skipped, and a run of tabs and blanks counts as one separator between
    // columns. After the flags only one separator character is dropped, so in row 2 " \t  a
    // comment\t" loses its first blank and keeps the tab.
    auto list = Load("rec1\t  Red  RED\t-\t  a  comment\t\r\n"
                     "  rec1 Red RED - \t  a  comment\t\r\n");
    ASSERT_EQ(list->GetRowCount(), 2);
    const char* const comments[] = {"  a  comment\t", "\t  a  comment\t"};
    for (int j = 0; j < 2; ++j) {
        const CQvStimulusRow& row = list->GetRow(j);
        EXPECT_EQ(row.m_RecordingName, "rec1");
        ASSERT_NE(row.m_pStimulus, nullptr);
        EXPECT_EQ(row.m_pStimulus->m_Name, "Red");
        EXPECT_EQ(row.m_Text, "RED");
        EXPECT_FALSE(row.m_bFlagB || row.m_bFlagR || row.m_bFlagP);
        EXPECT_EQ(row.m_Comment, comments[j]);
    }
}

// prelay is the number expected after P. redLine says whether a "give no prelay time" line is
// expected, which is the case when P has no number straight after it.
struct FlagCase {
    const char* flags;
    bool b, r, p;
    int prelay;
    bool redLine;
    // What the red line names as no flag; null when every character is a flag.
    const char* unknown = nullptr;
};

class FlagTest : public ZafTestDefinitionTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTest, FlagsAndPrelay) {
    const FlagCase& c = GetParam();
    auto list = Load(std::string("- Red RED ") + c.flags + "\r\n");
    ASSERT_EQ(list->GetRowCount(), 1);
    const CQvStimulusRow& row = list->GetRow(0);
    EXPECT_EQ(row.m_bFlagB, c.b);
    EXPECT_EQ(row.m_bFlagR, c.r);
    EXPECT_EQ(row.m_bFlagP, c.p);
    EXPECT_EQ(row.m_PrelayTime, c.prelay);
    EXPECT_EQ(
        RedLine(std::string("Experiment.txt line 1: flags '") + c.flags + "' give no prelay time"),
        c.redLine);
    if (c.unknown)
        EXPECT_TRUE(RedLine(std::string("Experiment.txt line 1: flags '") + c.flags + "': '" +
                            c.unknown + "' is no flag and is ignored"));
    else
        EXPECT_FALSE(LogContains(EQvLogChannel::Info, "is no flag"));
}

// B and R may come in any order. P counts as a flag anywhere, and its number may be negative. Each
// character that is not a flag is named in the red line, so "p150" names all four characters,
// because digits are read only as the number after a leading P.
INSTANTIATE_TEST_SUITE_P(Flags, FlagTest,
                         ::testing::Values(FlagCase{"-", false, false, false, 0, false},
                                           FlagCase{"BR", true, true, false, 0, false},
                                           FlagCase{"RB", true, true, false, 0, false},
                                           FlagCase{"P250", false, false, true, 250, false},
                                           FlagCase{"P250B", true, false, true, 250, false},
                                           FlagCase{"P250RB", true, true, true, 250, false},
                                           FlagCase{"P-20", false, false, true, -20, false},
                                           FlagCase{"P", false, false, true, 0, true},
                                           FlagCase{"PB", true, false, true, 0, true},
                                           // P must come first for its number to be read.
                                           FlagCase{"BP250", true, false, true, 0, true},
                                           // Typing errors are told; the flags stay as read.
                                           FlagCase{"r", false, false, false, 0, false, "r"},
                                           FlagCase{"p150", false, false, false, 0, false, "p150"},
                                           FlagCase{"X", false, false, false, 0, false, "X"},
                                           FlagCase{"BXR", true, true, false, 0, false, "X"},
                                           FlagCase{"P150b", false, false, true, 150, false, "b"}));

TEST_F(ZafTestDefinitionTest, PicturesLoadOnBothScreensAndTheWavTwinBecomesTheSound) {
    // Pictures load in the key order of the definitions map. Each screen receives its own bitmap
    // for the same file.
    auto list = Load("- Cat cat -\r\n");
    const std::string cat = folder.File("MultiMedia/Animals/cat.png");
    const std::string dog = folder.File("MultiMedia/dog.png");
    // Key order: Cat before Dog.
    EXPECT_EQ(experimenter.loadedPaths, (std::vector<std::string>{cat, dog}));
    EXPECT_EQ(subject.loadedPaths, (std::vector<std::string>{cat, dog}));
    const auto& definitions = list->GetDefinitions().GetDefinitions();
    const CStimulusDefinition& c = definitions.at("Cat");
    EXPECT_NE(c.m_pExperimenterBitmap, nullptr);
    EXPECT_NE(c.m_pSubjectBitmap, nullptr);
    EXPECT_NE(c.m_pExperimenterBitmap, c.m_pSubjectBitmap);
    // A .WAV file with the picture's base name in the same folder becomes the sound in place of
    // the XML text.
    EXPECT_EQ(c.m_Sound, folder.File("MultiMedia/Animals/cat.WAV"));
    EXPECT_EQ(list->GetSoundPath(c), c.m_Sound);
    // No twin: the "Sound" text stays, found under the Multimedia folder when it exists.
    const CStimulusDefinition& d = definitions.at("Dog");
    EXPECT_EQ(d.m_Sound, "bark.wav");
    // The file is written after the list is built, so GetSoundPath looks for it at call time. A
    // stimulus with no sound, such as Red, gives an empty path.
    folder.WriteFile("MultiMedia/bark.wav", "wav bytes");
    EXPECT_EQ(list->GetSoundPath(d), folder.File("MultiMedia/bark.wav"));
    EXPECT_EQ(list->GetSoundPath(definitions.at("Red")), "");
    EXPECT_EQ(RedLineCount(), 0);
}

TEST_F(ZafTestDefinitionTest, SoundNamesAreLookedForUnderTheMultimediaFolder) {
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList><Stimulus Name=\"Owl\"><Sound>\\sounds\\Hoot.wav</Sound>"
                     "</Stimulus></StimulusList>");
    folder.WriteFile("MultiMedia/Sounds/hoot.wav", "wav bytes");
    // The lookup is not case sensitive and drops the leading backslash, so "\sounds\Hoot.wav" is
    // found as MultiMedia/Sounds/hoot.wav.
    auto list = Load("- Owl owl -\r\n");
    const CStimulusDefinition& owl = list->GetDefinitions().GetDefinitions().at("Owl");
    EXPECT_EQ(owl.m_Sound, "\\sounds\\Hoot.wav");
    EXPECT_EQ(list->GetSoundPath(owl), folder.File("MultiMedia/Sounds/hoot.wav"));
}

TEST_F(ZafTestDefinitionTest, OneMonitorLoadsOnlyExperimenterBitmaps) {
    experimenter.failing.insert(folder.File("MultiMedia/dog.png"));
    // With no subject screen both pictures are still requested on the experimenter screen. One
    // failed load there gives a Bitmap1 line and no Bitmap2 line at all.
    auto list = Load("- Cat cat -\r\n", false);
    EXPECT_EQ(experimenter.loadedPaths.size(), 2u);
    EXPECT_TRUE(subject.loadedPaths.empty());
    for (const auto& [name, definition] : list->GetDefinitions().GetDefinitions())
        EXPECT_EQ(definition.m_pSubjectBitmap, nullptr) << name;
    EXPECT_TRUE(RedLine("Can't Load Bitmap1: '" + folder.File("MultiMedia/dog.png") + "'!\n"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "Bitmap2"));
}

TEST_F(ZafTestDefinitionTest, FailedLoadsAreRedLinesAndLeaveTheBitmapNull) {
    const std::string dog = folder.File("MultiMedia/dog.png");
    experimenter.nullResult.insert(dog);
    subject.failing.insert(dog);
    // A success that returns a null bitmap is logged just like a failure: Bitmap1 for the
    // experimenter and Bitmap2 for the subject. Cat still loads on the subject screen.
    auto list = Load("- Dog dog -\r\n");
    const CStimulusDefinition& d = list->GetDefinitions().GetDefinitions().at("Dog");
    EXPECT_EQ(d.m_pExperimenterBitmap, nullptr);
    EXPECT_EQ(d.m_pSubjectBitmap, nullptr);
    EXPECT_TRUE(RedLine("Error: CQvZafTestDefinition::CQvZafTestDefinition: Can't Load Bitmap1: '" +
                        dog + "'!\n"));
    EXPECT_TRUE(RedLine("Error: CQvZafTestDefinition::CQvZafTestDefinition: Can't Load Bitmap2: '" +
                        dog + "'!\n"));
    EXPECT_NE(list->GetDefinitions().GetDefinitions().at("Cat").m_pSubjectBitmap, nullptr);
}

TEST_F(ZafTestDefinitionTest, MissingPictureIsARedLineAndNothingIsLoaded) {
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList><Stimulus Name=\"Owl\"><Picture>owl.png</Picture>"
                     "</Stimulus></StimulusList>");
    // The existence check runs before any load, so no path is recorded. The message names the path
    // built with the Multimedia spelling.
    auto list = Load("- Owl owl -\r\n");
    EXPECT_TRUE(RedLine("Error: CQvZafTestDefinition::CQvZafTestDefinition: Picture file '" +
                        folder.File("Multimedia/owl.png") + "' does not exist! \n"));
    EXPECT_TRUE(experimenter.loadedPaths.empty());
    EXPECT_EQ(list->GetRow(0).m_pStimulus->m_pExperimenterBitmap, nullptr);
}

TEST_F(ZafTestDefinitionTest, NamesMatchAfterDecodingWindows1252) {
    // The trial list was saved as Windows-1252, the definitions as UTF-8.
    auto list = Load("- Gr\xfcn GR\xdcN -\r\n");
    ASSERT_NE(list->GetRow(0).m_pStimulus, nullptr);
    EXPECT_EQ(list->GetRow(0).m_pStimulus->m_Name, "Gr\xc3\xbcn");
    EXPECT_EQ(list->GetRow(0).m_Text, "GR\xc3\x9cN");
}

TEST_F(ZafTestDefinitionTest, ListingShowsEveryRowAndUndefinedStimuliAsIllegal) {
    // Row 3 names an undefined stimulus. The listing prints such a row only as "Illegal!", and
    // each other line ends with the stimulus identity in hex.
    auto list = Load("-\tRed\tRED\t-\r\n"
                     "rec1 Cat cat P150RB two words\r\n"
                     "- Purple PURPLE -\r\n"
                     "rec1 Dog dog R\r\n");
    EXPECT_TRUE(
        RedLine("Error: Experiment.txt line 3: 'Purple' not found in StimulusDefinitions.xml\n"));
    // GetRow gives a writable row, so recording ids set after loading show up in parentheses in
    // the listing. Rows left alone keep -1.
    list->GetRow(1).m_RecordingId = 1;
    list->GetRow(3).m_RecordingId = 1;
    // Identities follow name order: Cat 1, Dog 2, Grün 3, Red 4.
    EXPECT_EQ(list->GetListing(), "  1 -        Red      RED      (-1)   ''       0x4\n"
                                  "  2 rec1     Cat      cat      ( 1) RB 'two words' 0x1\n"
                                  "  2 Illegal!\n"
                                  "  4 rec1     Dog      dog      ( 1) R ''       0x2\n");
}

TEST_F(ZafTestDefinitionTest, MissingExperimentFileIsARedLineAndAnEmptyList) {
    // Built directly, with a trailing slash. With no Experiment.txt the list is empty, and a
    // GetRow call out of range raises one assertion and returns a row whose index is -1.
    CQvZafTestDefinition list(folder.Path() + "/", &experimenter, &subject);
    EXPECT_FALSE(list.IsTrialListRead());
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_TRUE(RedLine(
        "Error: CQvZafTestDefinition::CQvZafTestDefinition: Experiment.txt is not found!\n"));
    const std::size_t assertionsBefore = GetAssertionCount();
    EXPECT_EQ(list.GetRow(0).m_Index, -1);
    EXPECT_EQ(GetAssertionCount(), assertionsBefore + 1);
}

TEST_F(ZafTestDefinitionTest, MissingDefinitionsFileLeavesEveryRowUndefined) {
    // With no definitions file every row stays undefined, a red line names the missing path, and
    // the listing has a single "Illegal!" line.
    std::remove(folder.File("StimulusDefinitions.xml").c_str());
    auto list = Load("- Red RED -\r\n");
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetRow(0).m_pStimulus, nullptr);
    EXPECT_TRUE(RedLine(folder.File("StimulusDefinitions.xml")));
    EXPECT_EQ(list->GetListing(), "  0 Illegal!\n");
}

} // namespace
