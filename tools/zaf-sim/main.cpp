// zaf-sim: runs ZAF's speech exchange over a recorded microphone, offline and as fast as it can,
// so that thresholds and timing can be checked on real speech before a subject comes in.

#include "foundation/qvlog.h"
#include "qvsimrunner.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Printed unchanged to standard output by --help or -h, which then returns 0 at once. Options
// after it are never parsed, while a bad option before it still ends the run with status 2 first.
const char* kHelp = R"(Usage: zaf-sim --input MIC.wav --out OUT.wav [options]

Runs ZAF's speech exchange on a recorded microphone, buffer by buffer (64 samples unless
--buffer-size says otherwise), on the built-in simulated driver. The input's sample rate is
the run's rate; channel A (what the subject hears) is the input's first channel and channel B
starts as a copy of it.

Options:
  --input MIC.wav             the microphone (mono or stereo wave file: 16-, 24- or 32-bit
                              integer or 32-bit float, 4000 to 192000 Hz)
  --out OUT.wav               both output channels, 32-bit integer PCM, exact samples
  --recording INDEX=FILE.wav  a prepared sound (16 or 32 bit) for recording INDEX (may be
                              given again). Recordings are numbered as zaf-check-experiment
                              lists them, from 1; index 0 is the spare
  --store N                   number of recordings in the store, 1 to 256 (default: highest
                              INDEX + 1)
  --script EVENTS.txt         control events, one a line (see below)
  --report REPORT.txt         what happened, one line per request and event (see below)
  --gain-db N                 input amplification in dB (default 0). Only above 0.83 dB does
                              it act: the program never attenuates
  --lowpass N                 low-pass index 0..10 (default 0: none)
  --threshold1 N .. --threshold4 N   sound-trigger thresholds 0..327 (defaults 5, 4, 3, 2);
                              threshold 1 is active at the start. The trigger fires when the
                              level lies above N x 100. The level is the smoothed positive
                              peak of channel A (after the gain) over each 64-sample block, in
                              16-bit units (0 to 32767), so above 327 nothing can fire
  --sweep MIN-MAX             also print, for every threshold from MIN to MAX, where the
                              trigger would first fire after each arm of the script (in ms;
                              one arm at the start when the script has none), from this one
                              run. Needs --buffer-size 4096 or less
  --experimenter-channel 0|1  1: output 2 is the experimenter's own channel (default 0)
  --buffer-size N             the driver's buffer in samples, a multiple of 64 up to 8192
                              (default 64); give your sound server's period to rehearse it.
                              Capture, exchange, fades, tones and trims count 64-sample
                              blocks, so the outputs are the same at every size
  --tail-seconds S            after the input ends, run at most S more seconds (0 to 3600)
                              while an exchange, playback, tone or script line is still due
                              (default 10)
  --verbose                   show the program's info messages
  --help                      this text

Script lines: AT EVENT [ARGS]. AT is a buffer number (12) or a time (250ms, 2.5s; rounded
down to its buffer, at most 24 hours); buffers are of --buffer-size samples. Events of one
buffer act before that buffer is processed, in file order. "#" starts a comment. A line due
after the run has ended is not run, with a warning.
  arm                 arm the sound trigger (fires once on the next onset, then disarms)
  manual              a manual trigger (counts while the window is open)
  window-open         open the manual-trigger window
  window-close        close it
  record-on           hold the record control (captures into the current index)
  record-off          release it
  select INDEX        the recording that triggers, capture and playback use
  playback            play the current recording on output 2 between marker tones
  tone BUFFERS HZ     a guide tone on output 2
  tone200, tone800    a 200-buffer burst at 200 or 800 Hz on output 2
  beep BUFFERS        a 3520 Hz beep on output 2
  threshold N         make threshold N (1 to 4) the active one
  log-start FILE      start the run's 16-bit stereo wave log
  log-stop            stop it

Report: "#" lines first (the input, its rate, buffer size, gain, low-pass, thresholds), then
lines BUFFER SAMPLE EVENT [DETAILS] ms=MILLISECONDS; SAMPLE is the first sample of the
64-sample block the event happened in (of the buffer, for a request), BUFFER the driver
buffer that holds it, ms= the sample x 1000 / rate. Requests of the script appear under
their own names with line=N. Events: trigger, exchange-start, fade-start, exchange-end,
capture-start, capture-end, playback-start, playback-end (and request-ignored for an index
outside the store); at the end, "unfired" for every arm that never fired.
A summary goes to standard output; warnings go to standard error.

Exit status: 0 done, 2 bad input (the message names the file and line, or the option and
its allowed range).
)";

