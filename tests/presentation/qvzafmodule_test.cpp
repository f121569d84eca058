#include "presentation/qvzafmodule.h"

#include "audio/drivers/qvdriverlist.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvqtcomponentfactory.h"
#include "components/qvspinbutton.h"
#include "components/qvsuperwindow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvregistry.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "presentation/recordingsurface.h"
#include "support/guiwait.h"
#include "support/tempfolder.h"
#include "windowing/cricheditctrl.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using Kind = TQvPresentationEvent::EKind;

std::string Demo(const std::string& name) {
    return std::string(std::getenv("ZAF_SOURCE_DIR")) + "/demos/" + name;
}

// Five rows: a plain word, a recording with a prelay, a break row, a stimulus nobody defined,
// and, last, an R recording whose prelay equals the display time.
void WriteFixture(const TempFolder& folder) {
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList>\n"
                     "  <Stimulus Name=\"W\"><Color>10 20 30</Color></Stimulus>\n"
                     "</StimulusList>\n");
    folder.WriteFile("Experiment.txt", "-\tW\tONE\t-\r\n"
                                       "a\tW\tTWO\tP30\r\n"
                                       "-\tW\tTHREE\tB\r\n"
                                       "-\tMissing\tFOUR\t-\r\n"
                                       "b\tW\tFIVE\tP60R\r\n");
}

class ZafModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::once_flag once;
        std::call_once(once, [] { InstallQtComponents(); });
        CQvDriverList::EnablePortAudio(false);
        TQvSimulatedDriverConfig config;
        config.mode = TQvSimulatedDriverConfig::Stepped;
        config.captureSeconds = 1;
        CQvDriverList::SetSimulatedDriverConfig(config);
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
        // A short rhythm, so a whole run takes a second or two.
        Set("DisplayTime", 60);
        Set("DisplayPeriod", 120);
        Set("UseCountDown", 0);
        Set("Guide Tones", 1);
        Set("SingleStep", 0);
        Set("Distraction", 0);
        Set("TextStimulusSize", 200);
        ClearLogLines();
    }
    void TearDown() override {
        m_Module.reset();
        CQvDriverList::ResetSimulatedDriverConfig();
        WriteRegistryString("Audio", "DriverName", "JACK");
    }
    static void Set(const char* key, int value) { WriteRegistryInt("Settings", key, value); }

    CQvZafModule& Make(const std::string& folder, bool twoScreens) {
        m_ExperimenterText = std::make_unique<CRichEditCtrl>();
        m_Experimenter =
            std::make_unique<RecordingSurface>(CSize{500, 400}, CSize{400, 300}, m_Hold);
        if (twoScreens) {
            m_SubjectText = std::make_unique<CRichEditCtrl>();
            m_Subject =
                std::make_unique<RecordingSurface>(CSize{1920, 1080}, CSize{400, 300}, m_Hold);
        }
        m_Module =
            std::make_unique<CQvZafModule>(&m_Parent, m_ExperimenterText.get(), m_SubjectText.get(),
                                           m_Experimenter.get(), m_Subject.get(), 44100, folder);
        EXPECT_TRUE(
            WaitFor([&] { return m_Module->GetState() == CQvZafModule::kWaitingForStart; }));
        return *m_Module;
    }

    // Starts the run and answers every break until the completion screen.
    void RunToTheEnd() {
        m_Module->m_bGoRequest = true;
        ASSERT_TRUE(WaitFor([&] {
            if (m_Module->GetState() == CQvZafModule::kBreak)
                m_Module->m_bGoRequest = true;
            return m_Module->GetState() == CQvZafModule::kFinished;
        }));
    }

    // The events of the run, only of the given kinds.
    std::vector<TQvPresentationEvent> Events(std::initializer_list<Kind> kinds) const {
        std::vector<TQvPresentationEvent> out;
        for (const TQvPresentationEvent& e : m_Module->GetEvents().Snapshot())
            for (Kind k : kinds)
                if (e.kind == k)
                    out.push_back(e);
        return out;
    }

    CWnd m_Parent;
    // Screens that hold frames drawn ahead, as the program's windows do.
    bool m_Hold = false;
    std::unique_ptr<RecordingSurface> m_Experimenter;
    std::unique_ptr<RecordingSurface> m_Subject;
    std::unique_ptr<CRichEditCtrl> m_ExperimenterText;
    std::unique_ptr<CRichEditCtrl> m_SubjectText;
    std::unique_ptr<CQvZafModule> m_Module;
};

