// zaf-onsets: the speech onset of every trial, to the sample, for a run's session log and its
// wave logs, or for any wave file with a list of stimulus onsets.
#include "onsets/qvonsetrun.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help, and after the reason on standard error for every usage
// error.
constexpr const char* kUsage =
    "usage: zaf-onsets Run_<stamp>.csv [-o OUT.csv]\n"
    "       zaf-onsets --wav FILE.wav (--onsets FILE | SAMPLE...) [-o OUT.csv]\n"
    "\n"
    "Finds where speech begins in each trial, to the sample, independent of the voice key's\n"
    "threshold and of the signal's polarity.\n"
    "  Run_<stamp>.csv   a session log; its .ini and wave logs are read from its folder, and\n"
    "                    Run_<stamp>_onsets.csv is written beside it (or to -o)\n"
    "  --wav FILE.wav    any wave file (first channel); the stimulus onsets as sample indices,\n"
    "                    given on the command line or one a line in --onsets FILE ('#' starts\n"
    "                    a comment); the result goes to standard output (or to -o)\n"
    "Columns: speech_onset_sample, speech_latency_ms (from the stimulus onset) and\n"
    "speech_level_db: the onset's level over the noise, or none (no speech found), no_wave (no\n"
    "readable audio) or no_onset (the trial has no onset).\n"
    "Exit status: 0 done; 1 the result cannot be written; 2 bad usage or an input that cannot\n"
    "be read (the session log, its .ini, the wave file, the list of onsets); 3 done, but some\n"
    "trials had no readable audio (a wave log missing or broken: see the warnings).\n";

// The reason and the usage text go to standard error, and the returned 2 becomes the exit status.
int Usage(const std::string& reason) {
    std::fprintf(stderr, "zaf-onsets: %s\n\n%s", reason.c_str(), kUsage);
    return 2;
}

// Only a whole, non-negative integer is accepted: "12a" fails because parsing stops early, and
// "-5" parses but fails the check on 0 or more.
bool Sample(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && rest == end && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string wave, onsetsFile, output, sessionLog;
    std::vector<long long> onsets;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value, whatever it looks like, and fails only
        // when no argument is left.
        const auto value = [&](std::string& target) {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            std::printf("%s", kUsage);
            return 0;
        } else if (a == "--wav") {
            if (!value(wave))
                return Usage("--wav needs a wave file");
        } else if (a == "--onsets") {
            if (!value(onsetsFile))
                return Usage("--onsets needs a file of sample indices");
        } else if (a == "-o") {
            if (!value(output))
                return Usage("-o needs a file name");
        } else if (a.starts_with("-")) {
            return Usage("unknown option " + a);
        } else if (!wave.empty()) {
            long long s = 0;
            if (!Sample(a, s))
                return Usage("a stimulus onset is a sample index (0 or more), not '" + a + "'");
            onsets.push_back(s);
        } else if (sessionLog.empty()) {
            sessionLog = a;
        } else {
            return Usage("one session log at a time, not also '" + a + "'");
        }
    }
    if (wave.empty() && sessionLog.empty())
        return Usage("give a session log or --wav");
    // For example, "zaf-onsets 4800 --wav a.wav 9600" first takes "4800" as the session log. It is
    // then moved to the front of the onsets, which become [4800, 9600]. A second number before
    // --wav already failed as a second session log.
    if (!wave.empty() && !sessionLog.empty()) {
        // A number given before --wav is a stimulus onset too.
        long long s = 0;
        if (!Sample(sessionLog, s))
            return Usage("give a session log or --wav, not both");
        onsets.insert(onsets.begin(), s);
        sessionLog.clear();
    }
    // Onsets from the file are added after those given on the command line, in file order.
    if (!onsetsFile.empty()) {
        std::ifstream file(onsetsFile);
        if (!file) {
            std::fprintf(stderr, "zaf-onsets: '%s' cannot be read\n", onsetsFile.c_str());
            return 2;
        }
        int line = 0;
        for (std::string text; std::getline(file, text);) {
            ++line;
            // For example, "  4800  # first" becomes "4800". A line that is only blanks or a
            // comment becomes empty and is skipped.
            text = text.substr(0, text.find('#'));
            text.erase(0, text.find_first_not_of(" \t\r"));
            text.erase(text.find_last_not_of(" \t\r") + 1);
            if (text.empty())
                continue;
            long long s = 0;
            if (!Sample(text, s)) {
                std::fprintf(stderr,
                             "zaf-onsets: '%s' line %d: a stimulus onset is a sample index, not "
                             "'%s'\n",
                             onsetsFile.c_str(), line, text.c_str());
                return 2;
            }
            onsets.push_back(s);
        }
    }
    if (!wave.empty() && onsets.empty())
        return Usage("--wav needs the stimulus onsets (samples, or --onsets FILE)");

    CQvOnsetRun run;
    std::string error;
    // Without --wav, any onsets given are ignored, because the session log supplies its own.
    const bool ok =
        wave.empty() ? run.FromSessionLog(sessionLog, error) : run.FromWave(wave, onsets, error);
    if (!ok) {
        std::fprintf(stderr, "zaf-onsets: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& w : run.GetWarnings())
        std::fprintf(stderr, "zaf-onsets: warning: %s\n", w.c_str());
    // A session log's result goes beside it by default. A wave file's result goes to standard
    // output unless -o is given.
    if (output.empty() && !sessionLog.empty())
        output = CQvOnsetRun::OutputPathFor(sessionLog);
    if (output.empty()) {
        std::printf("%s", run.Csv().c_str());
    } else {
        if (!run.Write(output, error)) {
            std::fprintf(stderr, "zaf-onsets: %s\n", error.c_str());
            return 1;
        }
        // This summary is printed only when a file is written, so standard output holds just the
        // CSV otherwise.
        int found = 0;
        for (const TQvTrialOnset& t : run.GetTrials())
            found += t.speechOnsetSample.has_value();
        std::printf("%d of %zu trials have a speech onset; written to %s\n", found,
                    run.GetTrials().size(), output.c_str());
    }
    // Status 3 is returned even after a successful write whenever a trial's quality is no_wave.
    return run.GetUnheard() > 0 ? 3 : 0;
}
