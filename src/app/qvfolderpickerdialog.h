#pragma once

#include <QFileDialog>

#include <string>

// The folder picker of "Select Experiment": a folder dialog with a title and an initial folder.
class CQvFolderPickerDialog : public QFileDialog {
public:
    static constexpr int kIdOk = 1;

    CQvFolderPickerDialog(const std::string& title, const std::string& initialFolder,
                          QWidget* parent = nullptr);
    // kIdOk when a folder was chosen, 2 when the dialog was cancelled.
    int DoModal();
    std::string GetPathName() const;
};
