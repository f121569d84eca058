#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;

// The run's status in the main window's client area, in letters large enough to read from a
// chair's distance, with the participant code field above it. The owner feeds it the lines of
// CQvRunStatus on its timer.
class CQvRunStatusView : public QWidget {
public:
    // apply: called with a code typed into the field (Enter or leaving it); it returns the
    // reason the code is refused, empty when it was taken.
    CQvRunStatusView(QWidget* parent, std::function<std::string(const std::string&)> apply);

    void SetLines(const std::vector<std::string>& lines);
    // The field shows this code; it is read-only while a run is in progress.
    void SetParticipant(const std::string& code, bool editable);

    QLineEdit* GetParticipantField() const { return m_Participant; }
    QLabel* GetParticipantMessage() const { return m_Message; }
    // The lines shown now, first the state.
    std::vector<std::string> GetLines() const;

private:
    void Apply();

    std::function<std::string(const std::string&)> m_Apply;
    QLineEdit* m_Participant = nullptr;
    QLabel* m_Message = nullptr;
    QLabel* m_State = nullptr;
    std::vector<QLabel*> m_Details;
    std::string m_Shown;
};
