/*
 * A folder-only file dialog with Qt's own widgets, wrapped so callers get an OK code from DoModal
 * and the chosen path from GetPathName.
 */
#include "app/qvfolderpickerdialog.h"

CQvFolderPickerDialog::CQvFolderPickerDialog(const std::string& title,
                                             const std::string& initialFolder, QWidget* parent)
    : QFileDialog(parent, QString::fromStdString(title), QString::fromStdString(initialFolder)) {
    setObjectName("FolderPicker");
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // The same dialog everywhere, and one that tests can answer through its widgets.
    setOption(QFileDialog::DontUseNativeDialog, true);
}

int CQvFolderPickerDialog::DoModal() {
    // Accepted with nothing selected also counts as cancelled (2).
    return exec() == QDialog::Accepted && !selectedFiles().isEmpty() ? kIdOk : 2;
}

std::string CQvFolderPickerDialog::GetPathName() const {
    const QStringList files = selectedFiles();
    // Empty when nothing was selected.
    return files.isEmpty() ? std::string() : files.front().toStdString();
}
