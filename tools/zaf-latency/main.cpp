// zaf-latency: measures the real delay of the sound path on a lab's own set-up, the way ZAF's
// latency measurement does it: a pulse out, found again on input 1.

#include "audio/drivers/qvsoundlibrarymessages.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvpulsefinder.h"
#include "qvlatencyrun.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Printed unchanged to standard output by --help or -h, and nothing else is parsed after it. The
// option names, the limit on --seconds and the exit statuses it states are the ones main checks
// and returns.
const char* kHelp = R"(Usage: zaf-latency [--driver NAME] [--seconds S] [--loopback]

Measures the delay of the whole sound path, output to input, on this machine: ZAF's latency
measurement replaces both outputs by a full-scale pulse six times a second, each pulse is
found again on input 1, and the round trip over all pulses is printed (median, minimum,
maximum, count) in samples and milliseconds, beside the latencies the driver reports for the
device (through a cable they are on the way measured; with --loopback they are not).
With the outputs cabled to the inputs this is the delay from the subject's microphone to
their ear: converters, driver buffers and ZAF's own buffer together.

THE PULSE IS FULL SCALE. Take headphones off and turn loudspeakers down before you start.

Cabling a real interface:
  Connect output 1 to input 1 with a short cable: line out to a line input, or through an
  attenuating adapter into a microphone input with its gain turned low and phantom power
  (48 V) switched OFF. Switch off direct (zero-latency) monitoring and any routing inside
  the interface's own mixer, so that only the path through the computer is measured. Keep
  the rest of the set-up as it is in a session (same driver, rate and buffer size).

Options:
  --driver NAME   the driver whose name contains NAME, as ZAF picks it (default: the
                  setting "Audio"/"DriverName", else "JACK"); zaf-devices lists them
  --seconds S     how long to measure (default 3)
  --loopback      JACK or PipeWire: connect ZAF's first output to its first input
                  inside the sound server, so no cable is needed; measures the server and
                  ZAF without the device (one buffer), so the device latencies the driver
                  reports are not printed
  --verbose       show the program's info messages too, and the sound libraries' own
  --help          this text

Exit status: 0 measured; 1 no pulse came back, or the driver could not run; 2 bad arguments.
)";

// Writes the reason to standard error and returns 2. Main returns that value directly, so each
// argument error ends the program with exit status 2.
int Usage(const std::string& why) {
    std::fprintf(stderr, "zaf-latency: %s\n(zaf-latency --help tells more)\n", why.c_str());
    return 2;
}

// Accepts the text only when all of it is one number: "3s" fails because from_chars stops before
// the end, and an empty text fails because it holds no digits. The caller still has to reject
// "inf" and "nan", which from_chars parses.
bool ToDouble(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Converts samples to milliseconds. For example, 480 samples at 48000 Hz give 480 * 1000 / 48000 =
// 10.0 ms. A rate of 0 or below yields 0 instead of dividing by zero.
double Ms(long samples, int rate) {
    return rate > 0 ? samples * 1000.0 / rate : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    TQvLatencyRunOptions options;
    bool verbose = false;
    // An option that takes a value matches only when another argument follows it. A trailing
    // "--driver" or "--seconds" therefore falls through to the unknown-argument branch.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--driver" && i + 1 < argc) {
            // The next argument is taken as the name even when it begins with "--".
            options.driverText = argv[++i];
            if (options.driverText.empty())
                return Usage("--driver needs a name");
        } else if (arg == "--seconds" && i + 1 < argc) {
            // The negated comparison also rejects NaN, since every comparison with NaN is false.
            // The upper bound rejects infinity as well as values over an hour.
            if (!ToDouble(argv[++i], options.seconds) || !(options.seconds > 0.0) ||
                options.seconds > 3600.0)
                return Usage(std::string("--seconds needs a number of seconds up to 3600, not '") +
                             argv[i] + "'");
        } else if (arg == "--loopback") {
            options.loopback = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            return Usage("unknown argument '" + arg + "'");
        }
    }

    // The user's own settings are read (driver, rate, buffer size), never written.
    InitRegistry("Tessik Software\\ZAF");
    SetLogConsoleEcho(verbose, false);
    // Without --verbose, the messages the sound libraries print themselves are suppressed along
    // with the echo of the program's own log.
    if (!verbose)
        CQvSoundLibraryMessages::Silence();

    // Blocks for the whole measuring time and returns the recording of input 1 together with the
    // positions where the pulses went out. The round trips are worked out here, after the run.
    const TQvLatencyRunResult run = CQvLatencyRun::Run(options);
    if (!run.error.empty()) {
        std::fprintf(stderr, "zaf-latency: %s\n", run.error.c_str());
        return 1;
    }
    std::printf("Driver: %s, %d Hz, %d frames per buffer\n", run.driverName.c_str(), run.rate,
                run.bufferSize);
    if (!run.loopbackFrom.empty())
        std::printf("Loopback: %s -> %s (connected inside %s)\n", run.loopbackFrom.c_str(),
                    run.loopbackTo.c_str(), run.loopbackServer.c_str());

    // Each pulse gets a search window that runs from its own start to the next pulse's start.
    // Count is the number of pulses that were found again, which can be lower than the number
    // sent.
    const TQvRoundTrips trips = CQvPulseFinder::Find(run.input, run.pulseStarts);
    const int sent = static_cast<int>(run.pulseStarts.size());
    std::printf("Pulses: %d sent, %d came back on input 1\n", sent, trips.Count());
    // These buffers arrived after the reserved recording was full. Pulses sent during them were
    // recorded as sent but cannot be found again.
    if (run.overflows > 0)
        std::printf("(%lld buffers came after the recording was full and were not examined)\n",
                    run.overflows);
    // The sum is printed only when no loopback was used. On a loop inside the server, one buffer
    // is expected instead.
    const long reported = run.inputLatency + run.outputLatency;
    if (trips.Count() > 0)
        std::printf("Measured round trip: %s\n", trips.Describe(run.rate).c_str());
    // The driver's latencies are the device's (converters, its buffers, the server's cycle
    // through the device's ports): they are on a loop through a cable. A loop inside the server
    // skips the device: the server gives what ZAF writes in one cycle to ZAF's input in the next,
    // one buffer, whatever the device's latencies are.
    if (run.loopbackFrom.empty())
        std::printf("Driver reports: input %ld + output %ld = %ld samples (%.3f ms)\n",
                    run.inputLatency, run.outputLatency, reported, Ms(reported, run.rate));
    else
        std::printf("Expected on this loop: one buffer, %d samples (%.3f ms); the device "
                    "latencies the driver reports are not on it\n",
                    run.bufferSize, Ms(run.bufferSize, run.rate));
    // The driver and its latency figures are printed before this, so a failed run still shows what
    // ran. The --loopback hint is added only when it was not already used.
    if (trips.Count() == 0) {
        std::printf("No pulse came back on input 1 in %.1f s. Connect output 1 to input 1 "
                    "(zaf-latency --help says how)%s.\n",
                    options.seconds,
                    options.loopback ? "" : ", or use --loopback with JACK or PipeWire");
        return 1;
    }
    return 0;
}
