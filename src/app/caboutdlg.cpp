/*
 * Builds the About box: a 48-pixel information icon from the current style, top-aligned beside a
 * stretching rich-text label carrying the version number, above a single OK button whose click
 * accepts the dialog.
 */
#include "app/caboutdlg.h"

#include "zafversion.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutDialog");
    setWindowTitle("About ZAF");
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    auto* text =
        new QLabel(QString("<b>ZAF</b>, Version %1<br><br>"
                           "Speech-production experiments with real-time exchange of "
                           "what the subject hears.<br><br>Copyright \u00A9 Tessik Software")
                       .arg(ZAF_VERSION),
                   this);
    text->setObjectName("AboutText");
    text->setTextFormat(Qt::RichText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // The size is fixed to the size hint only after the layout is filled, so the box cannot be
    // resized and fits its text exactly.
    setFixedSize(sizeHint());
}
