#include "app/czafapp.h"
#include "foundation/qvtrace.h"

#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    CZAFApp app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("ZAF: speech-production experiments with real-time exchange "
                                     "of what the subject hears.");
    parser.addHelpOption();
    QCommandLineOption quitAfter("quit-after",
                                 "Close the program the user's way after MS milliseconds.", "MS");
    parser.addOption(quitAfter);
    parser.process(app);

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
    const int result = app.exec();
    // A timed run is a check that the program works; say where its diagnostics went.
    const std::string trace = GetTraceFilePath();
    if (parser.isSet(quitAfter) && !trace.empty())
        std::printf("ZAF closed. Its log and trace files are in %s/\n",
                    std::filesystem::path(trace).parent_path().c_str());
    const int exitResult = app.ExitInstance();
    return result != 0 ? result : exitResult;
}
