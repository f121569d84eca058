// zaf-devices as a lab uses it before a session, on the built-in simulated driver: usage errors
// are exit 2 with the reason, a driver is found by its number or any part of its name, and what
// the driver cannot do is exit 1.

#include "support/tempfolder.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <unistd.h>

namespace {

ToolProcess ZafDevices(const QStringList& arguments, const QStringList& environment = {}) {
    return ToolProcess::Run(ZAF_DEVICES_EXECUTABLE, arguments, environment);
}

// The simulated driver's number in the listing (it is always last).
QString SimulatedNumber() {
    const ToolProcess list = ZafDevices({});
    std::smatch match;
    if (!std::regex_search(list.out, match, std::regex(R"(\s(\d+)  ZAF Simulated Loopback)")))
        return "-1";
    return QString::fromStdString(match[1]);
}

TEST(ZafDevices, ChoicesUsageAndFailuresGiveTheirExitCodeAndMessage) {
    enum EStream { Out, Err };
    struct Case {
        QStringList arguments;
        int exitCode;
        EStream stream;
        std::string message;
    } cases[] = {
        {{"--help"}, 0, Out, "usage: zaf-devices"},
        {{}, 0, Out, "ZAF Simulated Loopback"},
        {{"--run", "abc", "simulated"},
         2,
         Err,
         "--run needs seconds above 0 and up to 3600, not 'abc'"},
        {{"--run", "-1", "simulated"}, 2, Err, "not '-1'"},
        {{"--rate", "fast"}, 2, Err, "--rate needs a whole number of Hz above 0, not 'fast'"},
        {{"--colour"}, 2, Err, "unknown option --colour"},
        {{"no-such-driver"}, 1, Err, "no driver is number 'no-such-driver' or has it in its name"},
        {{"no-such-driver"}, 1, Err, "Drivers:"},
        {{"99"}, 1, Err, "no driver is number '99'"},
        {{"sIMULATED", "--rate", "12345"}, 1, Out, "The driver cannot run at 12345 Hz"},
        {{SimulatedNumber()}, 0, Out, "Driver: ZAF Simulated Loopback"},
        {{"simulated loop", "--run", "0.3"}, 0, Out, "expected buffers arrived"},
    };
    const std::regex arrived(R"(Ran 0\.30 s: (\d+) of (\d+) expected buffers arrived)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolProcess run = ZafDevices(c.arguments);
        // The simulated clock runs on an ordinary thread: on a loaded machine it can fall behind
        // and lose buffers, and then the run says so and fails, as it would for a sound card.
        const bool lostUnderLoad = c.message == "expected buffers arrived" && run.exitCode == 1 &&
                                   run.out.find("Buffers were lost") != std::string::npos;
        if (!lostUnderLoad) {
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        }
        EXPECT_NE((c.stream == Out ? run.out : run.err).find(c.message), std::string::npos)
            << run.out << run.err;
        // The sound libraries' own chatter stays off the terminal without --verbose.
        EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("jack server"), std::string::npos) << run.err;
        std::smatch match;
        const bool ran = std::regex_search(run.out, match, arrived);
        EXPECT_EQ(ran, c.message == "expected buffers arrived") << run.out;
        if (ran) {
            if (!lostUnderLoad) {
                EXPECT_GE(std::stoll(match[1]) + 1, std::stoll(match[2]));
            }
            EXPECT_GT(std::stoll(match[2]), 100); // 0.3 s of 64-sample buffers at 44100 Hz
        }
    }
}

} // namespace

// A device with no clock of its own: ALSA's null plugin takes and gives frames as fast as they
// are asked for. zaf-devices flags it and fails; the simulated driver, clocked to real time, is
// not flagged.
TEST(ZafDevices, ARunFlagsADeviceThatDeliversFarMoreBuffersThanRealTime) {
    TempFolder home;
    home.WriteFile(".asoundrc", "pcm.zafnull {\n"
                                "    type null\n"
                                "    hint { show on description \"ZAF unclocked test device\" }\n"
                                "}\n");
    // The device is the user's own (their ~/.asoundrc); no sound server is looked for.
    const QStringList environment = {
        "HOME=" + QString::fromStdString(home.Path()),
        "JACK_NO_START_SERVER=1",
        "JACK_DEFAULT_SERVER=zaf-none-" + QString::number(getpid()),
        "PIPEWIRE_REMOTE=zaf-none-" + QString::number(getpid()),
    };
    const ToolProcess list = ZafDevices({}, environment);
    ASSERT_NE(list.out.find("ALSA: zafnull"), std::string::npos)
        << "PortAudio does not list the null device: " << list.out << list.err;

    struct Case {
        const char* driver;
        bool flagged;
    } cases[] = {{"ALSA: zafnull", true}, {"simulated", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        const ToolProcess run = ZafDevices({c.driver, "--run", "2"}, environment);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(
            run.out, match, std::regex(R"(Ran 2\.00 s: (\d+) of (\d+) expected buffers arrived)")))
            << run.out << run.err;
        const bool flagged =
            run.out.find("The device delivers far more buffers than real time allows") !=
            std::string::npos;
        EXPECT_EQ(flagged, c.flagged) << run.out;
        if (c.flagged) {
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_GT(std::stoll(match[1]), 2 * std::stoll(match[2])) << run.out;
        } else if (run.exitCode != 0) {
            // A loaded machine can make the simulated clock lose buffers, never gain them.
            EXPECT_NE(run.out.find("Buffers were lost"), std::string::npos) << run.out;
        }
    }
}
