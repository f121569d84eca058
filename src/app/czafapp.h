#pragma once

#include "windowing/cwinapp.h"

#include <memory>

class CMainFrame;
class CZAFDoc;
class CZAFView;

// The application: sets the program's settings identity, builds the document, the frame and the
// view, and shows the frame. Everything else is built by the view.
class CZAFApp : public CWinApp {
public:
    CZAFApp(int& argc, char** argv);
    ~CZAFApp() override;

    bool InitInstance();
    // For a window of its own without the main window (zaf --check): the settings and the
    // message boxes only.
    bool InitWithoutFrame();
    int ExitInstance();

    // The document, frame and view as one unit (tests build it under their own application).
    struct TDocumentTemplate {
        std::unique_ptr<CZAFDoc> document;
        std::unique_ptr<CMainFrame> frame;
        CZAFView* view = nullptr; // owned by the frame
    };
    static TDocumentTemplate CreateDocumentTemplate();

    CMainFrame* GetMainFrame() const;
    // Closes the frame the user's way after the given time (0: never).
    void SetQuitAfter(int milliseconds) { m_QuitAfterMs = milliseconds; }
    // A rehearsal: the stored settings are read but never changed, and the sound comes from the
    // simulated driver whatever driver is stored.
    void SetRehearsal(bool on) { m_Rehearsal = on; }

private:
    TDocumentTemplate m_Template;
    int m_QuitAfterMs = 0;
    bool m_Rehearsal = false;
};
