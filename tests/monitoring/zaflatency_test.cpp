#include "audio/jackdummyserver.h"
#include "monitoring/qvpulsefinder.h"
#include "monitoring/qvroundtripmeter.h"
#include "qvlatencyrun.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

// Input 1 of a run: silence with returns of the given shape at the given delays after pulses
// sent every `interval` samples.
struct TReturn {
    long delay;
    int level;
    int rise; // samples from zero to the level
};

std::vector<int> Input(long interval, const std::vector<TReturn>& returns) {
    std::vector<int> input(static_cast<std::size_t>(interval * static_cast<long>(returns.size())));
    for (std::size_t k = 0; k < returns.size(); ++k) {
        const TReturn& r = returns[k];
        for (long i = 0; i < 64 + r.rise; ++i) {
            const long at = static_cast<long>(k) * interval + r.delay + i;
            const double fraction = i < r.rise ? static_cast<double>(i + 1) / (r.rise + 1) : 1.0;
            input[static_cast<std::size_t>(at)] = static_cast<int>(r.level * fraction);
        }
    }
    return input;
}

struct TFinderCase {
    const char* what;
    std::vector<TReturn> returns;
    std::vector<long> trips;
    long median, minimum, maximum;
};

class PulseFinderTest : public ::testing::TestWithParam<TFinderCase> {};

