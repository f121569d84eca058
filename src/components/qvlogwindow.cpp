#include "components/qvlogwindow.h"

#include "components/qvcomponentwindow.h"
#include "foundation/qvmessages.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

CQvLogWindow::CQvLogWindow(const TQvLoggerParams& params)
    : CWnd(nullptr, QvComponentWindow::WindowFlagsFor(params.windowFlags)),
      m_File(params.folder, params.filePrefix) {
    if (params.flag2)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_View = new QPlainTextEdit(this);
    m_View->setReadOnly(true);
    m_View->setUndoRedoEnabled(false);
    m_View->setMaximumBlockCount(kMaxLines);
    m_View->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_View->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette palette = m_View->palette();
    palette.setColor(QPalette::Base, QvComponentWindow::ToQColor(params.background));
    palette.setColor(QPalette::Text, TextColour(EQvTextColour::Default));
    m_View->setPalette(palette);
    layout->addWidget(m_View);
    // Lines added while the window was hidden or not yet laid out change the scroll range
    // later: the view follows the range as long as the user has not scrolled up.
    QScrollBar* bar = m_View->verticalScrollBar();
    // The text view moves the bar itself inside the action, so where the user left it is read
    // once the action is done.
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, bar] {
        QTimer::singleShot(0, this, [this, bar] { m_Follow = bar->value() >= bar->maximum(); });
    });
    QObject::connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_Follow)
            bar->setValue(maximum);
    });

    std::string flags = params.windowFlags;
    if (!params.flag1)
        flags += flags.empty() ? ";NoShow;" : "NoShow;";
    SetupWindow(params.position.x, params.position.y, params.size.cx, params.size.cy, params.title,
                params.title, params.app, this, flags);
    m_SetUp = true;
}

CQvLogWindow::~CQvLogWindow() {
    // No writer may reach the window while it goes.
    Detach();
}

QColor CQvLogWindow::TextColour(EQvTextColour colour) {
    switch (colour) {
    case EQvTextColour::Blue:
        return QColor(0x00, 0x00, 0xC8);
    case EQvTextColour::Green:
        return QColor(0x00, 0x80, 0x00);
    case EQvTextColour::Red:
        return QColor(0xD0, 0x00, 0x00);
    default:
        return QColor(0x00, 0x00, 0x00);
    }
}

void CQvLogWindow::AppendText(EQvTextColour colour, const std::string& text) {
    if (text.empty())
        return;
    m_File.Write(text);
    bool queue = false;
    {
        std::lock_guard<std::mutex> guard(m_PendingLock);
        if (m_Pending.size() >= kMaxPending) {
            m_Pending.erase(m_Pending.begin(), m_Pending.begin() + kMaxPending / 2);
            m_Dropped += kMaxPending / 2;
        }
        m_Pending.push_back({colour, text});
        queue = !m_FlushQueued;
        m_FlushQueued = true;
    }
    if (queue)
        RunOnGuiThread(this, [this] { Flush(); });
}

void CQvLogWindow::Flush() {
    std::vector<TPending> batch;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_PendingLock);
        batch.swap(m_Pending);
        std::swap(dropped, m_Dropped);
        m_FlushQueued = false;
    }
    if (batch.empty())
        return;

    QTextCursor cursor(m_View->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat format;
    if (dropped > 0) {
        format.setForeground(TextColour(EQvTextColour::Red));
        cursor.insertText(QStringLiteral("... %1 lines not shown (too many at once) ...\n")
                              .arg(static_cast<qulonglong>(dropped)),
                          format);
    }
    // Neighbouring texts of one colour go in as one piece: far fewer layout passes.
    std::size_t i = 0;
    while (i < batch.size()) {
        const EQvTextColour colour = batch[i].colour;
        std::string run;
        for (; i < batch.size() && batch[i].colour == colour; ++i)
            run += batch[i].text;
        // The text of a line in progress ends without "\n"; the next text continues it.
        format.setForeground(TextColour(colour));
        cursor.insertText(QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())),
                          format);
    }
    cursor.endEditBlock();
    if (m_Follow)
        m_View->verticalScrollBar()->setValue(m_View->verticalScrollBar()->maximum());
}

void CQvLogWindow::moveEvent(QMoveEvent* event) {
    CWnd::moveEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}

void CQvLogWindow::resizeEvent(QResizeEvent* event) {
    CWnd::resizeEvent(event);
    if (m_SetUp && isVisible())
        SaveCurrentWindowPos();
}
