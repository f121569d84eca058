#include "app/cmainframe.h"

#include "app/caboutdlg.h"
#include "app/czafview.h"
#include "foundation/qvmessagebox.h"
#include "foundation/qvmessages.h"
#include "foundation/qvtrace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace {
constexpr int kStatusBarId = 59393;
}

CMainFrame::CMainFrame() {
    setObjectName("MainFrame");
}

bool CMainFrame::OnCreate() {
    QStatusBar* bar = statusBar();
    if (!bar) {
        TraceDebug("Failed to create status bar\n");
        return false;
    }
    bar->setObjectName(QString("StatusBar%1").arg(kStatusBarId));
    m_MessagePane = new QLabel("Ready", bar);
    m_MessagePane->setObjectName("MessagePane");
    bar->addWidget(m_MessagePane, 1);
    // The lock indicators: the toolkit reports no lock-key state, so they stay as quiet labels.
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(indicator, bar);
        label->setObjectName(QString("Indicator") + indicator);
        label->setEnabled(false);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label);
    }

    // A minimal menu until the run-time menu replaces the bar.
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("E&xit", this, [this] { close(); });
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* about = help->addAction("&About ZAF...", this, [this] { ShowAbout(); });
    about->setObjectName("AboutAction");
    return true;
}

void CMainFrame::SetView(CZAFView* view) {
    m_View = view;
    setCentralWidget(view);
}

void CMainFrame::ShowAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainFrame::CloseWithoutAsking() {
    m_CloseWithoutAsking = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    TraceDebug("CMainFrame::OnSysCommand: SC_CLOSE!\n");
    QV_ASSERT(m_View != nullptr);
    // One click must not end a subject's session: a run in progress asks first.
    if (m_View && !m_CloseWithoutAsking && !m_View->HasShutDown()) {
        const std::string question = m_View->GetCloseQuestion();
        // A quit signal while the question is open has closed the program meanwhile.
        if (!question.empty() &&
            QvMessageBox(question, "ZAF", kMbYesNo | kMbIconWarning) != kIdYes &&
            !m_View->HasShutDown()) {
            TraceDebug("CMainFrame: the close was called off\n");
            event->ignore();
            return;
        }
    }
    if (m_View)
        SendMessage(m_View, kMsgEarlyShutdown, 0, 0);
    event->accept();
    if (m_OnClosed)
        m_OnClosed();
}