TEST_P(PulseFinderTest, FindsEachReturningPulseByItsLeadingEdge) {
    const TFinderCase& c = GetParam();
    constexpr long kInterval = 7296; // 114 buffers of 64
    const std::vector<int> input = Input(kInterval, c.returns);
    std::vector<long> starts;
    for (std::size_t k = 0; k < c.returns.size(); ++k)
        starts.push_back(static_cast<long>(k) * kInterval);
    const TQvRoundTrips trips = CQvPulseFinder::Find(input, starts);
    EXPECT_EQ(trips.trips, c.trips) << c.what;
    if (!c.trips.empty()) {
        EXPECT_EQ(trips.median, c.median) << c.what;
        EXPECT_EQ(trips.minimum, c.minimum) << c.what;
        EXPECT_EQ(trips.maximum, c.maximum) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PulseFinderTest,
    ::testing::Values(
        TFinderCase{"full scale, one period late",
                    {{64, INT_MIN, 0}, {64, INT_MIN, 0}},
                    {64, 64},
                    64,
                    64,
                    64},
        TFinderCase{"inverted by the interface", {{100, INT_MAX, 0}}, {100}, 100, 100, 100},
        // Sample i of a ten-sample rise is at (i + 1) / 11 of the level: i = 5 is the first at
        // half of it or more.
        TFinderCase{"band-limited, a quarter of full scale",
                    {{200, INT_MAX / 4, 10}},
                    {205},
                    205,
                    205,
                    205},
        TFinderCase{
            "noise below a tenth of full scale is no return", {{64, INT_MAX / 20, 0}}, {}, 0, 0, 0},
        TFinderCase{"an even count gives the lower median",
                    {{90, INT_MIN, 0}, {64, INT_MIN, 0}, {80, INT_MIN, 0}, {70, INT_MIN, 0}},
                    {90, 64, 80, 70},
                    70,
                    64,
                    90}));

// The oscilloscope's live figure: the same returns, found buffer by buffer as they arrive, with
// each pulse's return known once the next pulse goes out.
TEST_P(PulseFinderTest, TheLiveMeterFindsTheSameReturnsAsTheyArrive) {
    const TFinderCase& c = GetParam();
    constexpr long kInterval = 7296;
    std::vector<int> input = Input(kInterval, c.returns);
    input.resize(input.size() + 64); // the buffer that sends the pulse after the last
    CQvRoundTripMeter meter;
    EXPECT_EQ(meter.Describe(), "Round trip: waiting for the first pulses");
    for (long at = 0; at + 64 <= static_cast<long>(input.size()); at += 64)
        meter.Feed(input.data() + at, 64, at % kInterval == 0, 44100);
    const TQvRoundTrips trips = meter.GetRoundTrips();
    EXPECT_EQ(trips.trips, c.trips) << c.what;
    EXPECT_EQ(meter.GetPulses(), static_cast<long long>(c.returns.size()) + 1);
    if (c.trips.empty()) {
        EXPECT_EQ(meter.Describe(), "Round trip: none of 1 pulses came back on input 1: "
                                    "connect output 1 to input 1");
    } else {
        EXPECT_EQ(trips.median, c.median) << c.what;
        EXPECT_EQ(meter.Describe(), "Round trip: " + trips.Describe(44100));
    }
}

TEST(RoundTripMeter, KeepsTheLastTripsAndStartsOverAtANewRate) {
    CQvRoundTripMeter meter;
    std::vector<int> buffer(64, 0);
    std::vector<int> back(64, 0);
    back[10] = INT_MIN;
    const auto sendAndReturn = [&](int rate) {
        meter.Feed(buffer.data(), 64, true, rate);
        meter.Feed(back.data(), 64, false, rate); // back 64 + 10 samples after it went out
    };
    for (int k = 0; k < CQvRoundTripMeter::kKept + 5; ++k)
        sendAndReturn(44100);
    meter.Feed(buffer.data(), 64, true, 44100);
    EXPECT_EQ(meter.GetRoundTrips().Count(), CQvRoundTripMeter::kKept);
    EXPECT_EQ(meter.GetRoundTrips().median, 74);
    EXPECT_EQ(meter.GetRoundTrips().Describe(44100),
              "median 74 samples (1.678 ms), minimum 74 (1.678 ms), maximum 74 (1.678 ms), count "
              "18");

    // A loop of unity gain: the pulse before is still coming round when the next goes out.
    std::vector<int> loud(64, INT_MIN);
    CQvRoundTripMeter ringing;
    for (int k = 0; k < 3; ++k) {
        ringing.Feed(k == 0 ? buffer.data() : loud.data(), 64, true, 44100);
        ringing.Feed(loud.data(), 64, false, 44100);
    }
    EXPECT_EQ(ringing.GetRoundTrips().trips, std::vector<long>{64});
    EXPECT_TRUE(ringing.WasLastLoud());
    EXPECT_NE(ringing.Describe().find("the last pulse not measured: input 1 is not quiet"),
              std::string::npos)
        << ringing.Describe();

    sendAndReturn(48000);
    EXPECT_EQ(meter.GetRate(), 48000);
    EXPECT_EQ(meter.GetRoundTrips().Count(), 0); // the pulse at 44100 was not finished
    meter.Feed(buffer.data(), 64, true, 48000);
    EXPECT_EQ(meter.GetRoundTrips().Count(), 1);
}

// Runs the tool and returns its exit status, with standard output in `out`.
int RunTool(const std::string& arguments, std::string& out) {
    const std::string command = std::string(ZAF_LATENCY_EXECUTABLE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[4096];
    out.clear();
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ZafLatencyToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        s_Started = SharedJackServer().Start(error);
        s_Error = error;
    }
    void SetUp() override {
        // A missing jackd fails the suite: the low-latency path must be tested, not skipped.
        ASSERT_TRUE(s_Started) << s_Error;
    }
    static bool s_Started;
    static std::string s_Error;
};

bool ZafLatencyToolTest::s_Started = false;
std::string ZafLatencyToolTest::s_Error;

long Number(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern)))
        return -1;
    return std::stol(match[1].str());
}

} // namespace

