/*
 * Builds the non-modal driver panel: a driver list, lists of rates and buffer sizes, an input file
 * row and a message line. Apply passes the current Choice to the apply handler when one is set.
 * Every way of closing goes through reject, which calls the close handler once. Choosing a driver
 * asks the server-info callback whether a sound server runs it, and the rate and buffer-size lists
 * are disabled when one does. The input file can be edited only for the simulated driver.
 */
#include "components/qvdriverpaneldialog.h"

#include "audio/drivers/qvsimulateddriver.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kRed(0xC0, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
} // namespace

CQvDriverPanelDialog::CQvDriverPanelDialog(const std::string& title,
                                           const TQvDriverPanelState& state, TServerInfo serverInfo)
    : QDialog(nullptr), m_ServerInfo(std::move(serverInfo)) {
    setObjectName("DriverControlPanel");
    setWindowTitle(QString::fromStdString(title));
    setModal(false);

    m_Drivers = new QComboBox(this);
    m_Drivers->setObjectName("DriverList");
    for (const std::string& name : state.drivers)
        m_Drivers->addItem(QString::fromStdString(name));
    // If state.driver is not in the list, this non-editable box keeps its first entry selected.
    m_Drivers->setCurrentText(QString::fromStdString(state.driver));

    m_Rates = new QComboBox(this);
    m_Rates->setObjectName("SampleRate");
    for (int rate : state.rates)
        m_Rates->addItem(QString("%1 Hz").arg(rate), rate);
    SelectData(m_Rates, state.rate);

    m_BufferSizes = new QComboBox(this);
    m_BufferSizes->setObjectName("BufferSize");
    for (int size : kBufferSizes)
        m_BufferSizes->addItem(QString("%1 frames").arg(size), size);
    SelectData(m_BufferSizes, state.bufferSize);

    m_InputFile = new QLineEdit(QString::fromStdString(state.inputFile), this);
    m_InputFile->setObjectName("InputFile");
    m_InputFile->setPlaceholderText("silence");
    m_Browse = new QPushButton("Browse...", this);
    m_Browse->setObjectName("BrowseButton");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_InputFile, 1);
    fileRow->addWidget(m_Browse);

    m_ServerLine = new QLabel(this);
    m_ServerLine->setObjectName("ServerInfo");
    m_Message = new QLabel(this);
    m_Message->setObjectName("Message");
    m_Message->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow("Driver", m_Drivers);
    form->addRow("Sample rate", m_Rates);
    form->addRow("Buffer size", m_BufferSizes);
    form->addRow("Input file", fileRow);
    form->addRow("", m_ServerLine);

    auto* buttons = new QDialogButtonBox(this);
    m_ApplyButton = buttons->addButton(QDialogButtonBox::Apply);
    m_ApplyButton->setObjectName("ApplyButton");
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName("CloseButton");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_Message);
    layout->addWidget(buttons);
    setMinimumWidth(520);

    // The signals are connected only after the lists are filled, so filling them does not trigger
    // OnDriverChosen. The explicit call at the end of the constructor sets the enabled states for
    // the initial driver.
    connect(m_Drivers, &QComboBox::currentIndexChanged, this, [this] { OnDriverChosen(); });
    connect(m_Browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_ApplyButton, &QPushButton::clicked, this, [this] {
        // With no apply handler set, Apply does nothing.
        if (m_Apply)
            m_Apply(Choice());
    });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    OnDriverChosen();
}

CQvDriverPanelDialog::~CQvDriverPanelDialog() = default;

void CQvDriverPanelDialog::SetApplyHandler(
    std::function<void(const TQvDriverPanelChoice&)> handler) {
    m_Apply = std::move(handler);
}

void CQvDriverPanelDialog::SetCloseHandler(std::function<void()> handler) {
    m_Close = std::move(handler);
}

TQvDriverPanelChoice CQvDriverPanelDialog::Choice() const {
    TQvDriverPanelChoice choice;
    choice.driver = m_Drivers->currentText().toStdString();
    choice.rate = m_Rates->currentData().toInt();
    choice.bufferSize = m_BufferSizes->currentData().toInt();
    // Surrounding spaces are trimmed. An empty path stays empty, and the placeholder text shows it
    // as silence.
    choice.inputFile = m_InputFile->text().trimmed().toStdString();
    return choice;
}

void CQvDriverPanelDialog::ShowError(const std::string& text) {
    ShowMessage(text, true);
}

void CQvDriverPanelDialog::ShowNote(const std::string& text) {
    ShowMessage(text, false);
}

void CQvDriverPanelDialog::ShowMessage(const std::string& text, bool error) {
    QPalette palette = m_Message->palette();
    // Errors are shown in red and notes in green; m_MessageIsError records which kind is currently
    // shown.
    palette.setColor(QPalette::WindowText, error ? kRed : kGreen);
    m_Message->setPalette(palette);
    m_Message->setText(QString::fromStdString(text));
    m_MessageIsError = error;
}

std::string CQvDriverPanelDialog::MessageText() const {
    return m_Message->text().toStdString();
}

void CQvDriverPanelDialog::SetRate(int rate) {
    SelectData(m_Rates, rate);
}

void CQvDriverPanelDialog::SetDriverGone() {
    // Nothing in this dialog enables Apply again after this.
    m_ApplyButton->setEnabled(false);
    ShowError("The driver has been unloaded; this panel can change nothing more.");
}

void CQvDriverPanelDialog::reject() {
    // Close button, Escape and the title bar's close all end here; the owner hears of it once.
    if (!m_Closed) {
        m_Closed = true;
        if (m_Close)
            m_Close();
    }
    // m_Closed stays set after the dialog is hidden, so a panel that is shown again and closed
    // does not call the handler a second time.
    QDialog::reject();
}

void CQvDriverPanelDialog::OnDriverChosen() {
    const std::string driver = m_Drivers->currentText().toStdString();
    // An empty answer, or no callback at all, means the driver does not run through a sound
    // server.
    const std::string server = m_ServerInfo ? m_ServerInfo(driver) : std::string();
    // A sound server decides rate and period itself: the panel only shows them.
    m_Rates->setEnabled(server.empty());
    m_BufferSizes->setEnabled(server.empty());
    m_ServerLine->setText(QString::fromStdString(server));
    m_ServerLine->setVisible(!server.empty());
    const bool simulated = driver == CQvSimulatedDriver::kName;
    m_InputFile->setEnabled(simulated);
    m_Browse->setEnabled(simulated);
}

void CQvDriverPanelDialog::OnBrowse() {
    const QString file = QFileDialog::getOpenFileName(this, "Input file of the simulated driver",
                                                      m_InputFile->text(), "Wave files (*.wav)");
    // A cancelled file dialog returns an empty name, and the field keeps its old text.
    if (!file.isEmpty())
        m_InputFile->setText(file);
}

void CQvDriverPanelDialog::SelectData(QComboBox* box, int value) {
    const int index = box->findData(value);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return;
    }
    // A value the list does not offer (a driver's own buffer size) is shown as it is.
    box->addItem(QString::number(value), value);
    box->setCurrentIndex(box->count() - 1);
}
