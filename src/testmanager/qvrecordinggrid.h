#pragma once

#include "foundation/qvtypes.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CQvStatic;
class CQvSuperWindow;

// The recording names as an E x E grid of cells on the "Recording_Manipulation" panel, E the
// smallest number with E x E >= the number of names, filled row by row in name order. One cell
// is selected (yellow) or none.
//
// The selection is moved from the GUI thread (mouse, message 1237) and from the run-control
// thread (arrow keys, joystick) at once; a lock keeps it and the cell colours in step. The lock
// is held for the move and the colouring only: nothing done under it waits for another thread.
class CQvRecordingGrid {
public:
    static constexpr int kCellWidth = 120;
    static constexpr int kCellHeight = 17;
    static const ColorF kBackground; // RGB 222, 184, 135
    static const ColorF kSelected;   // yellow

    // The smallest E with E x E >= count.
    static int GridSize(int count);

    // One cell per entry of the recording map (name -> recording index), in map order, with ids
    // 0, 1, ... on the panel. Each entry is listed in blue in the info window.
    void Build(CQvSuperWindow& panel, const std::map<std::string, int>& recordings);

    // Moves the selection by (dx columns, dy rows) and colours the cells; returns the recording
    // index of the selected cell, or -1 when none is selected or the grid is hidden. Moving right
    // past the last column goes on in the next row, left past the first column in the row above;
    // a move off the filled cells is refused.
    int Move(int dx, int dy);
    // Puts the selection at (row, column) and moves by (0, 0), as one step; left (when given)
    // receives the selection that step leaves.
    int Select(int row, int column, std::pair<int, int>* left = nullptr);
    // Where the selection is: (row, column), (-1, -1) for none.
    std::pair<int, int> GetSelection() const;

    // Hidden, every move answers -1 (the colours follow all the same).
    void SetVisible(bool visible) { m_Visible.store(visible, std::memory_order_relaxed); }
    bool IsVisible() const { return m_Visible.load(std::memory_order_relaxed); }
    // No selection, all cells in the grid colour; the grid shown or hidden.
    void Reset(bool visible);

    int GetSize() const { return m_Size; }
    int GetCellCount() const { return static_cast<int>(m_Cells.size()); }
    CQvStatic* GetCell(int id) const;

private:
    int MoveLocked(int dx, int dy);

    // Fixed once built.
    int m_Size = 0;
    std::vector<CQvStatic*> m_Cells;
    std::vector<int> m_RecordingIndexes;

    mutable std::mutex m_Lock; // the selection and the cell colours
    int m_Row = -1;
    int m_Column = -1;
    std::atomic<bool> m_Visible{false};
};
