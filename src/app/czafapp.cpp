#include "app/czafapp.h"

#include "app/cmainframe.h"
#include "app/czafdoc.h"
#include "app/czafview.h"
#include "app/qvguimessagebox.h"
#include "audio/drivers/qvsimulateddriver.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

CZAFApp::CZAFApp(int& argc, char** argv) : CWinApp(argc, argv) {
    setApplicationName("ZAF");
    setOrganizationName("Tessik Software");
    setApplicationDisplayName("ZAF");
    setDesktopFileName("zaf");
}

CZAFApp::~CZAFApp() = default;

CZAFApp::TDocumentTemplate CZAFApp::CreateDocumentTemplate() {
    TDocumentTemplate t;
    t.document = std::make_unique<CZAFDoc>();
    t.frame = std::make_unique<CMainFrame>();
    if (!t.frame->OnCreate()) {
        t.frame.reset();
        return t;
    }
    t.view = new CZAFView(t.document.get()); // the frame takes ownership
    t.frame->SetView(t.view);
    t.view->OnInitialUpdate();
    t.frame->setWindowTitle(QString::fromStdString(t.document->GetTitle()) + " - ZAF");
    return t;
}

bool CZAFApp::InitInstance() {
    // Common controls, OLE, the control container and taskbar tabs have no counterpart here:
    // the toolkit provides its widgets itself and ZAF embeds no foreign controls.
    // The settings root: "Tessik Software" + the application name.
    if (!InitRegistry("Tessik Software\\" + applicationName().toStdString()))
        return false;
    if (m_Rehearsal) {
        if (!UseRegistryScratchCopy())
            return false;
        WriteRegistryString("Audio", "DriverName", CQvSimulatedDriver::kName);
        WriteRegistryString("Audio", "SimulatedInputFile", "");
        WriteRegistryString("Audio", "SimulatedCaptureFile", "");
    }
    CQvGuiMessageBox::Install();
    // Log, info, drawing, panel and scope windows are Qt windows from here on.
    InstallQtComponents();
    m_Template = CreateDocumentTemplate();
    if (!m_Template.frame)
        return false;
    m_Template.frame->SetOnClosed([] { QCoreApplication::quit(); });
    m_Template.frame->resize(1024, 640);
    // The main window starts at the top left of the experimenter's monitor; the tool windows
    // are laid out beside it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_Template.frame->move(screen->availableGeometry().topLeft());
    m_Template.frame->show();
    if (m_QuitAfterMs > 0) {
        CMainFrame* frame = m_Template.frame.get();
        QTimer::singleShot(m_QuitAfterMs, frame, [frame] { frame->CloseWithoutAsking(); });
    }
    return true;
}

bool CZAFApp::InitWithoutFrame() {
    if (!InitRegistry("Tessik Software\\" + applicationName().toStdString()))
        return false;
    CQvGuiMessageBox::Install();
    return true;
}

int CZAFApp::ExitInstance() {
    m_Template.frame.reset();
    m_Template.document.reset();
    CloseRegistry();
    return 0;
}

CMainFrame* CZAFApp::GetMainFrame() const {
    return m_Template.frame.get();
}