// A compact trace of a run: one letter per event, trials as their number.
std::string Trace(const std::vector<TQvPresentationEvent>& events) {
    std::string out;
    for (const TQvPresentationEvent& e : events) {
        switch (e.kind) {
        case Kind::Trial:
            out += " " + std::to_string(e.trial) + "(" + std::to_string(e.value) + ")";
            break;
        case Kind::SubjectDrawn:
            out += "s";
            break;
        case Kind::Beep:
            out += "b";
            break;
        case Kind::ExperimenterDrawn:
            out += "e";
            break;
        case Kind::WindowOpened:
            out += "[";
            break;
        case Kind::WindowClosed:
            out += "]";
            break;
        case Kind::Tone:
            out += "t" + std::to_string(static_cast<int>(e.frequency));
            break;
        case Kind::Cleared:
            out += "c";
            break;
        case Kind::Text:
            out += e.value == 1 ? " BREAK" : e.value == 2 ? " END" : " INTRO";
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

// What a person would see and hear, in order: the subject screen, the onset beep, the
// experimenter's screen, the exchange window around the prelay, the guide tone that announces a
// recording row, white screens; the break after the break row; the last row treated like every
// other (its window opens one ms before the clear, and it is announced).
TEST_F(ZafModuleTest, AWholeRunOnTwoScreensInOrder) {
    TempFolder folder;
    WriteFixture(folder);
    CQvZafModule& module = Make(folder.Path(), true);
    RunToTheEnd();
    EXPECT_EQ(Trace(Events({Kind::Trial, Kind::SubjectDrawn, Kind::Beep, Kind::ExperimenterDrawn,
                            Kind::WindowOpened, Kind::WindowClosed, Kind::Tone, Kind::Cleared,
                            Kind::Text})),
              " INTRO"
              " 0(-1)sbe]t440c"
              " 1(1)sbe[]c"
              " 2(1)sbe]cb BREAK"
              " 3(1)sbe]t220c"
              " 4(2)sbe[]c"
              " END");
    // The last row's prelay equals the display time: the window opens at 59 of 60 ms.
    const auto windows = Events({Kind::ExperimenterDrawn, Kind::WindowOpened, Kind::WindowClosed});
    const auto& last = windows[windows.size() - 3];
    ASSERT_EQ(last.kind, Kind::ExperimenterDrawn);
    EXPECT_GE((windows[windows.size() - 2].steadyNs - last.steadyNs) / 1000000, 58);
    EXPECT_EQ(module.GetCurrentRecordingIndex(), 2);

    // What the subject saw of trial 0 and of the undefined stimulus.
    const std::vector<TFrame> subject = m_Subject->Frames();
    ASSERT_GE(subject.size(), 10u);
    EXPECT_EQ(subject[0].text, "ONE");
    EXPECT_EQ(subject[0].textSize, 200.0f);
    EXPECT_EQ(subject[0].font, "Calibri");
    EXPECT_EQ(subject[0].colour, 0x0A141Eu);
    EXPECT_TRUE(subject[1].cleared && subject[1].text.empty());
    EXPECT_TRUE(subject[6].cleared && subject[6].text.empty()) << "row 3 has no definition";
    const std::vector<TFrame> experimenter = m_Experimenter->Frames();
    EXPECT_EQ(experimenter[0].textSize, 80.0f); // 200 x 0.4
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Stimulis Counter = 4\n"));
    EXPECT_FALSE(LogContains(EQvLogChannel::Info, "PrelayTime"));
}

// Screens that hold frames show the same frames in the same order; every stimulus after the
// first and every clear was drawn ahead and only handed over at its step.
TEST_F(ZafModuleTest, DrawingAheadShowsTheSameFrames) {
    TempFolder folder;
    WriteFixture(folder);
    const auto run = [&](bool hold) {
        m_Hold = hold;
        Make(folder.Path(), true);
        RunToTheEnd();
        const std::string trace =
            Trace(Events({Kind::Trial, Kind::SubjectDrawn, Kind::Beep, Kind::ExperimenterDrawn,
                          Kind::WindowOpened, Kind::WindowClosed, Kind::Tone, Kind::Cleared}));
        std::string frames;
        for (const RecordingSurface* screen : {m_Subject.get(), m_Experimenter.get()})
            for (const TFrame& f : screen->Frames())
                frames += (f.cleared ? "c" : "") + f.text + "/" +
                          std::to_string(static_cast<int>(f.textSize)) + " ";
        m_Module.reset();
        return trace + " | " + frames;
    };
    const std::string atTheStep = run(false);
    EXPECT_EQ(m_Subject->HeldFramesShown(), 0);
    EXPECT_EQ(run(true), atTheStep);
    // Five rows: four stimuli after the first and five clears on each screen.
    EXPECT_EQ(m_Subject->HeldFramesShown(), 9);
    EXPECT_EQ(m_Experimenter->HeldFramesShown(), 9);
}

// A size changed on the settings panel while the next stimulus is held back is not lost: the
// stimulus is drawn again at its step.
TEST_F(ZafModuleTest, AHeldStimulusFollowsAChangedSize) {
    m_Hold = true;
    Set("SingleStep", 1);
    TempFolder folder;
    WriteFixture(folder);
    CQvZafModule& module = Make(folder.Path(), true);
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.IsWaitingForStep(); }));
    module.GetSettings().textStimulusSize = 120;
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return Events({Kind::Cleared}).size() == 2; }));
    const std::vector<TFrame> subject = m_Subject->Frames();
    ASSERT_GE(subject.size(), 3u);
    EXPECT_EQ(subject[2].text, "TWO");
    EXPECT_EQ(subject[2].textSize, 120.0f);
    EXPECT_EQ(m_Experimenter->Frames()[2].textSize, 48.0f); // 120 x 0.4
    EXPECT_EQ(m_Subject->HeldFramesShown(), 2) << "the two clears only";
}

