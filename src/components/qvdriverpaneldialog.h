#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the driver's control panel shows when it opens.
struct TQvDriverPanelState {
    std::vector<std::string> drivers; // every driver the host could load, in the host's order
    std::string driver;               // the one loaded now
    std::vector<int> rates;           // the rates offered
    int rate = 0;
    int bufferSize = 64;
    std::string inputFile; // the simulated driver's input
};

// What the user has chosen.
struct TQvDriverPanelChoice {
    std::string driver;
    int rate = 0;
    int bufferSize = 0;
    std::string inputFile;
};

// The driver's control panel as a window: the driver list, sample rate, buffer size and, for the
// simulated driver, its input file. For a driver whose rate and period belong to a sound server
// (JACK) those two are shown read-only with the server's own values. Apply hands the choice to
// its handler; a red or green line under the fields says what came of it. Closing the window (its
// Close button, Escape or the title bar) calls the close handler once. GUI thread only.
class CQvDriverPanelDialog : public QDialog {
public:
    // The server's own settings of a driver, as a line to show; "" when the driver has none.
    using TServerInfo = std::function<std::string(const std::string& driver)>;

    static constexpr int kBufferSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048};

    CQvDriverPanelDialog(const std::string& title, const TQvDriverPanelState& state,
                         TServerInfo serverInfo);
    ~CQvDriverPanelDialog() override;

    void SetApplyHandler(std::function<void(const TQvDriverPanelChoice&)> handler);
    void SetCloseHandler(std::function<void()> handler);

    TQvDriverPanelChoice Choice() const;
    // The line under the fields: red for what was refused, green for what was done.
    void ShowError(const std::string& text);
    void ShowNote(const std::string& text);
    std::string MessageText() const;
    bool MessageIsError() const { return m_MessageIsError; }
    // Puts the rate field back (a refused rate).
    void SetRate(int rate);
    // The driver has been unloaded under the panel: nothing can be applied any more.
    void SetDriverGone();

    void reject() override;

private:
    void OnDriverChosen();
    void OnBrowse();
    void ShowMessage(const std::string& text, bool error);
    void SelectData(QComboBox* box, int value);

    TServerInfo m_ServerInfo;
    std::function<void(const TQvDriverPanelChoice&)> m_Apply;
    std::function<void()> m_Close;
    bool m_Closed = false;
    bool m_MessageIsError = false;
    QComboBox* m_Drivers = nullptr;
    QComboBox* m_Rates = nullptr;
    QComboBox* m_BufferSizes = nullptr;
    QLineEdit* m_InputFile = nullptr;
    QPushButton* m_Browse = nullptr;
    QLabel* m_ServerLine = nullptr;
    QLabel* m_Message = nullptr;
    QPushButton* m_ApplyButton = nullptr;
};
