/*
 * Places one static cell per recording in a square grid and moves a single selection over it.
 * Build creates the cells without the lock, then publishes size, cells and indexes under it. Move,
 * Select and Reset all go through MoveLocked under that lock. MoveLocked recolours every cell and
 * answers the selected cell's recording index.
 */
#include "testmanager/qvrecordinggrid.h"

#include "components/qvstatic.h"
#include "components/qvsuperwindow.h"
#include "foundation/qvlog.h"
#include "testmanager/qvrecordingname.h"

const ColorF CQvRecordingGrid::kBackground(0xDEB887);
const ColorF CQvRecordingGrid::kSelected(0xFFFF00);

int CQvRecordingGrid::GridSize(int count) {
    int size = 0;
    // For 10 names, 3 x 3 = 9 is too few, so the grid is 4 x 4; 0 names give 0. The long long
    // product cannot overflow.
    while (static_cast<long long>(size) * size < count)
        ++size;
    return size;
}

void CQvRecordingGrid::Build(CQvSuperWindow& panel, const std::map<std::string, int>& recordings) {
    const int size = GridSize(static_cast<int>(recordings.size()));
    std::vector<CQvStatic*> cells;
    std::vector<int> indexes;
    cells.reserve(recordings.size());
    indexes.reserve(recordings.size());
    int id = 0;
    for (const auto& [name, index] : recordings) {
        IWB("%2d %s\n", index, CQvRecordingName::Printable(name).c_str());
        // Cells fill row by row. Id 5 in a 4-wide grid goes to column 1, row 1, at (120, 17).
        const CPoint at{kCellWidth * (id % size), kCellHeight * (id / size)};
        cells.push_back(panel.AddStatic(id, name + "\n", "Consolas", 18, false, ColorF(0x000000),
                                        kBackground, at, {kCellWidth, kCellHeight}));
        indexes.push_back(index);
        ++id;
    }
    // Adding a cell waits for the GUI thread, so the cells are made before the lock is taken.
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Size = size;
    m_Cells = std::move(cells);
    m_RecordingIndexes = std::move(indexes);
}

CQvStatic* CQvRecordingGrid::GetCell(int id) const {
    return id >= 0 && id < GetCellCount() ? m_Cells[static_cast<std::size_t>(id)] : nullptr;
}

int CQvRecordingGrid::Move(int dx, int dy) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return MoveLocked(dx, dy);
}

int CQvRecordingGrid::Select(int row, int column, std::pair<int, int>* left) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Row = row;
    m_Column = column;
    const int result = MoveLocked(0, 0);
    if (left)
        *left = {m_Row, m_Column};
    return result;
}

std::pair<int, int> CQvRecordingGrid::GetSelection() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return {m_Row, m_Column};
}

void CQvRecordingGrid::Reset(bool visible) {
    std::lock_guard<std::mutex> guard(m_Lock);
    SetVisible(visible);
    m_Row = -1;
    m_Column = -1;
    MoveLocked(0, 0);
}

int CQvRecordingGrid::MoveLocked(int dx, int dy) {
    const int e = m_Size;
    const int n = GetCellCount();
    int& r = m_Row;
    int& c = m_Column;
    // (0, 0) with nothing selected keeps the grid unselected. Any other move starts from (-1, -1):
    // Move(1, 0) gives (-1, 0), which becomes (0, 0), and Move(0, 1) gives (0, -1), which also
    // becomes (0, 0).
    if (!(r == -1 && c == -1 && dx == 0 && dy == 0)) {
        r += dy;
        c += dx;
        if (r == 0 && c == -1)
            c = 0;
        if (c == 0 && r == -1)
            r = 0;
        if (c > e - 1) {
            c = 0;
            r += 1;
        }
        if (c < 0) {
            c = e - 1;
            r -= 1;
        }
        if (r < 0)
            r = 0;
        if (r > e - 1)
            r = e - 1;
        // A move past the last filled cell is undone. With 10 names in a 4 x 4 grid, moving right
        // from (2, 1), cell 9, reaches cell 10 and returns to (2, 1).
        if (r * e + c > n - 1) {
            c -= dx;
            r -= dy;
        }
    }
    int result = -1;
    const int cell = r * e + c;
    // With no selection, cell is -e-1, so all cells are reset to the grid colour and the result
    // stays -1.
    if (cell <= n - 1) {
        for (CQvStatic* each : m_Cells)
            if (each)
                each->SetBackgroundColor(kBackground);
        if (r >= 0 && c >= 0) {
            if (CQvStatic* selected = m_Cells[static_cast<std::size_t>(cell)])
                selected->SetBackgroundColor(kSelected);
            result = m_RecordingIndexes[static_cast<std::size_t>(cell)];
        }
    }
    // A hidden grid still recolours its cells and keeps the selection, but always answers -1.
    return IsVisible() ? result : -1;
}