// With one monitor only the experimenter's screen and text window are touched; the countdown
// shows 5 to 0 before the first stimulus.
TEST_F(ZafModuleTest, OneMonitorAndTheCountdown) {
    Set("UseCountDown", 1);
    Set("CountDownSize", 600);
    TempFolder folder;
    WriteFixture(folder);
    Make(folder.Path(), false);
    RunToTheEnd();
    std::string digits;
    for (const auto& e : Events({Kind::CountdownDigit}))
        digits += std::to_string(e.value);
    EXPECT_EQ(digits, "543210");
    EXPECT_TRUE(Events({Kind::SubjectDrawn}).empty());
    const std::vector<TFrame> frames = m_Experimenter->Frames();
    EXPECT_EQ(frames[0].text, "5");
    EXPECT_EQ(frames[0].textSize, 240.0f); // 600 x 0.4
    EXPECT_EQ(frames[0].colour, 0x000001u);
    EXPECT_EQ(frames[6].text, "ONE");
}

// Single steps wait for a go after each trial; a stop ends the run after the trial it came in,
// and is looked at only there.
TEST_F(ZafModuleTest, SingleStepsAndAStop) {
    Set("SingleStep", 1);
    TempFolder folder;
    WriteFixture(folder);
    std::filesystem::create_directories(folder.File("TestResults/DefaultResult"));
    CQvZafModule& module = Make(folder.Path(), true);
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return Events({Kind::Cleared}).size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Events({Kind::Trial}).size(), 1u) << "the second trial waits for a go";
    module.m_bStopRequest = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(module.GetState(), CQvZafModule::kTrial) << "a waiting trial does not look at stop";
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kFinished; }));
    EXPECT_EQ(Events({Kind::Trial}).size(), 2u);
    // The stopped run's session log: not completed, with the line of each trial that ran.
    module.GetSessionLog().Flush();
    std::ifstream ini(module.GetSessionLog().GetIniPath());
    const std::string facts((std::istreambuf_iterator<char>(ini)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(facts.find("completed=0\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("trials=2\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("SingleStep=1\n"), std::string::npos) << facts;
    std::ifstream csv(module.GetSessionLog().GetCsvPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("1,W,ONE,-,-1,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("2,W,TWO,a,", 0), 0u) << lines[2];
    // From the end, a stop starts the run again at the introduction.
    module.m_bStopRequest = true;
    ASSERT_TRUE(WaitFor([&] { return module.GetState() == CQvZafModule::kWaitingForStart; }));
    EXPECT_EQ(module.GetCurrentTrial(), -1);
}

// Negative waits return at once and both prelay errors are written; the run keeps going.
TEST_F(ZafModuleTest, PrelaysOutsideTheDisplayTimeAreReportedAndDoNotBlock) {
    TempFolder folder;
    folder.WriteFile("StimulusDefinitions.xml",
                     "<StimulusList><Stimulus Name=\"W\"><Color>0 0 0</Color></Stimulus>"
                     "</StimulusList>\n");
    folder.WriteFile("Experiment.txt", "a\tW\tONE\tP500\r\nb\tW\tTWO\tP-20\r\n");
    Make(folder.Path(), true);
    RunToTheEnd();
    EXPECT_TRUE(LogContains(EQvLogChannel::Info,
                            "Error: PrelayTime 500 ms must not be greater than DisplayTime 60!\n",
                            EQvTextColour::Red));
    EXPECT_TRUE(LogContains(EQvLogChannel::Info, "Error: PrelayTime -20 ms must not be negative!\n",
                            EQvTextColour::Red));
    EXPECT_EQ(Events({Kind::WindowOpened}).size(), 2u);
}

// The Stroop demo from the introduction to the completion text: every trial, both breaks, the
// exchange windows of its four P rows with a recording, and ten guide tones, three of them for R
// rows.
TEST_F(ZafModuleTest, TheStroopDemoRunsWhole) {
    CQvZafModule& module = Make(Demo("Stroop"), true);
    EXPECT_FALSE(module.GetIntroductionText().empty());
    RunToTheEnd();
    EXPECT_EQ(Events({Kind::Trial}).size(), 16u);
    EXPECT_EQ(Events({Kind::WindowOpened}).size(), 4u);
    int low = 0;
    for (const auto& tone : Events({Kind::Tone}))
        low += tone.frequency == 220.0 && tone.value == 200;
    EXPECT_EQ(Events({Kind::Tone}).size(), 10u);
    EXPECT_EQ(low, 3);
    int breaks = 0;
    for (const auto& text : Events({Kind::Text}))
        breaks += text.value == 1;
    EXPECT_EQ(breaks, 2);
}

// The picture demo: pictures are fitted to each screen, the experimenter's at its own size.
TEST_F(ZafModuleTest, ThePictureDemoFitsItsPictures) {
    Set("PictureStimulusSize1", 100);
    Set("PictureStimulusSize2", 50);
    CQvZafModule& module = Make(Demo("PictureNaming"), true);
    module.m_bGoRequest = true;
    ASSERT_TRUE(WaitFor([&] { return Events({Kind::Cleared}).size() >= 1; }));
    const TFrame subject = m_Subject->Frames()[0];
    ASSERT_TRUE(subject.bitmap);
    // 400 x 300 on 1920 x 1080: the height decides (1080 / 300 = 3.6), then 50 %.
    EXPECT_FLOAT_EQ(subject.scale, 1.8f);
    EXPECT_FLOAT_EQ(subject.topLeft.x, 960 - 360);
    EXPECT_FLOAT_EQ(subject.topLeft.y, 540 - 270);
    const TFrame experimenter = m_Experimenter->Frames()[0];
    EXPECT_FLOAT_EQ(experimenter.scale, 1.25f); // 500 x 400: the width decides (500 / 400)
}

// The panel shows the settings and a change made in it goes through the module.
TEST_F(ZafModuleTest, TheSettingsPanelChangesTheModule) {
    TempFolder folder;
    WriteFixture(folder);
    CQvZafModule& module = Make(folder.Path(), true);
    CQvSuperWindow* panel = module.GetSettingsPanel();
    ASSERT_NE(panel, nullptr);
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 25})
        EXPECT_NE(panel->GetControlPointer(id), nullptr) << id;
    auto* time = static_cast<CQvSpinButton*>(panel->GetControlPointer(1));
    EXPECT_EQ(time->GetSpinValue(), 60);
    auto* lowPass = static_cast<CQvSpinButton*>(panel->GetControlPointer(11));
    EXPECT_EQ(lowPass->GetDisplayText().substr(0, 4), "0.00");

    auto* period = static_cast<CQvSpinButton*>(panel->GetControlPointer(0));
    period->SetSpinValue(25);
    module.WindowProc(kMsgSpinChanged, 0, reinterpret_cast<LPARAM>(period));
    EXPECT_EQ(period->GetSpinValue(), 60);
    EXPECT_EQ(module.GetSettings().displayPeriod, 60);
    EXPECT_EQ(ReadRegistryInt("Settings", "DisplayPeriod", -1), 60);
    module.ShowSettings();
    EXPECT_FALSE(panel->IsHidden());
}
