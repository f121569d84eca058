/*
 * Tests CQvStimulusDefinitionParser, which reads a StimulusDefinitions.xml on construction into
 * definitions keyed by stimulus name. It logs a count line and reports problems as red Info lines
 * with the file's line number. The fixture clears the log before each test. Parse writes the given
 * text into the temporary folder and then constructs the parser on it, so every check sees only
 * that parse's log. Parameterised suites cover colour text and malformed files; the other tests
 * cover trimming, unknown elements, name case, duplicates, UTF-16 input and a missing file.
 */
#include "experiment/qvstimulusdefinitionparser.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class StimulusDefinitionParserTest : public ::testing::Test {
protected:
    void SetUp() override { ClearLogLines(); }

    // Returns a unique_ptr so each test, including the parameterised ones, builds its parser from
    // its own text after SetUp.
    std::unique_ptr<CQvStimulusDefinitionParser> Parse(const std::string& xml) {
        folder.WriteFile("StimulusDefinitions.xml", xml);
        return std::make_unique<CQvStimulusDefinitionParser>(
            folder.File("StimulusDefinitions.xml"));
    }

    // Collects the names in the map's iteration order and checks that each key equals its
    // definition's m_Name, so every use also tests the keying.
    static std::vector<std::string> Names(const CQvStimulusDefinitionParser& parser) {
        std::vector<std::string> names;
        for (const auto& [name, definition] : parser.GetDefinitions()) {
            EXPECT_EQ(definition.m_Name, name);
            names.push_back(name);
        }
        return names;
    }

    TempFolder folder;
};

TEST_F(StimulusDefinitionParserTest, ThreeStimuliInKeyOrderWithTheCountLine) {
    auto parser = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                        "<StimulusList>\r\n"
                        "  <Stimulus Name=\"Red\"><Color>255 0 0</Color></Stimulus>\r\n"
                        "  <Stimulus Name=\"Blue\"><Color>0 0 255</Color></Stimulus>\r\n"
                        "  <Stimulus Name=\"Green\"><Color>0 255 0</Color></Stimulus>\r\n"
                        "</StimulusList>\r\n");
    // Iteration follows the key order, not the file order: Red, Blue, Green come out Blue, Green,
    // Red.
    EXPECT_EQ(Names(*parser), (std::vector<std::string>{"Blue", "Green", "Red"}));
    // The parse entry is traced on the Log channel in blue, and the count on the Info channel.
    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "CQvStimulusDefinitionParser::Parse()\n",
                            EQvTextColour::Blue));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "3 Stimulus Definitions read from StimulusDefinitions.xml\n",
                            EQvTextColour::Blue));
    // The file data is freed after parsing, so GetFileSize reports 0.
    EXPECT_EQ(parser->GetFileSize(), 0) << "the file data is freed after parsing";
    // A clean file must produce no red Info line.
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        EXPECT_NE(line.colour, EQvTextColour::Red) << line.text;
}

// A Color text with the expected 8-bit components and float channels.
struct ColourCase {
    const char* text;
    int red, green, blue;
    float r, g, b;
};

class ColourTest : public StimulusDefinitionParserTest,
                   public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, ComponentsAreCutToEightBitsAndTheColourUsesTheFullNumbers) {
    const ColourCase& c = GetParam();
    auto parser = Parse(std::string("<StimulusList><Stimulus Name=\"S\"><Color>") + c.text +
                        "</Color></Stimulus></StimulusList>");
    const CStimulusDefinition* s = parser->Find("S");
    ASSERT_NE(s, nullptr);
    // The int components keep the low eight bits: 300 = 256 + 44 gives 44, and -1 gives 255.
    EXPECT_EQ(s->m_Red, c.red);
    EXPECT_EQ(s->m_Green, c.green);
    EXPECT_EQ(s->m_Blue, c.blue);
    // The float colour divides the full number by 255, so 300 / 255 ≈ 1.176 and -1 / 255 fall
    // outside 0..1, while 128 / 255 ≈ 0.50196. Alpha is 1.
    EXPECT_NEAR(s->m_Color.r, c.r, 1e-5);
    EXPECT_NEAR(s->m_Color.g, c.g, 1e-5);
    EXPECT_NEAR(s->m_Color.b, c.b, 1e-5);
    EXPECT_EQ(s->m_Color.a, 1.0f);
}

// " 12 " holds one number, so green and blue stay 0.
INSTANTIATE_TEST_SUITE_P(Colours, ColourTest,
                         ::testing::Values(ColourCase{"255 128 0", 255, 128, 0, 1.0f, 0.50196f, 0},
                                           ColourCase{"300 0 0", 44, 0, 0, 300.0f / 255, 0, 0},
                                           ColourCase{" 12 ", 12, 0, 0, 12.0f / 255, 0, 0},
                                           ColourCase{"-1 0 0", 255, 0, 0, -1.0f / 255, 0, 0}));

