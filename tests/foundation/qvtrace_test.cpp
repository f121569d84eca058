/*
 * Tests the trace helpers. QV_ASSERT records a failed condition's text and file and counts it
 * without stopping the run. TraceDebug and QV_TRACE write into the folder given to SetTraceFolder,
 * and QV_TRACE puts the file name and line before the text.
 */
#include "foundation/qvtrace.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST(Trace, AssertionsAreCountedTracedAndNeverAbort) {
    const std::size_t before = GetAssertionCount();
    int value = 0;
    QV_ASSERT(value == 1);
    QV_ASSERT(value == 0);
    EXPECT_EQ(GetAssertionCount(), before + 1);
    const TQvAssertion last = GetLastAssertion();
    EXPECT_EQ(last.text, "value == 1");
    EXPECT_NE(last.file.find("qvtrace_test.cpp"), std::string::npos);
    EXPECT_TRUE(TraceContains("Debug assertion failed: value == 1"));
}

TEST(Trace, TraceFileInTheDebugFolder) {
    TempFolder debug;
    SetTraceFolder(debug.Path());
    TraceDebug("TM::ContinueExt: Thread '%s is stopped'\n", "X");
    QV_TRACE("Receive: Wait Timeout\n");
    const std::string path = GetTraceFilePath();
    // The folder is reset before the file is read, so later tests stop tracing into this test's
    // temporary folder.
    SetTraceFolder("");
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("TM::ContinueExt: Thread 'X is stopped'\n"), std::string::npos);
    EXPECT_NE(s.str().find("qvtrace_test.cpp("), std::string::npos);
    EXPECT_NE(s.str().find("): Receive: Wait Timeout\n"), std::string::npos);
}
