#pragma once

#include "foundation/qvtypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The log window (program diagnostics) and the info window (what the experimenter must see) behind
// the LW... and IW... functions. CreateQvLogger registers the new logger as the log target while
// none exists, otherwise as the info target; the program creates the log window first.
// Every operation may be called from any thread, but never from the sound driver's callback.
// A derived class calls Detach() first thing in its destructor, so no writer can reach it while
// it is being torn down.

enum class EQvTextColour { Default, Blue, Green, Red };

enum class EQvLogChannel { Log, Info };

class CQvLoggerWindow {
public:
    virtual ~CQvLoggerWindow();
    CQvLoggerWindow(const CQvLoggerWindow&) = delete;
    CQvLoggerWindow& operator=(const CQvLoggerWindow&) = delete;

    virtual void AppendText(EQvTextColour colour, const std::string& text) = 0;
    virtual void SetShow(bool show) = 0;

    // The channel this logger serves (decided when it registered).
    EQvLogChannel GetChannel() const { return m_Channel; }
    void SetChannel(EQvLogChannel channel) { m_Channel = channel; }

protected:
    CQvLoggerWindow() = default;
    // Stops routing text to this logger; waits for a write in progress to finish.
    void Detach();

private:
    EQvLogChannel m_Channel = EQvLogChannel::Log;
};

// Everything CreateQvLogger is given; a window implementation reads what it needs.
struct TQvLoggerParams {
    CPoint position;
    CSize size;
    std::string title;
    ColorF background;
    CWinApp* app = nullptr;
    CWnd* parent = nullptr;
    std::string folder; // first text: where the log file goes; empty for none
    std::string text2;
    bool flag1 = false;
    bool flag2 = false;
    std::string windowFlags;
    // The file's name starts with this, then the date and time: "ZafLog_" for the log window,
    // "ZafInfo_" for the info window.
    std::string filePrefix = "ZafLog_";
};

using QvLoggerFactory = std::function<std::unique_ptr<CQvLoggerWindow>(const TQvLoggerParams&)>;

// The GUI installs a factory that makes real windows; without one, loggers are file-and-memory
// sinks (tools, tests, offscreen runs).
void SetQvLoggerFactory(QvLoggerFactory factory);

std::unique_ptr<CQvLoggerWindow>
CreateQvLogger(CPoint position, CSize size, const std::string& title, ColorF background,
               CWinApp* app, CWnd* parent, const std::string& text1, const std::string& text2,
               bool flag1, bool flag2, const std::string& windowFlags);