TEST_F(StimulusDefinitionParserTest, PictureAndSoundAreTrimmedAndDecoded) {
    auto parser = Parse("<StimulusList><Stimulus Name=\"Cat\">\n"
                        "  <Picture>\r\n   animals\\cat k\xe4tzchen.png \t\r\n</Picture>\n"
                        "  <Sound>  miau.wav  </Sound>\n"
                        "</Stimulus></StimulusList>");
    const CStimulusDefinition* cat = parser->Find("Cat");
    ASSERT_NE(cat, nullptr);
    // Spaces, tabs, CR and LF are trimmed from both ends while the inner space and the backslash
    // stay. The one non-ASCII byte in the file comes back re-encoded as UTF-8.
    EXPECT_EQ(cat->m_Picture, "animals\\cat k\xc3\xa4tzchen.png");
    EXPECT_EQ(cat->m_Sound, "miau.wav");
    // The parser loads no bitmaps, so both pointers stay null.
    EXPECT_EQ(cat->m_pExperimenterBitmap, nullptr);
    EXPECT_EQ(cat->m_pSubjectBitmap, nullptr);
}

TEST_F(StimulusDefinitionParserTest, UnknownElementWithChildrenIsSkippedAndTheNextColourRead) {
    auto parser = Parse("<StimulusList><Stimulus Name=\"A\">"
                        "<Extra><Color>1 1 1</Color><Deeper><Sound>x.wav</Sound></Deeper></Extra>"
                        "<Color>10 20 30</Color></Stimulus>"
                        "<Stimulus Name=\"B\"><Color>40 50 60</Color></Stimulus></StimulusList>");
    // The Color and Sound inside the unknown Extra element are skipped at any depth, so A takes
    // the later 10 20 30 and B is still read after it.
    ASSERT_EQ(Names(*parser), (std::vector<std::string>{"A", "B"}));
    const CStimulusDefinition* a = parser->Find("A");
    EXPECT_EQ(a->m_Red, 10);
    EXPECT_EQ(a->m_Green, 20);
    EXPECT_EQ(a->m_Blue, 30);
    EXPECT_EQ(parser->Find("B")->m_Blue, 60);
}

TEST_F(StimulusDefinitionParserTest, NamesAreCaseSensitive) {
    auto parser = Parse("<StimulusList><Stimulus Name=\"red\"><Color>1 0 0</Color></Stimulus>"
                        "<Stimulus Name=\"Red\"><Color>2 0 0</Color></Stimulus></StimulusList>");
    // Byte order puts upper case first, so "Red" sorts before "red".
    EXPECT_EQ(Names(*parser), (std::vector<std::string>{"Red", "red"}));
    EXPECT_EQ(parser->Find("red")->m_Red, 1);
    EXPECT_EQ(parser->Find("Red")->m_Red, 2);
    // Find needs an exact-case match and returns nullptr otherwise.
    EXPECT_EQ(parser->Find("RED"), nullptr);
}

TEST_F(StimulusDefinitionParserTest, DuplicateNameAddsToTheFirstDefinition) {
    const std::size_t assertionsBefore = GetAssertionCount();
    auto parser = Parse("<StimulusList>"
                        "<Stimulus Name=\"A\"><Color>1 2 3</Color><Picture>a.png</Picture>"
                        "</Stimulus>"
                        "<Stimulus Name=\"A\"><Picture>b.png</Picture></Stimulus>"
                        "<Stimulus><Sound>nameless.wav</Sound></Stimulus>"
                        "</StimulusList>");
    // The whole parse raises exactly one assertion.
    EXPECT_EQ(GetAssertionCount(), assertionsBefore + 1);
    // The nameless stimulus is kept under the empty name, which sorts first.
    EXPECT_EQ(Names(*parser), (std::vector<std::string>{"", "A"}));
    const CStimulusDefinition* a = parser->Find("A");
    // The second A adds to the first: colour 1 2 3 stays and picture b.png replaces a.png.
    EXPECT_EQ(a->m_Red, 1);
    EXPECT_EQ(a->m_Picture, "b.png");
    EXPECT_EQ(parser->Find("")->m_Sound, "nameless.wav");
}

TEST_F(StimulusDefinitionParserTest, UnexpectedElementOutsideTheListReadsNothingAndDoesNotCrash) {
    // The stray element pushes no state, so its end tag empties the stack: the list that
    // follows is not read as definitions.
    const std::size_t assertionsBefore = GetAssertionCount();
    auto parser = Parse("<Other></Other></Again><StimulusList><Stimulus Name=\"A\">"
                        "<Color>1 2 3</Color></Stimulus></StimulusList>");
    EXPECT_TRUE(parser->GetDefinitions().empty());
    // The stray elements raise at least two assertions.
    EXPECT_GE(GetAssertionCount(), assertionsBefore + 2);
    // The count line is still written, reporting 0.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "0 Stimulus Definitions read"));
}

// What the parse reads past or cannot make sense of is a red line naming the file's line; the
// definitions are read as designed all the same.
struct ProblemCase {
    // Also names the test instance.
    const char* name;
    const char* xml;
    // Text expected after "line ", starting with the file's line number.
    const char* redLine;
    int definitions;
};

class ProblemTest : public StimulusDefinitionParserTest,
                    public ::testing::WithParamInterface<ProblemCase> {};

