// Run: build/bench/bench_presentation [TRIALS] [--unique-words]  (about TRIALS x 0.5 s)
// The words are the four colour words of a Stroop list, in turn, as an experiment repeats its
// words; --unique-words gives every trial a word of its own (nothing drawn before).
// A real run of the presentation thread: 100 word trials (display time 200 ms, period 500 ms) on
// two offscreen screens, the simulated driver running in real time. Onset is the moment the
// subject screen's frame is handed over; the report gives the onset-to-onset interval's deviation
// from the period (median and worst) and how long after the subject's frame the experimenter's
// follows. Nothing here is compensated: every wait of a trial runs from the end of the step
// before, so the overhead is what drawing, clearing and the list cost.

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"
#include "presentation/qvzafmodule.h"
#include "support/benchsettingshome.h"
#include "windowing/cricheditctrl.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100;
    const bool unique = argc > 2 && std::string(argv[2]) == "--unique-words";
    const CBenchSettingsHome home("offscreen:configfile=" ZAF_BENCH_SCREENS);
    if (!home.Ok())
        return 1;
    namespace fs = std::filesystem;
    QApplication app(argc, argv);
    InitRegistry("Tessik Software\\ZAF");
    InstallQtComponents();

    const std::string folder = home.Path() + "/Words/";
    fs::create_directories(folder);
    std::ofstream(folder + "StimulusDefinitions.xml")
        << "<StimulusList><Stimulus Name=\"W\"><Color>0 0 200</Color></Stimulus></StimulusList>\n";
    {
        std::ofstream list(folder + "Experiment.txt", std::ios::binary);
        const char* words[] = {"RED", "GREEN", "BLUE", "YELLOW"};
        for (int i = 0; i < trials; ++i) {
            if (unique)
                list << "-\tW\tWORD" << i << "\t-\r\n";
            else
                list << "-\tW\t" << words[i % 4] << "\t-\r\n";
        }
    }
    WriteRegistryInt("Settings", "DisplayTime", 200);
    WriteRegistryInt("Settings", "DisplayPeriod", 500);
    WriteRegistryInt("Settings", "UseCountDown", 0);
    WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
    CQvDriverList::EnablePortAudio(false);
    TQvSimulatedDriverConfig config; // real time
    config.captureSeconds = 1;
    config.loopInput = true;
    CQvDriverList::SetSimulatedDriverConfig(config);

    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        std::fprintf(stderr, "needs two screens\n");
        return 1;
    }
    const QRect second = screens[1]->geometry();
    auto experimenter = CreateCQvDirect2D_OwnDrawWindow(
        "Experimenter Screen", {100, 100}, {500, 400}, ";Popup;Tool;ForceSize;ForceShow;", nullptr,
        nullptr, {0, 0, 0, 0});
    auto subject = CreateCQvDirect2D_OwnDrawWindow(
        "Subject Screen", {second.x(), second.y()}, {second.width(), second.height()},
        ";Popup;Tool;ForcePlacement;NoCaption;", nullptr, nullptr, {0, 0, 0, 0});
    CRichEditCtrl experimenterText;
    CRichEditCtrl subjectText;
    CWnd parent;
    auto module = std::make_unique<CQvZafModule>(&parent, &experimenterText, &subjectText,
                                                 experimenter.get(), subject.get(), 44100, folder);
    const auto spin = [&](const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    spin([&] { return module->GetState() == CQvZafModule::kWaitingForStart; });
    module->m_bGoRequest = true;
    spin([&] { return module->GetState() == CQvZafModule::kFinished; });

    // Frames alternate: stimulus, white; the experimenter's stimulus frame follows the subject's.
    const auto subjectFrames = subject->GetFrameTimings();
    const auto experimenterFrames = experimenter->GetFrameTimings();
    std::vector<std::int64_t> onsets, experimenterOnsets;
    for (std::size_t i = 0; i < subjectFrames.size(); i += 2)
        onsets.push_back(subjectFrames[i].handedOverNs);
    for (std::size_t i = 0; i < experimenterFrames.size(); i += 2)
        experimenterOnsets.push_back(experimenterFrames[i].handedOverNs);
    std::vector<double> deviations, handOvers;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        deviations.push_back((onsets[i] - onsets[i - 1]) / 1e6 - 500.0);
    for (std::size_t i = 0; i < std::min(onsets.size(), experimenterOnsets.size()); ++i)
        handOvers.push_back((experimenterOnsets[i] - onsets[i]) / 1e6);
    const double worst =
        deviations.empty() ? 0.0 : *std::max_element(deviations.begin(), deviations.end());
    std::printf("words: %s\n",
                unique ? "one of its own per trial" : "RED GREEN BLUE YELLOW in turn");
    std::printf("trials %zu (display 200 ms, period 500 ms, two screens, simulated driver in real "
                "time)\n",
                onsets.size());
    std::vector<double> sorted = deviations;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted.empty() ? 0.0 : sorted[sorted.size() * 95 / 100];
    const auto over =
        std::count_if(deviations.begin(), deviations.end(), [](double d) { return d > 5.0; });
    std::printf("onset-to-onset deviation from 500 ms: median %.3f ms, 95th percentile %.3f ms, "
                "worst %.3f ms; %td of %zu intervals over 5 ms\n",
                Median(deviations), p95, worst, over, deviations.size());
    std::printf("subject to experimenter hand-over: median %.3f ms, worst %.3f ms\n",
                Median(handOvers),
                handOvers.empty() ? 0.0 : *std::max_element(handOvers.begin(), handOvers.end()));
    // Where the time of a trial goes, from the presentation thread's own events: from the end of
    // the inter-trial wait to the list moved (MarkRow), the subject's and the experimenter's
    // drawing, and the clearing after the display time.
    std::vector<double> markRow, subjectDraw, experimenterDraw, clearing;
    std::int64_t previousCleared = 0, trialAt = 0, subjectAt = 0, experimenterAt = 0;
    for (const TQvPresentationEvent& e : module->GetEvents().Snapshot()) {
        switch (e.kind) {
        case TQvPresentationEvent::Trial:
            trialAt = e.steadyNs;
            if (previousCleared)
                markRow.push_back((trialAt - previousCleared) / 1e6 - 300.0);
            break;
        case TQvPresentationEvent::SubjectDrawn:
            subjectAt = e.steadyNs;
            subjectDraw.push_back((subjectAt - trialAt) / 1e6);
            break;
        case TQvPresentationEvent::ExperimenterDrawn:
            experimenterAt = e.steadyNs;
            experimenterDraw.push_back((experimenterAt - subjectAt) / 1e6);
            break;
        case TQvPresentationEvent::Cleared:
            previousCleared = e.steadyNs;
            clearing.push_back((previousCleared - experimenterAt) / 1e6 - 200.0);
            break;
        default:
            break;
        }
    }
    std::printf("medians: inter-trial wait overrun + MarkRow %.3f ms, subject drawing %.3f ms, "
                "beep + experimenter drawing %.3f ms, display-time overrun + clearing %.3f ms\n",
                Median(markRow), Median(subjectDraw), Median(experimenterDraw), Median(clearing));
    const auto most = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf("worst:   inter-trial wait overrun + MarkRow %.3f ms, subject drawing %.3f ms, "
                "beep + experimenter drawing %.3f ms, display-time overrun + clearing %.3f ms\n",
                most(markRow), most(subjectDraw), most(experimenterDraw), most(clearing));
    module.reset();
    CloseRegistry();
    return 0;
}
