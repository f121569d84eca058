/*
 * Tests CQvXmlParserBase by writing bytes to a temporary file, reading that file, and then
 * stepping through it one tag at a time. NextTag moves to the next tag, and EndTag tells whether
 * that tag closes an element. ReadTag splits the tag into its name, its attribute text and the
 * decoded value of a leading Name attribute, and ReadText takes the bytes up to the next tag.
 * ReadTag and ReadText work from the position that NextTag leaves, so each test calls NextTag
 * first. ReadRGB is static and is tested alone, with no file.
 */
#include "experiment/qvxmlparserbase.h"

#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the bytes as a file and positions the reader just after the first "<".
struct OpenedReader {
    // The folder is declared before the reader, so it is built first and destroyed last, and the
    // file stays on disk for as long as the reader exists.
    TempFolder folder;
    CQvXmlParserBase reader;
    explicit OpenedReader(const std::string& bytes) {
        folder.WriteFile("t.xml", bytes);
        // A failed read is reported here but does not stop the test, which then finds no tags, as
        // the missing-file test shows.
        EXPECT_TRUE(reader.ReadXmlFile(folder.File("t.xml")));
    }
};

// One row of the ReadTag table: the file bytes and the three outputs expected from its first tag.
// nameValue is empty unless the attribute text starts exactly with Name and a quote.
struct TagCase {
    const char* file;
    const char* name;
    const char* attributes;
    const char* nameValue;
};

class ReadTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(ReadTagTest, SplitsNameAttributeAndNameValue) {
    const TagCase& c = GetParam();
    OpenedReader r(c.file);
    ASSERT_TRUE(r.reader.NextTag());
    EXPECT_FALSE(r.reader.EndTag());
    CQvSpeedyString name;
    CQvSpeedyString attributes;
    // This is pre-filled, so the cases that expect an empty value prove that ReadTag overwrites
    // nameValue instead of leaving it untouched.
    std::string nameValue = "stale";
    r.reader.ReadTag(name, attributes, nameValue);
    EXPECT_EQ(name.ToString(), c.name);
    EXPECT_EQ(attributes.ToString(), c.attributes);
    EXPECT_EQ(nameValue, c.nameValue);
}

// The third case shows that the value runs from just after Name=" to just before the final quote,
// so it takes in the second attribute as well. Blanks around "=" also give an empty value.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadTagTest,
    ::testing::Values(
        TagCase{"<Stimulus Name=\"Red\">", "Stimulus", "Name=\"Red\"", "Red"},
        // Two blanks: the attribute text starts with a blank, so its key is not "Name".
        TagCase{"<Stimulus  Name=\"Red\">", "Stimulus", " Name=\"Red\"", ""},
        // Only one attribute is understood: the value runs to the end of the second one.
        TagCase{"<Stimulus Name=\"Red\" Color=\"1 2 3\">", "Stimulus",
                "Name=\"Red\" Color=\"1 2 3\"", "Red\" Color=\"1 2 3"},
        TagCase{"<Stimulus Name = \"Red\">", "Stimulus", "Name = \"Red\"", ""},
        TagCase{"<StimulusList>", "StimulusList", "", ""},
        // The name value is decoded: a Windows-1252 byte becomes UTF-8.
        TagCase{"<Stimulus Name=\"Gr\xfcn\">", "Stimulus", "Name=\"Gr\xfcn\"", "Gr\xc3\xbcn"}));

// After ReadTag has consumed the start tag, NextTag lands on the end tag. ReadTag on an end tag
// still gives the bare name with empty attributes, and no tag follows it.
TEST(XmlParserBaseTest, RecognisesEndTag) {
    OpenedReader r("<Stimulus Name=\"A\"></Stimulus>");
    CQvSpeedyString name;
    CQvSpeedyString attributes;
    std::string nameValue;
    ASSERT_TRUE(r.reader.NextTag());
    EXPECT_FALSE(r.reader.EndTag());
    r.reader.ReadTag(name, attributes, nameValue);
    ASSERT_TRUE(r.reader.NextTag());
    EXPECT_TRUE(r.reader.EndTag());
    r.reader.ReadTag(name, attributes, nameValue);
    EXPECT_EQ(name.ToString(), "Stimulus");
    EXPECT_EQ(attributes.ToString(), "");
    EXPECT_FALSE(r.reader.NextTag());
}