// On the dummy server at 44100 Hz and 64 frames, with ZAF's first output connected to its first
// input inside JACK, every pulse comes back exactly one period (64 samples) after it was sent:
// JACK feeds a connection from a client back into the same client with the data of the cycle
// before (the outputs of a cycle are not written yet when its inputs are read), and neither the
// driver nor the module adds a buffer of its own. The latencies the driver reports are larger:
// they describe the way through the backend's capture and playback ports, which the loopback
// skips, so the tool does not print them; it prints the one buffer this loop costs.
TEST_F(ZafLatencyToolTest, LoopbackOnTheDummyServerMeasuresOnePeriodForEveryPulse) {
    std::string out;
    ASSERT_EQ(RunTool("--loopback --seconds 2", out), 0) << out;
    EXPECT_NE(out.find("Driver: JACK Audio Connection Kit: system, 44100 Hz, 64 frames"),
              std::string::npos)
        << out;
    const long sent = Number(out, R"(Pulses: (\d+) sent)");
    const long back = Number(out, R"(sent, (\d+) came back on input 1)");
    EXPECT_GE(sent, 8) << out; // six a second
    EXPECT_EQ(back, sent) << out;
    EXPECT_EQ(Number(out, R"(median (\d+) samples \(1\.451 ms\))"), 64) << out;
    EXPECT_EQ(Number(out, R"(minimum (\d+) )"), 64) << out;
    EXPECT_EQ(Number(out, R"(maximum (\d+) )"), 64) << out;
    EXPECT_EQ(Number(out, R"(count (\d+))"), sent) << out;
    EXPECT_NE(out.find("Loopback: ZAF:out_0 -> ZAF:in_0 (connected inside JACK)"),
              std::string::npos)
        << out;
    EXPECT_EQ(Number(out, R"(Expected on this loop: one buffer, (\d+) samples \(1\.451 ms\))"), 64)
        << out;
    EXPECT_EQ(out.find("Driver reports"), std::string::npos) << out;
    EXPECT_EQ(out.find("JACK reports"), std::string::npos) << out;
}

// The figure the program's oscilloscope shows is the one zaf-latency prints for the same loop.
TEST_F(ZafLatencyToolTest, TheOscilloscopesFigureIsTheToolsOnTheSameLoop) {
    TQvLatencyRunOptions options;
    options.loopback = true;
    options.seconds = 1.5;
    const TQvLatencyRunResult run = CQvLatencyRun::Run(options);
    ASSERT_TRUE(run.error.empty()) << run.error;
    const TQvRoundTrips trips = CQvPulseFinder::Find(run.input, run.pulseStarts);
    ASSERT_GE(trips.Count(), 6);
    EXPECT_EQ(trips.median, 64);
    // The oscilloscope has every pulse but the last, whose return it looks for when the next
    // one goes out.
    TQvRoundTrips shown = trips;
    shown.trips.pop_back();
    shown.Summarise();
    EXPECT_EQ(run.shownRoundTrip, "Round trip: " + shown.Describe(run.rate));
}

struct TToolCase {
    const char* arguments;
    int status;
    const char* says;
};

class ZafLatencyToolCaseTest : public ZafLatencyToolTest,
                               public ::testing::WithParamInterface<TToolCase> {};

TEST_P(ZafLatencyToolCaseTest, AnswersWithItsStatusAndSaysWhy) {
    const TToolCase& c = GetParam();
    std::string out;
    EXPECT_EQ(RunTool(c.arguments, out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ZafLatencyToolCaseTest,
                         ::testing::Values(
                             // Nothing connects the dummy server's playback to its capture.
                             TToolCase{"--seconds 1", 1, "No pulse came back on input 1"},
                             // Through a cable the device's latencies are on the way measured.
                             TToolCase{"--seconds 1", 1, "Driver reports: input 64 + output"},
                             TToolCase{"--driver \"ZAF Simulated\" --loopback --seconds 1", 1,
                                       "--loopback needs a JACK or PipeWire driver"},
                             TToolCase{"--driver \"No Such Interface\" --seconds 1", 1,
                                       "no driver's name contains 'No Such Interface'"},
                             TToolCase{"--help", 0,
                                       "Connect output 1 to input 1 with a short cable"},
                             TToolCase{"--seconds -3", 2, "--seconds needs a number"}));
