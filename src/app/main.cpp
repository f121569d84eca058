#include "app/czafapp.h"
#include "app/cmainframe.h"
#include "app/czafview.h"
#include "app/qvquitsignals.h"
#include "foundation/qvtrace.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {
// Help needs no screen: it is answered before any window system is asked for.
bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ||
            !std::strcmp(argv[i], "--help-all") || !std::strcmp(argv[i], "-?"))
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> helpOnly;
    if (AsksForHelp(argc, argv))
        helpOnly = std::make_unique<QCoreApplication>(argc, argv);
    std::unique_ptr<CZAFApp> application =
        helpOnly ? nullptr : std::make_unique<CZAFApp>(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("ZAF: speech-production experiments with real-time exchange "
                                     "of what the subject hears.");
    parser.addHelpOption();
    QCommandLineOption quitAfter("quit-after",
                                 "Close the program the user's way after MS milliseconds.", "MS");
    parser.addOption(quitAfter);
    QCommandLineOption experiment("experiment",
                                  "Load the experiment in FOLDER at start, instead of the one "
                                  "chosen last (the choice is not stored).",
                                  "FOLDER");
    parser.addOption(experiment);
    if (helpOnly)
        parser.process(*helpOnly); // prints the help and ends the program
    CZAFApp& app = *application;
    parser.process(app);
    if (parser.isSet(experiment)) {
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::absolute(parser.value(experiment).toStdString(), ec);
        if (!std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "zaf: --experiment: '%s' is not a folder\n",
                         parser.value(experiment).toLocal8Bit().constData());
            return 2;
        }
        CZAFView::SetExperimentOverride(folder.string() + "/");
    }

    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const int ms = parser.value(quitAfter).toInt(&ok);
        if (!ok || ms <= 0) {
            std::fprintf(stderr, "zaf: --quit-after needs a positive number of milliseconds\n");
            return 2;
        }
        app.SetQuitAfter(ms);
    }
    if (!app.InitInstance())
        return 1;
    CQvQuitSignals quitSignals([&app] {
        if (CMainFrame* frame = app.GetMainFrame())
            frame->close();
    });
    const int result = app.exec();
    // A timed run is a check that the program works; say where its diagnostics went.
    const std::string trace = GetTraceFilePath();
    if (parser.isSet(quitAfter) && !trace.empty())
        std::printf("ZAF closed. Its log and trace files are in %s/\n",
                    std::filesystem::path(trace).parent_path().c_str());
    const int exitResult = app.ExitInstance();
    return result != 0 ? result : exitResult;
}
