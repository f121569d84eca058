// The main view's run-time menus: the tree, the values kept between runs, and the commands.

#include "app/czafview.h"

#include "app/cmainframe.h"

#include "foundation/qvloggerwindow.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvregistry.h"
#include "foundation/qvtrace.h"
#include "monitoring/qvasiovisual.h"
#include "presentation/qvzafmodule.h"
#include "testmanager/qvstrooptestmanagement.h"
#include "windowing/qvautomenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {
// These titles are both the menus' visible names and what OnCommand compares an entry's menu
// against, so renaming one here renames it in both places; kValues is the registry section where
// the checks, the chosen choice and the rate are stored.
constexpr const char* kExperiment = "Experiment";
constexpr const char* kTools = "Tools";
constexpr const char* kSampleRate = "Sample Rate";
constexpr const char* kChoices = "Choices";
constexpr const char* kValues = "MenuValues";

// One tooltip and status-bar text, found by its menu title and item title.
struct THint {
    const char* menu;
    const char* item;
    const char* hint;
};
// A row whose menu and item FindAction does not find is skipped, so a renamed item simply loses
// its hint.
constexpr THint kHints[] = {
    {kExperiment, "Select Experiment",
     "Pick an experiment folder (one that holds Experiment.txt) and load it"},
    {kTools, "Show ZAF Test Manager Window", "Show the trial list with the current trial on top"},
    {kTools, "Show Recording Manipulation Window",
     "Show the grid of recordings: pick the one to record (hold 5), play (7) or show"},
    {kTools, "Show Info Window", "Show the window of messages for the experimenter"},
    {kTools, "Show Log Window", "Show the program's diagnostic log"},
    {kTools, "Show The Three Oscilloscopes",
     "Show the live microphone and the selected recording's oscilloscopes"},
    {kTools, "Show Latency Measurement Oscilloscope",
     "Measure the sound path's round trip with a cable from output 1 to input 1 (turn on "
     "Latency Measurement Mode first)"},
    {kTools, "Show ASIO Dialog", "Choose the sound driver, its sample rate and buffer size"},
    {kTools, "Show Settings Dialog",
     "Show the presentation and trigger settings (type a value or use the arrows)"},
    {kTools, "Write All Substitutions To Wav-file",
     "Save every recording as a WAV file in a new dated folder of the experiment"},
    {kTools, "Check Speech Onsets...",
     "Pick a session log (Run_....csv) and check every trial's speech onset by eye and ear; the "
     "decisions go to Run_..._checked.csv beside it"},
    {kTools, "Debug Mode",
     "Keep the log window shown and write more diagnostics (after a restart)"},
    {kTools, "Latency Measurement Mode",
     "Allow the latency measurement (Show Latency Measurement Oscilloscope)"},
    {kSampleRate, "44100", "Run the sound driver at 44100 Hz"},
    {kSampleRate, "48000", "Run the sound driver at 48000 Hz"},
    {kSampleRate, "96000", "Run the sound driver at 96000 Hz"},
    {kSampleRate, "192000", "Run the sound driver at 192000 Hz"},
    {kChoices, "Choice 1", "A stored choice the experiment may use"},
    {kChoices, "Choice 2", "A stored choice the experiment may use"},
    {kChoices, "Choice 3", "A stored choice the experiment may use"},
};
} // namespace

void CZAFView::UpdateLatencyItem() {
    // The scope does nothing while its mode is off: the item says so by being greyed.
    if (!m_pMenu)
        return;
    // When the item is missing, nothing changes; OnCommand calls this again after each toggle of
    // the mode.
    if (QAction* action = m_pMenu->FindAction(kTools, "Show Latency Measurement Oscilloscope"))
        action->setEnabled(m_pMenu->IsChecked(kTools, "Latency Measurement Mode"));
}

