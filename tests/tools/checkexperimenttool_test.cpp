// zaf-check-experiment on copies of a demo with the mistakes people make: each gives its exit code
// and a line that says where the mistake is.

#include "support/tempfolder.h"
#include "toolprocess.h"

#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Replaces only the first occurrence. When `from` is missing, the test fails, but the text comes
// back unchanged so the case still runs.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Re-encodes UTF-8 text as UTF-16 little endian behind the byte-order mark FF FE, with each code
// unit written low byte first: 'A' (0x0041) becomes 41 00.
std::string Utf16Le(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : QString::fromUtf8(utf8).toStdU16String()) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(CheckExperimentTool, MistakesAreFoundWithTheirLine) {
    using TEdit = std::function<void(const TempFolder&)>;
    // Builds a change that replaces one snippet in one file. It captures by value because the
    // TEdit outlives this call.
    const auto edit = [](const char* file, const std::string& from, const std::string& to) {
        return TEdit([=](const TempFolder& folder) {
            folder.WriteFile(file, Replaced(folder.ReadFile(file), from, to));
        });
    };
    // Each case gives a change made to a fresh copy, the expected exit code, and text that must
    // appear in stdout or stderr.
    struct Case {
        const char* name;
        TEdit change;
        int exitCode;
        std::string message;
    } cases[] = {
        {"AsItIs", [](const TempFolder&) {}, 0, "No errors: the experiment loads as it is."},
        {"EndTagTypedAsStartTag",
         edit("StimulusDefinitions.xml", "</Sound>\r\n  </Stimulus>", "</Sound>\r\n  <Stimulus>"),
         1, "StimulusDefinitions.xml line 6: <Stimulus> inside stimulus 'Red'"},
        {"LowerCaseFlag", edit("Experiment.txt", "RED\tR\t", "RED\tr\t"), 1,
         "Experiment.txt line 3: flags 'r': 'r' is no flag"},
        {"EmptyLine", edit("Experiment.txt", "\tlast trial\r\n", "\tlast trial\r\n\r\n"), 1,
         "Experiment.txt line 17 is empty"},
        {"SavedAsUnicodeText",
         [](const TempFolder& folder) {
             // The case expects exit 0 and the usual summary, so both files must read the same as
             // UTF-16 as they do as UTF-8.
             for (const char* file : {"Experiment.txt", "StimulusDefinitions.xml"})
                 folder.WriteFile(file, Utf16Le(folder.ReadFile(file)));
         },
         0,
         "Summary: 16 trials, 3 R trials, 4 exchange trials, 4 prelay rows (150, 100, 150, "
         "100 ms), 2 breaks, 4 recordings, 0 pictures, 4 sounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Each case gets its own copy of the Stroop demo, so an edit cannot reach the next case.
        std::filesystem::copy(std::string(ZAF_DEMOS_DIR) + "/Stroop", folder.Path(),
                              std::filesystem::copy_options::recursive);
        c.change(folder);
        const ToolProcess run = ToolProcess::Run(ZAF_CHECK_EXPERIMENT_EXECUTABLE,
                                                 {QString::fromStdString(folder.Path())});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    }
    // Running with no folder argument at all is a usage error and gives exit 2.
    EXPECT_EQ(ToolProcess::Run(ZAF_CHECK_EXPERIMENT_EXECUTABLE, {}).exitCode, 2);
}

} // namespace
