#pragma once

#include <QImage>

#include <chrono>
#include <memory>
#include <string>

class CZAFView;
class QTimer;

// Pictures of the program as a user sees it, for its documentation: both monitors with every
// window as the program starts, the main window with its Tools menu open; during a trial (a word in
// another colour than it names, when the experiment has one) the experimenter and subject screens
// and the main window's run status, then the test manager list and the recording grid as the run
// goes on; once the run has reached its completion screen the three recording oscilloscopes (the
// last capture), the settings panel and the driver panel. It watches the run on the GUI thread and
// grabs each window at its moment (it drives nothing of the run itself: with --pilot the automatic
// experimenter does that), writes the PNGs into its folder and then closes the program. Anything
// that does not happen in time is reported and the pictures count as failed.
class CQvScreenshots {
public:
    // The longest wait for one moment; the run itself may take longer as long as its trials go on.
    static constexpr auto kTimeout = std::chrono::minutes(2);

    CQvScreenshots(CZAFView& view, std::string folder);
    ~CQvScreenshots();
    CQvScreenshots(const CQvScreenshots&) = delete;
    CQvScreenshots& operator=(const CQvScreenshots&) = delete;

    // True once every picture has been written.
    bool Succeeded() const { return m_Stage == kDone; }

    // Writes image as folder/name (PNG), making the folder, and prints where; false with the
    // reason.
    static bool SaveImage(const QImage& image, const std::string& folder, const char* name,
                          std::string& error);

    // More than one colour: a window that has drawn something.
    static bool HasContent(const QImage& image);

private:
    enum EStage { kMainWindow, kTrialScreens, kRunPanels, kAfterRun, kToolPanels, kDone, kFailed };
    using Clock = std::chrono::steady_clock;

    void Tick();
    void Enter(EStage stage);
    bool ShootMainWindow();
    // Both monitors with every window where it stands, as the program starts.
    bool ShootDesktop();
    bool ShootTrialScreens();
    // The panels before `end` one by one, each shown from the Tools menu and grabbed after a
    // short settle; true when they are all done.
    bool ShootPanelsUpTo(int end);
    bool Save(const QImage& image, const char* name);
    void Trigger(const char* item);
    void Fail(const std::string& why);
    void Finish();

    CZAFView& m_View;
    std::string m_Folder;
    std::unique_ptr<QTimer> m_Timer;
    EStage m_Stage = kMainWindow;
    int m_Panel = 0;
    bool m_PanelShown = false;
    Clock::time_point m_StageStart;
    int m_LastOnset = -1;
    Clock::time_point m_Since;
};
