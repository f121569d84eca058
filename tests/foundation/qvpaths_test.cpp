/*
 * Tests the path helpers against real files in a temporary folder that each test makes for itself.
 * The checks cover cutting extensions, file existence, one-level folder creation and copying a
 * whole tree. They also cover finding the program and demos folders, and matching paths whose
 * letter case or separators differ from the disk.
 */
#include "foundation/qvpaths.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Paths, PathWithoutExtension) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/data/Multimedia/Apple.png", "/data/Multimedia/Apple"},
        {"C:\\A.b\\c", "C:\\A"}, // the last dot wins even inside a folder name
        {"/a.b/c", "/a"},
        {"noextension", ""},
        {"two.dots.wav", "two.dots"},
    };
    // PathWithoutExtension cuts at the last '.' anywhere in the string, not only in the last
    // component, so "/a.b/c" gives "/a"; a string with no dot gives an empty result rather than
    // the input.
    for (const Case& c : cases)
        EXPECT_EQ(PathWithoutExtension(c.in), c.out) << c.in;
}

TEST(Paths, FileExistsOnlyForReadableFiles) {
    TempFolder temp;
    temp.WriteFile("a.txt", "x");
    EXPECT_TRUE(FileExists(temp.File("a.txt")));
    EXPECT_FALSE(FileExists(temp.File("missing.txt")));
    EXPECT_FALSE(FileExists(temp.Path())); // a folder is not a file
    // An empty path is not a file either.
    EXPECT_FALSE(FileExists(""));
}

TEST(Paths, CreateFolderMakesOneLevelOnly) {
    TempFolder temp;
    EXPECT_TRUE(CreateFolder(temp.File("one")));
    EXPECT_TRUE(fs::is_directory(temp.File("one")));
    EXPECT_FALSE(CreateFolder(temp.File("one"))); // exists already
    // Missing parent folders are not created: "x/y/z" fails and leaves no "x" behind.
    EXPECT_FALSE(CreateFolder(temp.File("x/y/z")));
    EXPECT_FALSE(fs::exists(temp.File("x")));
}

TEST(Paths, CopyFolderCopiesTreeInProcess) {
    TempFolder temp;
    // Names a shell would treat specially must reach the file system as they are.
    const std::string source = temp.File("My Demos; rm -rf x & $(echo)");
    temp.WriteFile("My Demos; rm -rf x & $(echo)/Stroop/Experiment.txt", "rows");
    temp.WriteFile("My Demos; rm -rf x & $(echo)/Stroop/.hidden", "h");
    temp.WriteFile("My Demos; rm -rf x & $(echo)/Pictures/Multimedia/a.png", "png");
    const std::string destination = temp.File("Zaf Experiments");
    // The destination did not exist before; the copy must bring over nested folders and hidden
    // files with their content.
    ASSERT_TRUE(CopyFolder(source, destination));
    EXPECT_EQ(temp.ReadFile("Zaf Experiments/Stroop/Experiment.txt"), "rows");
    EXPECT_EQ(temp.ReadFile("Zaf Experiments/Stroop/.hidden"), "h");
    EXPECT_EQ(temp.ReadFile("Zaf Experiments/Pictures/Multimedia/a.png"), "png");
    // A missing source gives false.
    EXPECT_FALSE(CopyFolder(temp.File("missing"), temp.File("elsewhere")));
}

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    const std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends with '/', so a file name can be appended directly, as the next line does
    // with the test binary's name.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + "foundation_tests"));
}

TEST(Paths, ResolvesLetterCaseAndBackslashes) {
    TempFolder temp;
    temp.WriteFile("Exp/MultiMedia/Apple.png", "png");
    // Each component is matched against the disk with letter case ignored, and the result uses the
    // disk's own spelling.
    EXPECT_EQ(ResolvePathCaseInsensitive(temp.File("Exp/Multimedia/Apple.png")),
              temp.File("Exp/MultiMedia/Apple.png"));
    // Backslashes count as separators as well, and the case of the extension is matched too.
    EXPECT_EQ(ResolvePathCaseInsensitive(temp.Path() + "/Exp\\multimedia\\apple.PNG"),
              temp.File("Exp/MultiMedia/Apple.png"));
    // Nothing to match: the input comes back (with "/" separators).
    EXPECT_EQ(ResolvePathCaseInsensitive(temp.File("Exp/Other/x.png")),
              temp.File("Exp/Other/x.png"));
}

TEST(Paths, DemosAreFoundInTheSourceTreeFromABuildTreeRun) {
    // A test binary sits in the build tree with no "Demos" beside it and nothing installed.
    const std::string demos = FindDemosFolder();
    // Even when run from the build tree the search must find a real directory named "demos"; an
    // empty string means none was found.
    ASSERT_FALSE(demos.empty());
    EXPECT_TRUE(fs::is_directory(demos));
    EXPECT_EQ(fs::path(demos).filename(), "demos");
}
