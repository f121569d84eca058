// The sound server dies in the middle of a run with the wave log on: the assembled program on a
// real JACK server (the dummy backend, started and killed by the test), offscreen on two
// screens, with the Stroop demo.
#include "app/cmainframe.h"
#include "app/czafapp.h"
#include "app/czafdoc.h"
#include "app/czafview.h"
#include "audio/jackdummyserver.h"
#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/wavetestfiles.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/qvzafmodule.h"
#include "support/tempfolder.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kJackDriver = "JACK Audio Connection Kit: system";

bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string IniValue(const std::string& ini, const std::string& key) {
    std::stringstream in(ini);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "<none>";
}

// The assembled program on the Stroop demo and the JACK server, offscreen, waiting at the
// introduction; the display period in ms.
struct TProgram {
    TempFolder folder;
    CZAFApp::TDocumentTemplate t;
    ~TProgram() {
        if (t.frame)
            t.frame->close();
        t = {};
        CZAFView::SetExperimentOverride("");
    }
    bool Start(int displayPeriod) {
        InstallQtComponents();
        WriteRegistryString("Audio", "DriverName", "JACK");
        WriteRegistryInt("Settings", "UseCountDown", 0);
        WriteRegistryInt("Settings", "DisplayTime", 100);
        WriteRegistryInt("Settings", "DisplayPeriod", displayPeriod);
        WriteRegistryInt("MenuValues", "Sample Rate", 44100);
        const std::string experiment = folder.File("Stroop");
        fs::copy(std::string(std::getenv("ZAF_SOURCE_DIR")) + "/demos/Stroop", experiment,
                 fs::copy_options::recursive);
        CZAFView::SetExperimentOverride(experiment + "/");
        t = CZAFApp::CreateDocumentTemplate();
        t.frame->show();
        return WaitFor([&] {
            CQvZafModule* module = t.view->GetModule();
            return module && module->GetAudio().GetRebuildCount() >= 1 &&
                   module->GetState() == CQvZafModule::kWaitingForStart;
        });
    }
};

} // namespace

// A red line, the wave log finished with every frame the stream delivered, the session log
// closed as not completed, the program still usable, and once the server is back the next load
// of the driver runs on it again.
TEST(ServerLoss, TheRunsFilesAreFinishedAndTheNextLoadRunsOnTheServerAgain) {
    CJackDummyServer& server = SharedJackServer();
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    TProgram program;
    ASSERT_TRUE(program.Start(600));
    CZAFApp::TDocumentTemplate& t = program.t;
    CZAFView& view = *t.view;
    CQvZafModule& module = *view.GetModule();
    CQvAsioVisual& audio = module.GetAudio();
    ASSERT_EQ(audio.GetDriverName(), kJackDriver);

    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return !view.GetWaveLogFile().empty(); }));
    const std::string wave = view.GetWaveLogFile();
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetCurrentTrial() >= 1; }));
    const std::string ini = module.GetSessionLog().GetIniPath();
    const long long before = audio.GetSampleClock();
    ASSERT_TRUE(WaitFor([&] { return audio.GetSampleClock() > before + 4410; }));

    server.Stop();
    ASSERT_TRUE(WaitFor([&] {
        return LogContains(EQvLogChannel::Info, "the JACK server has gone away",
                           EQvTextColour::Red) &&
               LogContains(EQvLogChannel::Info, "The wave log '" + wave + "' is closed",
                           EQvTextColour::Red) &&
               LogContains(EQvLogChannel::Info, "The run is stopped", EQvTextColour::Red);
    }));
    EXPECT_TRUE(view.GetWaveLogFile().empty());
    const long long lastSample = audio.GetSampleClock();

    // The session log: closed as not completed, naming the wave log and its first frame.
    ASSERT_TRUE(WaitFor([&] { return IniValue(Read(ini), "ended") != ""; }));
    const std::string facts = Read(ini);
    EXPECT_EQ(IniValue(facts, "completed"), "0") << facts;
    EXPECT_EQ(IniValue(facts, "lost_frames"), "0") << facts;
    const std::string first = IniValue(facts, fs::path(wave).filename().string());
    ASSERT_NE(first, "<none>") << facts;

    // The wave log: every frame the stream delivered, from its first to the last.
    CQvWaveFileIOBaseExt reader;
    ASSERT_TRUE(reader.OpenForReading(wave)) << reader.GetLastErrorText();
    EXPECT_EQ(reader.GetFrameCount(), lastSample - std::stoll(first));
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(wave)), 46 + reader.GetDataSize());
    EXPECT_EQ(wavetest::Soxi("-s", wave), std::to_string(reader.GetFrameCount()));

    // Still usable: the run ends, the window answers, the menus work.
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kFinished; }));
    EXPECT_TRUE(t.frame->isVisible());

    // The server is back: the next load (a rate chosen in the menu) runs on it.
    ASSERT_TRUE(server.Start(error)) << error;
    const int rebuilds = audio.GetRebuildCount();
    view.GetMenu()->FindAction("Sample Rate", "44100")->trigger();
    ASSERT_TRUE(WaitFor([&] { return audio.GetRebuildCount() > rebuilds; }));
    EXPECT_EQ(audio.GetDriverName(), kJackDriver);
    EXPECT_FALSE(audio.IsStreamLost());
    const long long resumed = audio.GetSampleClock();
    EXPECT_TRUE(WaitFor([&] { return audio.GetSampleClock() > resumed + 4410; }))
        << "the stream runs again";
    // And the wave log works again.
    QTest::keyClick(t.frame->windowHandle(), Qt::Key_0);
    ASSERT_TRUE(WaitFor([&] { return !view.GetWaveLogFile().empty(); }));
    EXPECT_NE(view.GetWaveLogFile(), wave);
}

// The server dies during a break: the run ends there, whatever go comes next; no row is
// presented without a log.
TEST(ServerLoss, DuringABreakTheRunEndsAndNoRowIsPresentedUnlogged) {
    CJackDummyServer& server = SharedJackServer();
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    TProgram program;
    ASSERT_TRUE(program.Start(300));
    CZAFView& view = *program.t.view;
    CQvZafModule& module = *view.GetModule();
    ASSERT_EQ(module.GetAudio().GetDriverName(), kJackDriver);
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kBreak; }));
    const int breakTrial = module.GetCurrentTrial();
    const std::string csv = module.GetSessionLog().GetCsvPath();

    server.Stop();
    ASSERT_TRUE(WaitFor([&] {
        return LogContains(EQvLogChannel::Info, "The run is stopped", EQvTextColour::Red);
    }));
    // The experimenter, not knowing, leaves the break.
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kFinished; }));
    EXPECT_EQ(module.GetCurrentTrial(), breakTrial) << "no row after the break was presented";
    module.GetSessionLog().Flush();
    std::ifstream in(csv);
    int lines = -1; // the header
    for (std::string line; std::getline(in, line);)
        ++lines;
    EXPECT_EQ(lines, breakTrial + 1) << "every presented row has its line";
    ASSERT_TRUE(server.Start(error)) << error;
}
