/*
 * Tests the settings store, which is kept in one file under the user's config folder. The checks
 * cover ints, strings, doubles, pairs and rectangles, and the defaults given for missing,
 * malformed or too long values. SettingsText reads the file straight from disk, so each write is
 * seen there before it is read back through the API, which shows writes reach the disk at once.
 * Every test uses the same file with no reset, so values written by earlier tests stay in it.
 */
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {
std::string SettingsText() {
    std::ifstream in(GetRegistryFilePath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(Registry, FileLivesUnderTheConfigHome) {
    const std::string path = GetRegistryFilePath();
    // Only the tail of the path is checked, because the home folder differs from one machine to
    // the next.
    EXPECT_NE(path.find("/.config/Tessik Software/ZAF.conf"), std::string::npos) << path;
}

TEST(Registry, ReadingAMissingSectionReturnsTheDefaultAndCreatesNothing) {
    EXPECT_EQ(ReadRegistryInt("NoSuchSection", "Value", 42), 42);
    EXPECT_EQ(ReadRegistryString("NoSuchSection", "Text", "dflt"), "dflt");
    // A read that finds nothing must not add the section to the file.
    EXPECT_EQ(SettingsText().find("NoSuchSection"), std::string::npos);
}

TEST(Registry, WritesAreOnDiskAtOnceAndReadBack) {
    ASSERT_TRUE(WriteRegistryInt("Flags", "Demo_Files_Copied", 1));
    ASSERT_TRUE(WriteRegistryString("Files", "ExperimentFolder", "/home/lab/Zaf Experiments"));
    const std::string text = SettingsText();
    EXPECT_NE(text.find("[Flags]"), std::string::npos);
    EXPECT_NE(text.find("Demo_Files_Copied=1"), std::string::npos);
    EXPECT_EQ(ReadRegistryInt("Flags", "Demo_Files_Copied", 0), 1);
    EXPECT_EQ(ReadRegistryString("Files", "ExperimentFolder", ""), "/home/lab/Zaf Experiments");
    // A text read as a number gives the default.
    EXPECT_EQ(ReadRegistryInt("Files", "ExperimentFolder", -7), -7);
}

TEST(Registry, TooLongTextIsStoredButReadsAsTheDefault) {
    const std::string long600(600, 'x');
    ASSERT_TRUE(WriteRegistryString("Settings", "Long", long600));
    EXPECT_NE(SettingsText().find(long600), std::string::npos);
    const std::size_t before = GetAssertionCount();
    // The 600-character value is on disk in full, but reading it gives the default and counts one
    // assertion. The 511-character value below still reads back, so the read limit lies between
    // 511 and 600.
    EXPECT_EQ(ReadRegistryString("Settings", "Long", "short"), "short");
    EXPECT_EQ(GetAssertionCount(), before + 1);
    const std::string long511(511, 'y');
    ASSERT_TRUE(WriteRegistryString("Settings", "Fits", long511));
    EXPECT_EQ(ReadRegistryString("Settings", "Fits", ""), long511);
}

TEST(Registry, PairsAndRectangles) {
    int a = 9, b = 9, c = 9, d = 9;
    // All four start at 9 so the test can tell whether a failed read wrote to them.
    EXPECT_FALSE(ReadRegistryRect("Windows", "Missing_WindowPos", a, b, c, d));
    ASSERT_TRUE(WriteRegistryString("Windows", "Short_WindowPos", "1, 2, 3"));
    EXPECT_FALSE(ReadRegistryRect("Windows", "Short_WindowPos", a, b, c, d));
    // 9 × 4 = 36 shows that neither the missing key nor the three-number value changed any output.
    EXPECT_EQ(a + b + c + d, 36); // untouched

    // A rectangle is stored as four numbers separated by a comma and a space, negative values
    // included.
    ASSERT_TRUE(WriteRegistryRect("Windows", "Main_WindowPos", 10, -20, 610, 380));
    EXPECT_NE(SettingsText().find("10, -20, 610, 380"), std::string::npos);
    ASSERT_TRUE(ReadRegistryRect("Windows", "Main_WindowPos", a, b, c, d));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, -20);
    EXPECT_EQ(c, 610);
    EXPECT_EQ(d, 380);

    int x = 0, y = 0;
    ASSERT_TRUE(WriteRegistryPair("Settings", "Pair", 3, 4));
    ASSERT_TRUE(ReadRegistryPair("Settings", "Pair", x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    ASSERT_TRUE(WriteRegistryString("Settings", "Empty", ""));
    // An empty string does not read as a pair.
    EXPECT_FALSE(ReadRegistryPair("Settings", "Empty", x, y));
}

TEST(Registry, DoublesComeBackInSinglePrecision) {
    ASSERT_TRUE(WriteRegistryDouble("Settings", "DisplayTime", 0.1));
    // The value is written with ten decimals but read back through a float, so 0.1 returns as
    // (double)0.1f and not 0.1, while -12.75 is exact in a float and comes back unchanged.
    EXPECT_NE(SettingsText().find("DisplayTime=0.1000000000"), std::string::npos);
    EXPECT_EQ(ReadRegistryDouble("Settings", "DisplayTime", 5.0), static_cast<double>(0.1f));
    EXPECT_NE(ReadRegistryDouble("Settings", "DisplayTime", 5.0), 0.1);
    EXPECT_EQ(ReadRegistryDouble("Settings", "Absent", 2.5), 2.5);
    ASSERT_TRUE(WriteRegistryDouble("Settings", "Negative", -12.75));
    EXPECT_EQ(ReadRegistryDouble("Settings", "Negative", 0.0), -12.75);
}
