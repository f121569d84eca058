// zaf-check-experiment FOLDER: loads an experiment folder as ZAF will and prints what it finds.
// Exit status 0 when the experiment loads without an error line, 1 otherwise, 2 on bad usage.

#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"
#include "qvexperimentcheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: zaf-check-experiment FOLDER\n"
                     "Loads the experiment in FOLDER (Experiment.txt, StimulusDefinitions.xml,\n"
                     "Multimedia/, the RTF texts) as ZAF will, decodes every picture and sound,\n"
                     "checks the prelays against this user's display time setting and the\n"
                     "prepared sounds against this user's sample rate (44100 Hz unless set),\n"
                     "prints the trial list, the recordings (numbered from 1; index 0 is the\n"
                     "spare) and a summary. Text files may be UTF-8, Windows-1252 or UTF-16\n"
                     "with a byte-order mark. Exit status 1 when any error was found.\n");
        return argc == 2 ? 0 : 2;
    }
    // Image format plugins are found through the application object.
    QCoreApplication app(argc, argv);
    SetLogConsoleEcho(true, false);
    // The display time the program will use is this user's setting.
    InitRegistry("Tessik Software\\ZAF");
    const int displayTime = ReadRegistryInt("Settings", "DisplayTime", 200);
    const int sampleRate = ReadRegistryInt("MenuValues", "Sample Rate", 44100);
    CQvExperimentCheck check;
    return check.Run(argv[1], displayTime, sampleRate);
}
