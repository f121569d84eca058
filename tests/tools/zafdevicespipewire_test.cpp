// zaf-devices and zaf-latency on a private headless PipeWire session at its default settings
// (48000 Hz, quantum 1024): the device is listed under its name and, loaded, runs at 64 frames
// and 44100 Hz; a loop inside the graph costs one buffer.

#include "audio/pipewiresession.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {
ToolProcess ZafDevices(const QStringList& arguments) {
    return ToolProcess::Run(ZAF_DEVICES_EXECUTABLE, arguments);
}

// Each test on a session of its own.
class ZafToolsPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!CPipeWireSession::Installed(missing))
            GTEST_SKIP() << "PipeWire is not installed (" << missing << ")";
        // No JACK server is found, whatever runs on the machine.
        setenv("JACK_DEFAULT_SERVER", ("zaf-none-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::string error;
        ASSERT_TRUE(m_Session.Start(error)) << error;
    }

    CPipeWireSession m_Session;
};
} // namespace

TEST_F(ZafToolsPipeWire, DevicesListsTheDeviceAndRunsItAt64FramesAnd44100Hz) {
    const ToolProcess list = ZafDevices({});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(CPipeWireSession::kDevice), std::string::npos) << list.out;

    const ToolProcess run = ZafDevices({"null mic", "--run", "2"});
    EXPECT_NE(run.out.find(std::string("Driver: ") + CPipeWireSession::kDevice), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Sample rates accepted: 44100\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("preferred 64"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Channels: 2 in, 2 out"), std::string::npos) << run.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match,
                                  std::regex(R"((\d+) frames per second in buffers of 64)")))
        << run.out;
    // The graph's 48000 Hz would show here; a loaded machine loses some cycles, never gains.
    EXPECT_LT(std::stoi(match[1]), 46000) << run.out;
    EXPECT_GT(std::stoi(match[1]), 30000) << run.out;
    // A failed run is one that lost buffers, and says so.
    if (run.exitCode != 0) {
        EXPECT_NE(run.out.find("Buffers were lost"), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("more buffers than real time allows"), std::string::npos) << run.out;
}

// zaf-latency --loopback on such a session: ZAF's output 1 linked to its input 1 inside the
// graph brings every pulse back one buffer later (the graph gives a node's output of one cycle
// to an input in the next), and the device latencies the driver reports are not printed, since
// the loop does not pass the device.
TEST_F(ZafToolsPipeWire, LatencyLoopbackInsideTheGraphMeasuresOneBufferForEveryPulse) {
    const ToolProcess run =
        ToolProcess::Run(ZAF_LATENCY_EXECUTABLE,
                         {"--driver", CPipeWireSession::kDevice, "--loopback", "--seconds", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Loopback: ZAF:out_0 -> ZAF:in_0 (connected inside PipeWire)"),
              std::string::npos)
        << run.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match,
                                  std::regex(R"(Pulses: (\d+) sent, (\d+) came back on input 1)")))
        << run.out;
    EXPECT_GE(std::stoi(match[1]), 8) << run.out; // six a second
    EXPECT_EQ(match[1], match[2]) << run.out;
    EXPECT_NE(run.out.find("median 64 samples (1.451 ms), minimum 64 (1.451 ms), maximum 64"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Expected on this loop: one buffer, 64 samples (1.451 ms)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Driver reports"), std::string::npos) << run.out;
}