void CZAFView::BuildMenus() {
    // qobject_cast yields null when the top-level window is not a QMainWindow.
    m_pMenu = std::make_unique<CQvAutoMenu>(ColorF(0xFFFFE0u, 1.0f),
                                            qobject_cast<QMainWindow*>(window()));
    CQvAutoMenu& menu = *m_pMenu;
    // Every item's id comes back through OnCommand, which turns it into its menu and item title
    // again.
    menu.SetCommandHandler([this](int id) { OnCommand(id); });
    menu.AddMenu(kExperiment);
    // Items without a value get -1; only the Sample Rate items carry a number, their rate, which
    // CheckRadioByValue and GetItemValue use.
    menu.AddItem(kExperiment, "Select Experiment", -1);

    menu.AddMenu(kTools);
    for (const char* item : {"Show ZAF Test Manager Window", "Show Recording Manipulation Window",
                             "Show Info Window", "Show Log Window", "Show The Three Oscilloscopes",
                             "Show Latency Measurement Oscilloscope", "Show ASIO Dialog",
                             "Show Settings Dialog", "Write All Substitutions To Wav-file",
                             "Check Speech Onsets...", CQvAutoMenu::kSeparator, "Debug Mode"})
        menu.AddItem(kTools, item, -1);
    // m_DebugMode is read only here; OnCommand's toggle writes only the registry, which is why it
    // asks for a restart.
    m_DebugMode = ReadRegistryInt(kValues, "Tools_Debug_Mode", 0) != 0;
    menu.SetCheck(kTools, "Debug Mode", m_DebugMode);
    // Added after the separator and Debug Mode, so it sits last in Tools.
    menu.AddItem(kTools, "Latency Measurement Mode", -1);
    menu.SetCheck(kTools, "Latency Measurement Mode",
                  ReadRegistryInt(kValues, "Tools_Latency_Measurement_Mode", 0) != 0);

    menu.AddMenu(kSampleRate);
    for (int rate : {44100, 48000, 96000, 192000})
        menu.AddItem(kSampleRate, std::to_string(rate), rate);
    // m_SampleRate is read once here and nowhere in this file written again: a rate chosen later
    // reaches the registry and the driver, not this field, which LoadExperiment passes to each new
    // module.
    m_SampleRate = ReadRegistryInt(kValues, "Sample Rate", 44100);
    menu.CheckRadioByValue(kSampleRate, m_SampleRate);

    menu.AddMenu(kChoices);
    for (const char* item : {"Choice 1", "Choice 2", "Choice 3"})
        menu.AddItem(kChoices, item, -1);
    // The stored index, 0 (Choice 1) when nothing was stored.
    menu.CheckRadioByIndex(kChoices, ReadRegistryInt(kValues, "Choices", 0));

    // What each item does, as a tooltip and in the status bar; the designed texts stay.
    for (const auto& [menuTitle, item, hint] : kHints) {
        if (QAction* action = menu.FindAction(menuTitle, item)) {
            action->setStatusTip(hint);
            action->setToolTip(hint);
        }
    }
    // Qt menus hide their actions' tooltips unless asked; each popup on the bar shows them.
    for (QAction* action : menu.GetMenuBar()->actions())
        if (QMenu* popup = action->menu())
            popup->setToolTipsVisible(true);
    // The oscilloscope item is greyed to match the mode restored above.
    UpdateLatencyItem();

    // The frame's own Help menu stays, after the program's menus.
    if (auto* frame = dynamic_cast<CMainFrame*>(window())) {
        // Added after the program's menus, so Help is last on the bar; only when the top-level
        // window is the main frame.
        QMenu* help = menu.GetMenuBar()->addMenu("&Help");
        QAction* about = help->addAction("&About ZAF...", frame, [frame] { frame->ShowAbout(); });
        // The name lets tests find this action.
        about->setObjectName("AboutAction");
    }
}

