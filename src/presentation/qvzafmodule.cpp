#include "presentation/qvzafmodule.h"

#include "components/qvspinbutton.h"
#include "components/qvsuperwindow.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvsessionlog.h"
#include "testmanager/qvstrooptestmanagement.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

constexpr ColorF kPanelBackground(255.0f / 255, 255.0f / 255, 224.0f / 255, 1.0f);
constexpr ColorF kBlack(0.0f, 0.0f, 0.0f, 1.0f);
// The longest part of a text file that is read.
constexpr std::size_t kRtfLimit = 10000;

struct TSpinRow {
    int id;
    const char* label;
    const char* unit;
    double minimum;
    double maximum;
    double step;
    int decimals;
};

// The panel's buttons, top to bottom.
constexpr TSpinRow kSpinRows[] = {
    {1, "Display Time", "ms", 0, 10000, 25, 0},
    {0, "Display Period", "ms", 0, 10000, 25, 0},
    {4, "Single Step", "", 0, 1, 1, 0},
    {3, "Guide Tones", "", 0, 1, 1, 0},
    {9, "Use Countdown", "", 0, 1, 1, 0},
    {10, "Countdown Size", ".", 0, 1000, 20, 0},
    {2, "?Prelay Time", "ms", 0, 10000, 25, 0},
    {13, "Sound Trig Threshold 1", "", 1, 100, 1, 0},
    {14, "?Sound Trig Threshold 2", "", 1, 100, 1, 0},
    {15, "?Sound Trig Threshold 3", "", 1, 100, 1, 0},
    {16, "?Sound Trig Threshold 4", "", 1, 100, 1, 0},
    {11, "Lowpass Weight", "", 0, 10, 1, 2},
    {12, "Mic. Ampl.", "dB", 0, 100, 1, 0},
    {5, "Text Stimulus Size", ".", 0, 1000, 20, 0},
    {6, "Picture Stimulus Size 1", "%", 0, 300, 5, 0},
    {7, "Picture Stimulus Size 2", "%", 0, 300, 5, 0},
    {8, "Orig Rec Window Size", "", 1, 3, 1, 0},
    {25, "Experimenter Channel", "", 0, 1, 1, 0},
};

} // namespace

CQvZafModule::CQvZafModule(CWnd* parent, CRichEditCtrl* experimenterText,
                           CRichEditCtrl* subjectText, CQvDirect2D* experimenterScreen,
                           CQvDirect2D* subjectScreen, int audioArgument, const std::string& folder)
    : m_pParent(parent), m_pExperimenterScreen(experimenterScreen), m_pSubjectScreen(subjectScreen),
      m_pExperimenterText(experimenterText), m_pSubjectText(subjectText), m_Folder(folder) {
    // The audio object, with every setting it reads linked here before its stream can start
    // (the stream starts after the first rebuild of its windows, on this thread, later).
    m_pAudio = std::make_unique<CQvAsioVisual>(parent, audioArgument);
    m_Settings.exchange.recordingIndex = -1;
    m_Settings.Read();
    m_Settings.exchange.LinkTo(*m_pAudio);
    m_pAudio->m_pWindowSizeSetting = &m_Settings.origRecWindowSize;

    CreateSettingsPanel();

    m_pTrialList =
        std::make_unique<CQvZafTestDefinition>(folder, experimenterScreen, subjectScreen);
    m_pTestManager = std::make_unique<CQvStroopTestManagement>(*m_pTrialList, parent, folder);
    m_pSessionLog = std::make_unique<CQvSessionLog>(*m_pAudio, *m_pTrialList);
    m_pSessionLog->SetResultFolder(
        (std::filesystem::path(folder) / "TestResults" / "DefaultResult").string() + "/");

    m_IntroductionText = ReadRtfText("IntroductionText.rtf");
    m_CompletionText = ReadRtfText("CompletionText.rtf");
    m_BreakText = ReadRtfText("BreakText.rtf");

    m_State = kIntroduction;
    m_CurrentTrial = -1;
    m_ThreadManager.StartThread(&CQvZafModule::AnimationThread, this, kThreadName, 0);
}

