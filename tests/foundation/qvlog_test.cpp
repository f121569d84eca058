/*
 * Tests the two logging channels and the log file. Each test first calls ClearLogLines to empty
 * the shared line store, then writes through the channel macros and checks the result with
 * GetLogLines and LogContains. Where a debug folder is given, the test also reads the log window's
 * file from that folder. The logger made first is expected to take the Log channel and the second
 * the Info channel; each TempFolder keeps one test's file apart from the others.
 */
#include "foundation/qvfileloggerwindow.h"
#include "foundation/qvlog.h"
#include "foundation/qvmessagebox.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {
// Both windows share position, size, background and style, so only the title and the folder differ
// between them.
std::unique_ptr<CQvLoggerWindow> MakeLogger(const std::string& title, const std::string& folder) {
    return CreateQvLogger({0, 0}, {600, 400}, title, ColorF(0xF0FFFF), nullptr, nullptr, folder, "",
                          false, false, ";Popup;SizeBox;");
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(Logging, LogWindowFirstInfoWindowSecondWithColours) {
    TempFolder debug;
    // Without clearing, lines from earlier tests would still be stored and could satisfy the
    // LogContains checks below.
    ClearLogLines();
    auto log = MakeLogger("Log Window for Debugging", debug.Path());
    auto info = MakeLogger("Info Window", "");
    EXPECT_EQ(log->GetChannel(), EQvLogChannel::Log);
    EXPECT_EQ(info->GetChannel(), EQvLogChannel::Info);

    LWB("CQvBasicAsio::MyLoadDriver\n");
    // The checks below expect this line in red on the Log channel, and the two IW lines in red and
    // green on the Info channel.
    LWRG(false, "ASIOStart() = %s\n", OK(false).c_str());
    IWR("No %s driver found!\n", "JACK");
    IWG("Good %d\n", 3);

    EXPECT_TRUE(LogContains(EQvLogChannel::Log, "ASIOStart() = FAILED", EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "No JACK driver found!\n", EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Good 3", EQvTextColour::Green));
    // A line written to Info must not appear in the Log channel.
    EXPECT_FALSE(LogContains(EQvLogChannel::Log, "Good 3"));

    // The log window's file in the debug folder holds the log lines, not the info lines.
    const std::string path = static_cast<CQvFileLoggerWindow*>(log.get())->GetFilePath();
    // An ASSERT rather than an EXPECT, because with an empty path ReadAll would find nothing and
    // the checks after it would mislead.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(debug.Path()));
    const std::string file = ReadAll(path);
    // Both Log lines must be in the file back to back, in the order written, with their newlines
    // kept.
    EXPECT_NE(file.find("CQvBasicAsio::MyLoadDriver\nASIOStart() = FAILED\n"), std::string::npos);
    // No Info text goes into the log file.
    EXPECT_EQ(file.find("JACK"), std::string::npos);
    EXPECT_EQ(OK(true), "OK");
}

TEST(Logging, WritesFromManyThreadsAllArrive) {
    TempFolder debug;
    ClearLogLines();
    auto log = MakeLogger("Log Window for Debugging", debug.Path());
    // Four threads write 250 lines each, 1000 in all, so any line lost or doubled by concurrent
    // writes changes the count.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i)
                LW("thread %d line %d\n", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(GetLogLines(EQvLogChannel::Log).size(), 1000u);
    const std::string file = ReadAll(static_cast<CQvFileLoggerWindow*>(log.get())->GetFilePath());
    // The last line of the last thread must already be in the file once all threads are joined.
    EXPECT_NE(file.find("thread 3 line 249\n"), std::string::npos);
}

// No logger window is made here, yet the box must still answer kIdOk and leave its text in red on
// Info.
TEST(Logging, MessageBoxWithoutGuiGoesToInfoAndAnswersOk) {
    ClearLogLines();
    EXPECT_EQ(QvMessageBox("Urk: something is off!"), kIdOk);
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Urk: something is off!", EQvTextColour::Red));
}