void CZAFView::OnCommand(int id) {
    if (!m_pMenu)
        return;
    CQvAutoMenu& menu = *m_pMenu;
    // Accepted ids run from one past the first id to first plus count: with a first id of 1000 and
    // 20 commands, 1001 to 1020, giving indices 1 to 20 below.
    if (id <= menu.GetFirstId() || id > menu.GetFirstId() + menu.GetCommandCount())
        return;
    // A copy, so item refers to this local entry, not into the menu's list.
    const TMenuIdentifier entry =
        menu.GetIdentifiers()[static_cast<std::size_t>(id - menu.GetFirstId())];
    const std::string& item = entry.item;
    CQvZafModule* module = m_pModule.get();

    if (entry.menu == kExperiment && item == "Select Experiment") {
        SelectExperiment();
    } else if (entry.menu == kChoices) {
        // The radio mark moves first, then its index is stored, so the next start restores it.
        menu.CheckRadio(kChoices, item);
        WriteRegistryInt(kValues, "Choices", menu.GetCheckedIndex(kChoices));
    } else if (entry.menu == kSampleRate) {
        menu.CheckRadio(kSampleRate, item);
        // The number the item was added with, e.g. 96000 for "96000".
        const int rate = menu.GetItemValue(kSampleRate, item);
        WriteRegistryInt(kValues, "Sample Rate", rate);
        // The running driver changes now; an experiment loaded later starts at the rate the
        // program started with.
        // During a latency measurement the measurement holds the driver: it takes the new rate,
        // and the experiment's stream comes back at it when the measurement ends.
        if (m_pLatencyModule) {
            // The experiment's audio only records the wanted rate, to come back at it when the
            // measurement ends.
            m_pLatencyModule->SetSampleRate(rate);
            if (module)
                module->GetAudio().SetDesiredSampleRate(rate);
        } else if (module)
            module->GetAudio().CQvBasicAsio::SetSampleRate(rate);
    } else if (entry.menu != kTools) {
        // Ids from any menu but Tools go no further.
        return;
    } else if (item == "Show ZAF Test Manager Window") {
        // Items that need an experiment do nothing until one is loaded.
        if (module)
            module->GetTestManager().ShowTestManager();
    } else if (item == "Show Recording Manipulation Window") {
        if (module)
            module->GetTestManager().ShowRecordingManipulation(true);
    } else if (item == "Show Info Window") {
        if (m_InfoWindow)
            m_InfoWindow->SetShow(true);
    } else if (item == "Show Log Window") {
        if (m_LogWindow)
            m_LogWindow->SetShow(true);
    } else if (item == "Show ASIO Dialog") {
        // The panel goes to whichever host holds the driver now.
        OnShowAsioDialog();
    } else if (item == "Show Latency Measurement Oscilloscope") {
        OnShowLatencyOscilloscope();
    } else if (item == "Show Settings Dialog") {
        if (module)
            module->ShowSettings();
    } else if (item == "Show The Three Oscilloscopes") {
        if (module)
            module->GetAudio().ShowScopes();
    } else if (item == "Write All Substitutions To Wav-file") {
        // The recordings go into the loaded experiment's folder.
        if (module)
            module->GetTestManager().SaveRecordings(GetExperimentFolder());
    } else if (item == "Check Speech Onsets...") {
        OnCheckSpeechOnsets();
    } else if (item == "Debug Mode") {
        // ToggleCheck returns the new state, which is stored as 1 or 0.
        const bool on = menu.ToggleCheck(kTools, "Debug Mode");
        WriteRegistryInt(kValues, "Tools_Debug_Mode", on ? 1 : 0);
        QvMessageBox("Please Restart the Program!", "This Program: Recommendation", kMbIconWarning);
    } else if (item == "Latency Measurement Mode") {
        // Only allows the measurement; the measurement itself starts from its own item.
        const bool on = menu.ToggleCheck(kTools, "Latency Measurement Mode");
        WriteRegistryInt(kValues, "Tools_Latency_Measurement_Mode", on ? 1 : 0);
        // The oscilloscope item follows the new state at once.
        UpdateLatencyItem();
    }
}
