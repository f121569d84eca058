/*
 * Parses the command line and starts one of three ways of running. The first is help or version,
 * answered by a bare QCoreApplication. The second is --check, a lone onset-check window over one
 * session log. The third is the normal program, optionally with a fixed experiment, a participant
 * code, a self-driving pilot rehearsal, screenshots or a timed close. Settings meant for CZAFView
 * and CZAFApp are passed before InitInstance, and the pilot run and screenshot objects are built
 * on the active view after it. A bad argument exits 2 and a failed start exits 1. Otherwise the
 * pilot's code, a failed screenshot or the event loop's result decides the exit.
 */
#include "app/cmainframe.h"
#include "app/czafapp.h"
#include "app/czafview.h"
#include "app/qvonsetcheckview.h"
#include "app/qvparticipantcode.h"
#include "app/qvpilotrun.h"
#include "app/qvquitsignals.h"
#include "app/qvscreenshots.h"
#include "audio/drivers/qvsoundlibrarymessages.h"
#include "foundation/qvtrace.h"
#include "zafversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {
// Help and the version need no screen: they are answered before any window system is asked for.
bool AsksForHelp(int argc, char** argv) {
    // Scans every argument after the program name; the first match is enough, wherever it stands.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ||
            !std::strcmp(argv[i], "--help-all") || !std::strcmp(argv[i], "-?") ||
            !std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--version"))
            return true;
    return false;
}

// The session log of --check, opened before any window system is asked for, so that a log that
// cannot be read is reported (exit 2) on a machine without a screen as well. Null without
// --check; exit set to 2 when the log cannot be opened.
std::unique_ptr<CQvOnsetCheck> OpenCheckedLog(int argc, char** argv, int& exit) {
    // Only the first --check is used: "--check LOG" takes the next argument, "--check=LOG" the
    // text after those 8 characters. A bare "--check" at the end matches neither and is left to
    // the parser.
    for (int i = 1; i < argc; ++i) {
        std::string log;
        if (!std::strcmp(argv[i], "--check") && i + 1 < argc)
            log = argv[i + 1];
        else if (!std::strncmp(argv[i], "--check=", 8))
            log = argv[i] + 8;
        else
            continue;
        auto check = std::make_unique<CQvOnsetCheck>();
        std::string error;
        // Open fills error on failure; that text is the whole report.
        if (!check->Open(log, error)) {
            std::fprintf(stderr, "zaf: --check: %s\n", error.c_str());
            exit = 2;
            return nullptr;
        }
        // Warnings do not stop the check: they are printed and the opened log is still returned.
        for (const std::string& warning : check->GetWarnings())
            std::fprintf(stderr, "zaf: --check: warning: %s\n", warning.c_str());
        return check;
    }
    return nullptr;
}