// The red line must read "Error: StimulusDefinitions.xml line " followed by redLine, and the count
// line must match the definitions read.
TEST_P(ProblemTest, IsARedLineWithTheLineNumber) {
    const ProblemCase& c = GetParam();
    auto parser = Parse(c.xml);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            std::string("Error: StimulusDefinitions.xml line ") + c.redLine,
                            EQvTextColour::Red))
        << c.redLine;
    EXPECT_EQ(static_cast<int>(parser->GetDefinitions().size()), c.definitions);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            std::to_string(c.definitions) + " Stimulus Definitions read"));
}

// An unclosed Stimulus still yields its definition. A list holding only another element name, or
// nothing, yields none.
INSTANTIATE_TEST_SUITE_P(
    Problems, ProblemTest,
    ::testing::Values(
        // An end tag typed as a start tag: Green is read into Red, so the break must be told.
        ProblemCase{"EndTagTypedAsStartTag",
                    "<StimulusList>\r\n"
                    "  <Stimulus Name=\"Red\">\r\n"
                    "    <Sound>red.wav</Sound>\r\n"
                    "  <Stimulus>\r\n"
                    "  <Stimulus Name=\"Green\"><Sound>green.wav</Sound></Stimulus>\r\n"
                    "  <Stimulus Name=\"Blue\"><Sound>blue.wav</Sound></Stimulus>\r\n"
                    "</StimulusList>\r\n",
                    "4: <Stimulus> inside stimulus 'Red': its end tag </Stimulus> is missing", 1},
        ProblemCase{"EndTagOfAnotherElement",
                    "<StimulusList>\n<Stimulus Name=\"A\"><Color>1 2 3</Colour></Stimulus>\n"
                    "</StimulusList>",
                    "2: end tag </Colour> does not match <Color> of line 2", 1},
        ProblemCase{"NeverClosed", "<StimulusList>\n<Stimulus Name=\"A\">\n<Color>1 2 3</Color>",
                    "2: <Stimulus> is never closed", 1},
        ProblemCase{"StrayEndTag", "<StimulusList></StimulusList>\n</Extra>",
                    "2: end tag </Extra> closes no element", 0},
        ProblemCase{"UnknownElement",
                    "<StimulusList>\n<Stimulus Name=\"A\">\n<Colour>1 2 3</Colour>\n"
                    "</Stimulus></StimulusList>",
                    "3: unknown element <Colour> in stimulus 'A' is ignored", 1},
        ProblemCase{"ShortColour",
                    "<StimulusList><Stimulus Name=\"A\">\n<Color> 255 0 </Color>"
                    "</Stimulus></StimulusList>",
                    "2: <Color> '255 0' of stimulus 'A' holds 2 of its three numbers", 1},
        ProblemCase{"NameTwice",
                    "<StimulusList>\n<Stimulus Name=\"A\"></Stimulus>\n"
                    "<Stimulus Name=\"A\"></Stimulus></StimulusList>",
                    "3: stimulus 'A' is defined again (first on line 2)", 1},
        ProblemCase{"OtherElementInTheList",
                    "<StimulusList>\n<Stimuli Name=\"A\"></Stimuli></StimulusList>",
                    "2: <Stimuli> inside <StimulusList>, where only <Stimulus> may stand", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StimulusDefinitionParserTest, Utf16FileReadsLikeUtf8WithItsLines) {
    const std::u16string xml = u"<StimulusList>\r\n<Stimulus Name=\"Gr\u00fcn\">"
                               u"<Color>0 255 0</Color></Stimulus>\r\n<Stimulus Name=\"X\">"
                               u"<Colour>1</Colour></Stimulus></StimulusList>";
    for (const bool bigEndian : {false, true}) {
        ClearLogLines();
        // Byte-order mark, then each code unit in the chosen byte order. Every character here is a
        // single UTF-16 unit.
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : xml) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        auto parser = Parse(bytes);
        // The name is found by its UTF-8 bytes, so the UTF-16 text is converted on reading.
        ASSERT_NE(parser->Find("Gr\xc3\xbcn"), nullptr) << bigEndian;
        EXPECT_EQ(parser->Find("Gr\xc3\xbcn")->m_Green, 255);
        // The line number in the red line shows that lines are counted in UTF-16 input too.
        EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                                "StimulusDefinitions.xml line 3: unknown element <Colour>",
                                EQvTextColour::Red));
    }
}

TEST_F(StimulusDefinitionParserTest, MissingFileGivesNoDefinitionsAndARedLine) {
    // No file is written here, so the parser opens a path that does not exist.
    CQvStimulusDefinitionParser parser(folder.File("StimulusDefinitions.xml"));
    EXPECT_TRUE(parser.GetDefinitions().empty());
    // The red line names the full path.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, folder.File("StimulusDefinitions.xml"),
                            EQvTextColour::Red));
    // The count line still follows, in blue, reporting 0.
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "0 Stimulus Definitions read from StimulusDefinitions.xml\n",
                            EQvTextColour::Blue));
}

} // namespace
