#pragma once

#include "foundation/qvdateandtimes.h"
#include "testmanager/qvrecordinggrid.h"
#include "testmanager/qvrecordingsaver.h"
#include "testmanager/qvtestmanagerlist.h"
#include "threading/qvthreadmanager.h"
#include "windowing/cwnd.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CQvSuperWindow;
class CQvZafTestDefinition;

// The test manager of a loaded experiment: the trial list on the "Test Manager" panel with the
// current trial on top, and the experiment's recordings: their indexes, the prepared sounds put
// into the store of recordings, the "Recording_Manipulation" grid to pick one, and saving them
// all as wave files.
//
// It is a window that is never shown; the two panels report their mouse to it (message 1236 with
// the panel's name, then the mouse message), and a click in the grid goes on to the parent as
// message 1237 (wParam row, lParam column). Made and destroyed on the GUI thread. MarkRow runs on
// the presentation thread; MoveRecordingSelection on the GUI thread and the run-control thread
// at once.
class CQvStroopTestManagement : public CWnd {
public:
    // Window messages of the platform that the object answers.
    static constexpr unsigned kMsgPaint = 0x000F;
    static constexpr unsigned kMsgClose = 0x0010;
    static constexpr unsigned kMsgVScroll = 0x0115;
    static constexpr unsigned kScrollThumbPosition = 4;
    static constexpr const char* kTestManagerName = "Test Manager";
    static constexpr const char* kGridName = "Recording_Manipulation";

    // trials: the trial list, which outlives this object; parent: receives message 1237;
    // folder: the experiment folder.
    CQvStroopTestManagement(CQvZafTestDefinition& trials, CWnd* parent, const std::string& folder);
    ~CQvStroopTestManagement() override;
    CQvStroopTestManagement(const CQvStroopTestManagement&) = delete;
    CQvStroopTestManagement& operator=(const CQvStroopTestManagement&) = delete;

    // Once per trial from the presentation thread: from the second trial on the list scrolls up
    // one line. The break flag is not used.
    void MarkRow(int trialIndex, bool breakFlag);
    void ShowTestManager();

    // Moves the grid's selection (dx columns, dy rows); the recording index selected, or -1.
    int MoveRecordingSelection(int dx, int dy);
    // Puts the grid's selection at (row, column) and moves by (0, 0), as one step.
    int SetRecordingSelection(int row, int column);
    std::pair<int, int> GetRecordingSelection() const { return m_Grid.GetSelection(); }
    // Puts the grid's selection on the cell of a recording index (the trial's recording during
    // a run), so the arrows move on from there; the index selected, or -1.
    int SelectRecordingIndex(int index);
    // Shows or hides the grid with no cell selected.
    void ShowRecordingManipulation(bool show);
    // Saves every recording that holds sound into a new dated folder inside folder; returns the
    // number of files written.
    int SaveRecordings(const std::string& folder);

    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

    // Recording name -> recording index (from 1), ordered by name.
    const std::map<std::string, int>& GetRecordingMap() const { return m_RecordingMap; }
    // The number of distinct recording names.
    int GetRecordingNameCount() const { return static_cast<int>(m_RecordingMap.size()); }
    CQvSuperWindow* GetTestManagerPanel() const { return m_pTestManagerPanel.get(); }
    CQvSuperWindow* GetRecordingPanel() const { return m_pRecordingPanel.get(); }
    const CQvTestManagerList& GetList() const { return m_List; }
    const CQvRecordingGrid& GetGrid() const { return m_Grid; }
    bool IsGridVisible() const { return m_Grid.IsVisible(); }
    int GetScrollPosition() const { return m_ScrollPosition; }
    // Where the date of a save folder comes from (the system clock unless set).
    void SetSaveClock(CQvDateAndTimes::Clock clock);

private:
    void AssignRecordingIndexes();
    void LoadPreparedSounds();
    void CreateRecordingPanel();
    void OnMouse(unsigned message, WPARAM wParam, LPARAM lParam);

    CQvZafTestDefinition& m_Trials;
    std::unique_ptr<CQvSuperWindow> m_pTestManagerPanel;
    std::unique_ptr<CQvSuperWindow> m_pRecordingPanel;
    CQvThreadManager m_ThreadManager;
    int m_NextControlId = 0;
    CQvTestManagerList m_List;
    CQvRecordingGrid m_Grid;
    std::map<std::string, int> m_RecordingMap;
    // Per recording index (from 1): its name and the first row (from 1) that names it.
    std::vector<TQvRecordingEntry> m_Recordings;
    std::string m_MouseSource;
    CWnd* m_pParent = nullptr;
    std::string m_Folder;
    int m_ScrollPosition = 0;
    std::unique_ptr<CQvRecordingSaver> m_pSaver;
};