// The second tag has no closing ">". ReadTag raises exactly one assertion and keeps everything
// after "<" as the tag text. It leaves the read position at the data size, so NextTag then finds
// nothing.
TEST(XmlParserBaseTest, TagRunningPastTheEndStopsAtTheEndOfTheData) {
    const std::string bytes = "<StimulusList><Stimulus Size=\"Re";
    OpenedReader r(bytes);
    CQvSpeedyString name;
    CQvSpeedyString attributes;
    std::string nameValue;
    ASSERT_TRUE(r.reader.NextTag());
    r.reader.ReadTag(name, attributes, nameValue);
    ASSERT_TRUE(r.reader.NextTag());
    const std::size_t assertionsBefore = GetAssertionCount();
    r.reader.ReadTag(name, attributes, nameValue);
    EXPECT_EQ(GetAssertionCount(), assertionsBefore + 1);
    EXPECT_EQ(r.reader.GetTagText().ToString(), "Stimulus Size=\"Re");
    EXPECT_EQ(r.reader.GetReadPosition(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(r.reader.NextTag());
}

// ReadText returns the raw bytes between ">" and the next "<", including blanks, CR and LF. It
// stops so that NextTag still finds the end tag.
TEST(XmlParserBaseTest, ReadTextKeepsBlanksAndStopsOnTheNextTag) {
    OpenedReader r("<Picture>  cat.png \r\n</Picture>");
    CQvSpeedyString name;
    CQvSpeedyString attributes;
    std::string nameValue;
    ASSERT_TRUE(r.reader.NextTag());
    r.reader.ReadTag(name, attributes, nameValue);
    CQvSpeedyString text;
    r.reader.ReadText(text);
    EXPECT_EQ(text.ToString(), "  cat.png \r\n");
    ASSERT_TRUE(r.reader.NextTag());
    EXPECT_TRUE(r.reader.EndTag());
}

// A "<" as the last byte has nothing after it, so NextTag reports no tag instead of reading past
// the data.
TEST(XmlParserBaseTest, LessThanInTheLastByteIsNotATag) {
    OpenedReader r("text<");
    EXPECT_FALSE(r.reader.NextTag());
}

// The log is cleared first so that LogContains sees only lines from this read. The red line must
// contain the full path of the missing file.
TEST(XmlParserBaseTest, MissingFileGivesNoDataAndARedLineNamingIt) {
    ClearLogLines();
    TempFolder folder;
    const std::string path = folder.File("absent.xml");
    CQvXmlParserBase reader;
    EXPECT_FALSE(reader.ReadXmlFile(path));
    EXPECT_EQ(reader.GetFileSize(), 0);
    EXPECT_FALSE(reader.NextTag());
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, path, EQvTextColour::Red));
}

// count is the number of values ReadRGB reports as read. The three colours are the values expected
// afterwards.
struct RgbCase {
    const char* text;
    int count;
    int red;
    int green;
    int blue;
};

class ReadRgbTest : public ::testing::TestWithParam<RgbCase> {};

TEST_P(ReadRgbTest, ReadsLikeScanfAndZeroesWhatIsMissing) {
    const RgbCase& c = GetParam();
    // Each colour starts at -7, so the test proves that every output is written, including the
    // ones that are zeroed.
    int red = -7;
    int green = -7;
    int blue = -7;
    EXPECT_EQ(CQvXmlParserBase::ReadRGB(c.text, red, green, blue), c.count);
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(green, c.green);
    EXPECT_EQ(blue, c.blue);
}

// Values are not clamped to 0..255, and a sign is accepted. Reading stops at the first non-number,
// so "12 x 5" gives a count of 1 and leaves green and blue at 0. A number too large for int comes
// back as 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadRgbTest,
    ::testing::Values(RgbCase{"255 128 0", 3, 255, 128, 0}, RgbCase{" \n 1\t2  3 ", 3, 1, 2, 3},
                      RgbCase{"-1 300 +7", 3, -1, 300, 7}, RgbCase{"12", 1, 12, 0, 0},
                      RgbCase{"12 x 5", 1, 12, 0, 0}, RgbCase{"red", 0, 0, 0, 0},
                      RgbCase{"99999999999 0 0", 3, 2147483647, 0, 0}));

} // namespace