// zaf --check: only the onset check's window; the program ends when it is closed.
int RunCheck(CZAFApp& app, std::unique_ptr<CQvOnsetCheck> check, const std::string& pictures,
             int quitAfterMs, bool withRunOptions) {
    // Refused before anything is set up, so the refusal also works without a screen.
    if (withRunOptions) {
        std::fprintf(stderr, "zaf: --check opens a session log on its own: no --experiment, "
                             "--participant or --pilot with it\n");
        return 2;
    }
    // Without an opened log there is nothing to show; exit 2, as for the other argument errors.
    if (!check)
        return 2;
    // Exit 1, as main does when InitInstance fails.
    if (!app.InitWithoutFrame())
        return 1;
    // The view takes ownership of the log.
    auto view = std::make_unique<CQvOnsetCheckView>(std::move(check));
    view->show();
    int result = 0;
    if (!pictures.empty())
        // Once it has laid itself out and drawn.
        QTimer::singleShot(800, view.get(), [&view, &result, pictures] {
            std::string why;
            if (!CQvScreenshots::SaveImage(view->grab().toImage(),
                                           std::filesystem::absolute(pictures).string(),
                                           "check-view.png", why)) {
                std::fprintf(stderr, "zaf: screenshots: %s\n", why.c_str());
                result = 1;
            }
            view->close();
        });
    else if (quitAfterMs > 0)
        QTimer::singleShot(quitAfterMs, view.get(), [&view] { view->close(); });
    const int loop = app.exec();
    // The view is destroyed before ExitInstance, so its playback has ended first.
    view.reset();
    app.ExitInstance();
    // A failed picture outranks the event loop's code; ExitInstance's own result is not used here.
    return result != 0 ? result : loop;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(ZAF_VERSION);
    // A QCoreApplication needs no window system, so help and version work on any machine.
    std::unique_ptr<QCoreApplication> helpOnly;
    if (AsksForHelp(argc, argv))
        helpOnly = std::make_unique<QCoreApplication>(argc, argv);
    int checkExit = 0;
    std::unique_ptr<CQvOnsetCheck> checkedLog =
        helpOnly ? nullptr : OpenCheckedLog(argc, argv, checkExit);
    if (checkExit != 0)
        return checkExit;
    std::unique_ptr<CZAFApp> application =
        helpOnly ? nullptr : std::make_unique<CZAFApp>(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("ZAF: speech-production experiments with real-time exchange "
                                     "of what the subject hears.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption quitAfter("quit-after",
                                 "Close the program the user's way after MS milliseconds.", "MS");
    parser.addOption(quitAfter);
    QCommandLineOption experiment("experiment",
                                  "Load the experiment in FOLDER at start, instead of the one "
                                  "chosen last (the choice is not stored).",
                                  "FOLDER");
    parser.addOption(experiment);
    QCommandLineOption participant("participant",
                                   "The participant's code: the results go to "
                                   "TestResults/CODE/ and the session logs name it. Letters, "
                                   "digits, '-', '_' and '.' only.",
                                   "CODE");
    parser.addOption(participant);
    QCommandLineOption pilot("pilot", "Rehearse the experiment without a subject: a simulated "
                                      "subject answers every trial on the simulated driver and the "
                                      "run drives itself; prints a table and exits 0 when every "
                                      "trial ran and every exchange trial exchanged. Stored "
                                      "settings are not changed; results go to "
                                      "TestResults/Pilot/.");
    QCommandLineOption voiceLatency("voice-latency",
                                    "Pilot: the simulated voice starts MS after each onset, or "
                                    "at a latency drawn per trial from MIN-MAX (default 600).",
                                    "MS|MIN-MAX");
    QCommandLineOption seed("seed", "Pilot: the seed of the drawn latencies (default 1).", "N");
    QCommandLineOption voice("voice",
                             "Pilot: the response for stimuli without a sound of their own "
                             "(default: a built-in voiced sound).",
                             "FILE.wav");
    QCommandLineOption stay("stay", "Pilot: keep the program open after the run.");
    parser.addOptions({pilot, voiceLatency, seed, voice, stay});
    QCommandLineOption screenshots(
        "screenshots",
        "Save PNG pictures of the main window, the two screens during a trial and, after the "
        "run, the tool windows into FOLDER, then close (with --pilot the run drives itself).",
        "FOLDER");
    parser.addOption(screenshots);
    QCommandLineOption check(
        "check",
        "Check the speech onset of every trial of a session log by eye and ear, in a window of "
        "its own (no experiment is loaded); each decision is saved at once to "
        "Run_<stamp>_checked.csv beside the log, and a check that was left goes on where it "
        "stopped. With --screenshots, saves the window as check-view.png and closes.",
        "Run_<stamp>.csv");
    parser.addOption(check);
    if (helpOnly)
        parser.process(*helpOnly); // prints the help and ends the program
    CZAFApp& app = *application;
    // An unknown option or a missing value ends the program here with the parser's message.
    parser.process(app);
    // ALSA and JACK talk on the terminal while the drivers are searched; that belongs in a trace.
    if (!std::getenv("ZAF_TRACE"))
        CQvSoundLibraryMessages::Silence();
    int quitAfterMs = 0;
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        quitAfterMs = parser.value(quitAfter).toInt(&ok);
        // Anything but a positive whole number fails, for example "0", "-5" or "abc"; each exits
        // 2.
        if (!ok || quitAfterMs <= 0) {
            std::fprintf(stderr, "zaf: --quit-after needs a positive number of milliseconds\n");
            return 2;
        }
    }
    // --check is handled before any other option is checked; the run options only count as a
    // refusal there.
    if (parser.isSet(check))
        return RunCheck(
            app, std::move(checkedLog),
            parser.isSet(screenshots) ? parser.value(screenshots).toStdString() : "", quitAfterMs,
            parser.isSet(experiment) || parser.isSet(participant) || parser.isSet(pilot));
    if (parser.isSet(experiment)) {
        // The error_code overloads do not throw; a path that cannot be resolved just fails
        // is_directory.
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::absolute(parser.value(experiment).toStdString(), ec);
        if (!std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "zaf: --experiment: '%s' is not a folder\n",
                         parser.value(experiment).toLocal8Bit().constData());
            return 2;
        }
        // The trailing slash is added here, and this must come before InitInstance, which builds
        // the view that reads it.
        CZAFView::SetExperimentOverride(folder.string() + "/");
    }

    if (parser.isSet(participant)) {
        const std::string code = parser.value(participant).toStdString();
        // An empty string means the code is accepted; otherwise it is the reason printed.
        const std::string problem = CQvParticipantCode::Problem(code);
        if (!problem.empty()) {
            std::fprintf(stderr, "zaf: --participant: '%s' is refused: %s\n", code.c_str(),
                         problem.c_str());
            return 2;
        }
        CZAFView::SetStartParticipant(code);
    }

    if (quitAfterMs > 0)
        app.SetQuitAfter(quitAfterMs);
    TQvPilotOptions pilotOptions;
    const bool isPilot = parser.isSet(pilot);
    // The pilot's own options are refused without --pilot instead of being silently ignored.
    if (!isPilot && (parser.isSet(voiceLatency) || parser.isSet(seed) || parser.isSet(voice) ||
                     parser.isSet(stay))) {
        std::fprintf(stderr,
                     "zaf: --voice-latency, --seed, --voice and --stay belong to --pilot\n");
        return 2;
    }
    if (isPilot) {
        // ParseLatency writes both bounds; on a bad form or range the run exits 2.
        if (parser.isSet(voiceLatency) &&
            !CQvPilotRun::ParseLatency(parser.value(voiceLatency).toStdString(),
                                       pilotOptions.latencyMinMs, pilotOptions.latencyMaxMs)) {
            std::fprintf(stderr, "zaf: --voice-latency needs MS or MIN-MAX, 0 to 10000 ms\n");
            return 2;
        }
        if (parser.isSet(seed)) {
            bool ok = false;
            // toUInt rejects negative numbers and non-digits.
            pilotOptions.seed = parser.value(seed).toUInt(&ok);
            if (!ok) {
                std::fprintf(stderr, "zaf: --seed needs a whole number\n");
                return 2;
            }
        }
        if (parser.isSet(voice)) {
            pilotOptions.voiceFile = parser.value(voice).toStdString();
            if (!std::filesystem::is_regular_file(pilotOptions.voiceFile)) {
                std::fprintf(stderr, "zaf: --voice: '%s' is not a file\n",
                             pilotOptions.voiceFile.c_str());
                return 2;
            }
        }
        // The pictures of the tool windows are taken after the run, so the program stays.
        pilotOptions.stay = parser.isSet(stay) || parser.isSet(screenshots);
        // Both calls come before InitInstance, so the view starts in pilot mode.
        app.SetRehearsal(true);
        CZAFView::SetPilotMode(CQvPilotRun::Facts(pilotOptions));
    }
    if (!app.InitInstance())
        return 1;
    std::unique_ptr<CQvPilotRun> pilotRun;
    // The pilot needs the active view; without a frame or view no pilot runs, and the exit code is
    // the event loop's.
    if (isPilot && app.GetMainFrame() && app.GetMainFrame()->GetActiveView())
        pilotRun =
            std::make_unique<CQvPilotRun>(*app.GetMainFrame()->GetActiveView(), pilotOptions);
    std::unique_ptr<CQvScreenshots> pictures;
    if (parser.isSet(screenshots) && app.GetMainFrame() && app.GetMainFrame()->GetActiveView())
        pictures = std::make_unique<CQvScreenshots>(
            *app.GetMainFrame()->GetActiveView(),
            std::filesystem::absolute(parser.value(screenshots).toStdString()).string());
    // On a quit signal the main frame, if there is one, is closed without its question, so a
    // signal never waits for a click.
    CQvQuitSignals quitSignals([&app] {
        if (CMainFrame* frame = app.GetMainFrame())
            frame->CloseWithoutAsking();
    });
    int result = app.exec();
    if (pilotRun) {
        // The pilot's verdict replaces the loop's code; it is read before the pilot run is
        // destroyed.
        result = pilotRun->GetExitCode();
        pilotRun.reset();
    }
    // A failed picture turns a success into 1 but never replaces another non-zero code.
    if (pictures && !pictures->Succeeded() && result == 0)
        result = 1;
    pictures.reset();
    // A timed run is a check that the program works; say where its diagnostics went.
    const std::string trace = GetTraceFilePath();
    // Printed only for --quit-after runs that have a trace file; the folder is the trace file's
    // parent.
    if (parser.isSet(quitAfter) && !trace.empty())
        std::printf("ZAF closed. Its log and trace files are in %s/\n",
                    std::filesystem::path(trace).parent_path().c_str());
    const int exitResult = app.ExitInstance();
    // A non-zero code from the run outranks ExitInstance's.
    return result != 0 ? result : exitResult;
}