CQvZafModule::~CQvZafModule() {
    // A wait of up to a second (a break, the finished state) must not hold the close up.
    m_Stopping.store(true, std::memory_order_release);
    m_ThreadManager.AddWakeEvent(&m_Sleep.GetWakeEvent());
    m_ThreadManager.StopMyThreads();
    // The session log reads the audio object's events and the trial list: it goes (ending a
    // run still going as not completed) before either.
    m_pSessionLog.reset();
    // The test manager first: it refers to the trial list, and its recordings live in the audio
    // object's store.
    m_pTestManager.reset();
    m_pTrialList.reset();
    m_pAudio.reset();
    m_pPanel.reset();
}

void CQvZafModule::CreateSettingsPanel() {
    m_pPanel = CreateQvSuperWindowEx({100, 100}, {208, 440}, kPanelBackground, "Settings",
                                     "Settings", nullptr, m_pParent, this, ";Popup;ForceSize;");
    if (!m_pPanel)
        return;
    const auto valueOf = [this](int id) -> double {
        const CQvPresentationSettings& s = m_Settings;
        switch (id) {
        case 0:
            return s.displayPeriod;
        case 1:
            return s.displayTime;
        case 2:
            return s.prelayTime;
        case 3:
            return s.guideTones ? 1 : 0;
        case 4:
            return s.singleStep ? 1 : 0;
        case 5:
            return s.textStimulusSize;
        case 6:
            return s.pictureStimulusSize1;
        case 7:
            return s.pictureStimulusSize2;
        case 8:
            return s.origRecWindowSize;
        case 9:
            return s.useCountDown ? 1 : 0;
        case 10:
            return s.countDownSize;
        case 11:
            return s.lowPass;
        case 12:
            return s.inputAmplificationDb;
        case 13:
        case 14:
        case 15:
        case 16:
            return s.exchange.thresholds[id - 13];
        case 25:
            return s.exchange.experimenterChannel ? 1 : 0;
        default:
            return 0;
        }
    };
    // One label width for all, wide enough for the longest label in the buttons' font (three
    // quarters of their height), so the values stand in one column.
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    int labelWidth = 120;
    for (const TSpinRow& row : kSpinRows)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.label) + 6);
    int k = 0;
    for (const TSpinRow& row : kSpinRows) {
        CQvSpinButton* button = m_pPanel->AddSpinButton(
            row.id, row.label, row.minimum, row.maximum, row.step, valueOf(row.id), row.decimals,
            row.unit, kBlack, kPanelBackground, {5, 5 + 22 * k}, {labelWidth, 16}, {75, 16});
        // The low-pass index steps 0 to 10 while the button shows the weight it selects.
        if (button && row.id == 11)
            button->SetSpinTextValue(CQvPresentationSettings::LowPassWeight(m_Settings.lowPass));
        ++k;
    }
}

void CQvZafModule::ShowSettings() {
    if (m_pPanel)
        m_pPanel->SetShow(true);
}

LRESULT CQvZafModule::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgSpinChanged) {
        if (auto* button = reinterpret_cast<CQvSpinButton*>(lParam))
            m_Settings.ApplyPanelChange(static_cast<int>(wParam), *button);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

std::string CQvZafModule::ReadRtfText(const std::string& name) const {
    namespace fs = std::filesystem;
    fs::path path = fs::path(m_Folder) / name;
    std::error_code error;
    if (!fs::exists(path, error)) {
        // Files copied from another system may differ in letter case.
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        for (const auto& entry : fs::directory_iterator(m_Folder, error))
            if (lower(entry.path().filename().string()) == lower(name))
                path = entry.path();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(kRtfLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(kRtfLimit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}
