// zaf-sim: runs ZAF's speech exchange over a recorded microphone, offline and as fast as it can,
// so that thresholds and timing can be checked on real speech before a subject comes in.

#include "foundation/qvlog.h"
#include "qvsimrunner.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kHelp = R"(Usage: zaf-sim --input MIC.wav --out OUT.wav [options]

Runs ZAF's speech exchange on a recorded microphone, buffer by buffer (64 samples unless
--buffer-size says otherwise), on the built-in simulated driver. The input's sample rate is
the run's rate; channel A (what the subject hears) is the input's first channel and channel B
starts as a copy of it.

Options:
  --input MIC.wav             the microphone (mono or stereo wave file)
  --out OUT.wav               both output channels, 32-bit integer PCM, exact samples
  --recording INDEX=FILE.wav  a prepared sound for recording INDEX (may be given again)
  --store N                   number of recordings in the store (default: highest INDEX + 1)
  --script EVENTS.txt         control events, one a line (see below)
  --report REPORT.txt         what happened, one line per event: BUFFER SAMPLE EVENT [DETAILS]
  --gain-db N                 input amplification in dB (default 0; only above 0.83 dB acts)
  --lowpass N                 low-pass index 0..10 (default 0: none)
  --threshold1 N .. --threshold4 N   sound-trigger thresholds (defaults 5, 4, 3, 2), in
                              hundreds of 16-bit units; threshold 1 is active at the start
  --experimenter-channel 0|1  1: output 2 is the experimenter's own channel (default 0)
  --buffer-size N             the driver's buffer in samples, a multiple of 64 (default 64);
                              give your sound server's period to rehearse it. Capture,
                              exchange, fades, tones and trims count 64-sample blocks, so
                              the outputs are the same at every size
  --tail-seconds S            after the input ends, run at most S more seconds while an
                              exchange, playback or tone is still going (default 10)
  --verbose                   show the program's info messages
  --help                      this text

Script lines: AT EVENT [ARGS]. AT is a buffer number (12) or a time (250ms, rounded down to its
buffer); buffers are of --buffer-size samples. Events of one buffer act before that buffer is
processed, in file order. "#" starts a comment.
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

Report lines: BUFFER SAMPLE EVENT [DETAILS]; SAMPLE is the first sample of the 64-sample
block the event happened in, BUFFER the driver buffer that holds it.
Report events: trigger, exchange-start, fade-start, exchange-end, capture-start, capture-end,
playback-start, playback-end (and request-ignored for an index outside the store).

Exit status: 0 done, 2 bad input (the message names the file and line).
)";

bool ToInt(const char* text, int& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool ToDouble(const char* text, double& value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "zaf-sim: %s\nTry 'zaf-sim --help'.\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    TQvSimOptions options;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--input" || arg == "--out" || arg == "--script" || arg == "--report") {
            const char* v = value();
            if (!v)
                return Usage(arg + " needs a file");
            (arg == "--input"    ? options.input
             : arg == "--out"    ? options.output
             : arg == "--script" ? options.script
                                 : options.report) = v;
        } else if (arg == "--recording") {
            const char* v = value();
            const char* eq = v ? std::strchr(v, '=') : nullptr;
            int index = -1;
            if (!eq || !ToInt(std::string(v, eq).c_str(), index) || index < 0 || !eq[1])
                return Usage("--recording needs INDEX=FILE.wav");
            options.recordings[index] = eq + 1;
        } else if (arg == "--store" || arg == "--lowpass" || arg == "--experimenter-channel" ||
                   arg == "--buffer-size" || arg.rfind("--threshold", 0) == 0) {
            const char* v = value();
            int number = 0;
            if (!v || !ToInt(v, number))
                return Usage(arg + " needs a whole number");
            if (arg == "--store")
                options.storeSize = number;
            else if (arg == "--buffer-size") {
                if (number <= 0 || number % 64 != 0)
                    return Usage("--buffer-size must be a multiple of 64, not " + std::string(v));
                options.bufferSize = number;
            } else if (arg == "--lowpass")
                options.lowPass = number;
            else if (arg == "--experimenter-channel")
                options.experimenterChannel = number != 0;
            else if (arg.size() == 12 && arg[11] >= '1' && arg[11] <= '4')
                options.thresholds[arg[11] - '1'] = number;
            else
                return Usage("unknown option " + arg);
        } else if (arg == "--gain-db" || arg == "--tail-seconds") {
            const char* v = value();
            double number = 0;
            if (!v || !ToDouble(v, number))
                return Usage(arg + " needs a number");
            (arg == "--gain-db" ? options.gainDb : options.tailSeconds) = number;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (options.input.empty() || options.output.empty())
        return Usage("--input and --out are required");
    SetLogConsoleEcho(verbose, false);

    CQvSimRunner runner;
    std::string error;
    const int result = runner.Run(options, error);
    if (result != 0)
        std::fprintf(stderr, "zaf-sim: %s\n", error.c_str());
    return result;
}