// Converts the whole of text to an int with std::from_chars. It fails on an empty string, a
// leading plus sign or space, any trailing character and a value outside int, so "12" gives 12
// while "12ms", "1.5" and "" give false. A leading minus is accepted, which is why callers still
// check the lower bound themselves.
bool ToInt(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Same whole-string rule for a double. from_chars also accepts exponents such as "1e1" and the
// words inf and nan, so callers that need a real number check std::isfinite afterwards.
bool ToDouble(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Writes the reason and a pointer to --help on standard error and returns 2, so main can end with
// return Usage(...) and every exit through it carries status 2.
int Usage(const std::string& why) {
    std::fprintf(stderr, "zaf-sim: %s\nTry 'zaf-sim --help'.\n", why.c_str());
    return 2;
}

// Builds the common range message; for example Range("--experimenter-channel", 0, 1, "2") gives
// "--experimenter-channel must be 0 to 1, not 2". The value is echoed as typed, not as parsed.
std::string Range(const std::string& option, long long low, long long high,
                  const std::string& given) {
    return option + " must be " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
           given;
}

} // namespace

// Parses the arguments into TQvSimOptions and stops with status 2 at the first bad one; an option
// given twice keeps its last value (for --recording, per index). Checks that involve several
// options wait until every argument is read. The runner then does the work, and its warnings and
// error go to standard error while the summary and sweep table go to standard output.
int main(int argc, char** argv) {
    TQvSimOptions options;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns the next argument and moves i onto it, so the loop's ++i resumes at the option
        // after the value. At the end of argv it returns nullptr without moving i, and the caller
        // reports the missing value.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--input" || arg == "--out" || arg == "--script" || arg == "--report") {
            // The four file options share this path; the conditional expression below picks which
            // string member receives the value.
            const char* v = value();
            if (!v)
                return Usage(arg + " needs a file");
            (arg == "--input"    ? options.input
             : arg == "--out"    ? options.output
             : arg == "--script" ? options.script
                                 : options.report) = v;
        } else if (arg == "--recording") {
            const char* v = value();
            // The file name is whatever follows the first '=', so "2=a=b.wav" names the file
            // "a=b.wav" for index 2. "3=" fails on the empty file part, and "=x.wav" fails because
            // an empty index does not parse.
            const char* eq = v ? std::strchr(v, '=') : nullptr;
            int index = -1;
            if (!eq || !ToInt(std::string(v, eq).c_str(), index) || !eq[1])
                return Usage("--recording needs INDEX=FILE.wav");
            // Only the fixed upper bound is known here; the check against --store happens after
            // the loop, because --store may come later on the line.
            if (index < 0 || index >= TQvSimLimits::kMaxStore)
                return Usage(
                    Range("--recording INDEX", 0, TQvSimLimits::kMaxStore - 1, std::string(v, eq)));
            options.recordings[index] = eq + 1;
        } else if (arg == "--sweep") {
            const char* v = value();
            // The search for the separating dash starts after a leading minus, so "-1-5" splits
            // into -1 and 5 and is refused by the range check with its clearer message, while
            // "2-8" splits at its only dash. A bare "-" finds no dash and gets the format message.
            const char* dash = v ? std::strchr(v + (*v == '-' ? 1 : 0), '-') : nullptr;
            int low = -1;
            int high = -1;
            if (!dash || !ToInt(std::string(v, dash).c_str(), low) || !ToInt(dash + 1, high))
                return Usage("--sweep needs MIN-MAX, two thresholds (for example 2-8)");
            // MIN may equal MAX for a sweep of one threshold; "5-2" fails here because MIN exceeds
            // MAX.
            if (low < 0 || high > TQvSimLimits::kMaxThreshold || low > high)
                return Usage("--sweep must be MIN-MAX with 0 <= MIN <= MAX <= " +
                             std::to_string(TQvSimLimits::kMaxThreshold) + ", not " + v);
            // A minimum of 0 or more is what turns the sweep on later, both in the --buffer-size
            // check after the loop and in the runner.
            options.sweepMinimum = low;
            options.sweepMaximum = high;
        } else if (arg == "--store" || arg == "--lowpass" || arg == "--experimenter-channel" ||
                   arg == "--buffer-size" || arg.rfind("--threshold", 0) == 0) {
            // Every argument starting with "--threshold" reaches this branch, malformed ones
            // included. Only the 12-character forms "--threshold1" to "--threshold4" are valid;
            // "--threshold", "--threshold0" and "--threshold12" are refused before their value is
            // consumed.
            const bool threshold = arg.size() == 12 && arg.rfind("--threshold", 0) == 0 &&
                                   arg[11] >= '1' && arg[11] <= '4';
            if (arg.rfind("--threshold", 0) == 0 && !threshold)
                return Usage("unknown option " + arg);
            const char* v = value();
            int number = 0;
            if (!v || !ToInt(v, number))
                return Usage(arg + " needs a whole number");
            if (arg == "--store") {
                if (number < 1 || number > TQvSimLimits::kMaxStore)
                    return Usage(Range(arg, 1, TQvSimLimits::kMaxStore, v));
                options.storeSize = number;
            } else if (arg == "--buffer-size") {
                // Zero passes the modulo test, so the first condition catches it; 96 fails as not
                // a multiple of 64, while 128 passes.
                if (number <= 0 || number % 64 != 0 || number > TQvSimLimits::kMaxBufferSize)
                    return Usage("--buffer-size must be a multiple of 64, not " + std::string(v) +
                                 " (64 to " + std::to_string(TQvSimLimits::kMaxBufferSize) + ")");
                options.bufferSize = number;
            } else if (arg == "--lowpass") {
                if (number < 0 || number > TQvSimLimits::kMaxLowPass)
                    return Usage(Range(arg, 0, TQvSimLimits::kMaxLowPass, v));
                options.lowPass = number;
            } else if (arg == "--experimenter-channel") {
                if (number != 0 && number != 1)
                    return Usage(Range(arg, 0, 1, v));
                // Stored as a bool; only 0 and 1 reach this line.
                options.experimenterChannel = number != 0;
            } else {
                // The note added to the range message depends on which side of the range was
                // crossed.
                if (number < 0 || number > TQvSimLimits::kMaxThreshold)
                    return Usage(Range(arg, 0, TQvSimLimits::kMaxThreshold, v) +
                                 (number < 0 ? " (below 0 it fires on any background noise)"
                                             : " (no 16-bit signal can pass it)"));
                // The option's last character selects the slot: '1' to '4' map to indexes 0 to 3,
                // so --threshold3 sets thresholds[2].
                options.thresholds[arg[11] - '1'] = number;
            }
        } else if (arg == "--gain-db" || arg == "--tail-seconds") {
            const char* v = value();
            double number = 0;
            if (!v || !ToDouble(v, number) || !std::isfinite(number))
                return Usage(arg + " needs a number");
            if (arg == "--tail-seconds" && (number < 0 || number > TQvSimLimits::kMaxTailSeconds))
                return Usage(arg + " must be 0 to " +
                             std::to_string(static_cast<int>(TQvSimLimits::kMaxTailSeconds)) +
                             ", not " + v);
            // Negative gains within this range are accepted and only draw the warning printed
            // after the loop.
            if (arg == "--gain-db" && (number < -200 || number > 60))
                return Usage(arg + " must be -200 to 60, not " + std::string(v));
            (arg == "--gain-db" ? options.gainDb : options.tailSeconds) = number;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    // Checked after the loop, so the order of options on the command line does not matter.
    if (options.input.empty() || options.output.empty())
        return Usage("--input and --out are required");
    // Applies only when a store size above 0 was set; otherwise the runner makes the store large
    // enough for the highest index. For example, --store 4 with --recording 4=x.wav is refused
    // with "indexes 0 to 3".
    if (options.storeSize > 0)
        for (const auto& [index, file] : options.recordings)
            if (index >= options.storeSize)
                return Usage("--recording " + std::to_string(index) +
                             " lies outside the store of " + std::to_string(options.storeSize) +
                             " recordings (indexes 0 to " + std::to_string(options.storeSize - 1) +
                             ")");
    // The runner also fails a sweep whose level samples were dropped; this check refuses sizes
    // above 4096 before any work is done.
    if (options.sweepMinimum >= 0 && options.bufferSize > 4096)
        return Usage("--sweep needs --buffer-size 4096 or less");
    // Only a warning: the options go to the runner unchanged.
    if (options.gainDb < 0)
        std::fprintf(stderr,
                     "zaf-sim: warning: --gain-db %g is below 0 dB: the program never "
                     "attenuates, so the input runs at 0 dB\n",
                     options.gainDb);
    // --verbose reaches the logging only through this call, made before the run starts.
    SetLogConsoleEcho(verbose, false);

    CQvSimRunner runner;
    std::string error;
    const int result = runner.Run(options, error);
    // Warnings are printed even when the run failed, ahead of its error message.
    for (const std::string& warning : runner.GetWarnings())
        std::fprintf(stderr, "zaf-sim: warning: %s\n", warning.c_str());
    if (result != 0) {
        std::fprintf(stderr, "zaf-sim: %s\n", error.c_str());
        // Run returns 2 on each of its failures, so bad files and scripts also exit with status 2.
        return result;
    }
    std::fputs(runner.GetSummary().c_str(), stdout);
    // The sweep table is filled only by a run with --sweep; otherwise this prints nothing.
    std::fputs(runner.GetSweepTable().c_str(), stdout);
    return 0;
}
