#include "components/qvstatic.h"
#include "components/qvsuperwindow.h"
#include "foundation/qvregistry.h"
#include "recordingpanels.h"
#include "testmanagertestsupport.h"
#include "threading/qvthreadmanager.h"

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <filesystem>

namespace {

const ColorF kGrid(0xDEB887);
const ColorF kYellow(0xFFFF00);

// Five names in this row order get the indexes 1 to 5; the grid lists them by name:
//   alpha (5)  bravo (4)  charlie (3)
//   delta (2)  echo (1)
const std::vector<std::string> kFiveNames = {
    "echo\tRed\tRED\t-",    "delta\tRed\tRED\t-",     "charlie\tRed\tRED\tR",  "-\tGreen\tGREEN\t-",
    "bravo\tBlue\tBLUE\t-", "alpha\tGreen\tGREEN\t-", "echo\tBlue\tBLUE\tP100"};

class RecordingGridTest : public TestManagerTest {
protected:
    // The cell ids coloured yellow.
    std::vector<int> YellowCells() const {
        std::vector<int> yellow;
        const CQvRecordingGrid& grid = manager->GetGrid();
        for (int id = 0; id < grid.GetCellCount(); ++id)
            if (grid.GetCell(id)->GetBackgroundColor() == kYellow)
                yellow.push_back(id);
            else
                EXPECT_EQ(grid.GetCell(id)->GetBackgroundColor(), kGrid) << id;
        return yellow;
    }
    QWidget* GridWindow() const { return manager->GetRecordingPanel()->GetCWnd(); }
};

// E is the smallest number with E x E >= the number of names; the panel is E cells wide and E
// cells plus 50 pixels high; the cells are filled row by row in name order.
TEST_F(RecordingGridTest, GridIsTheSmallestSquareFilledRowByRow) {
    struct TCase {
        std::vector<std::string> rows;
        int size;
        std::vector<std::string> names; // in cell order
    };
    const TCase cases[] = {
        {kFiveNames, 3, {"alpha", "bravo", "charlie", "delta", "echo"}},
        {{"-\tRed\tRED\t-", "-\tRed\tRED\tR"}, 0, {}},
        {{"b\tRed\tRED\t-", "a\tRed\tRED\t-", "d\tRed\tRED\t-", "c\tRed\tRED\t-"},
         2,
         {"a", "b", "c", "d"}},
        // An empty line names no recording: no cell of its own.
        {{"b\tRed\tRED\t-", "", "a\tRed\tRED\t-"}, 2, {"a", "b"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.size);
        ScopedRecordingPanels panels;
        ClearLogLines();
        Load(c.rows);
        RecordingPanel* panel = panels->Panel("Recording_Manipulation");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->params.caption, "Recording Manipulation");
        EXPECT_EQ(panel->params.size, (CSize{120 * c.size, 17 * c.size + 50}));
        EXPECT_EQ(panel->params.position, (CPoint{100, 100}));
        EXPECT_EQ(panel->params.background, kGrid);
        EXPECT_EQ(panel->params.windowFlags, ";Popup;ForceSize;");
        EXPECT_EQ(panel->params.notify, manager.get());
        const auto cells = panel->Statics();
        ASSERT_EQ(cells.size(), c.names.size());
        for (int k = 0; k < static_cast<int>(cells.size()); ++k) {
            const RecordingStatic::TAdded& cell = cells[static_cast<std::size_t>(k)]->added;
            const std::string& name = c.names[static_cast<std::size_t>(k)];
            EXPECT_EQ(cell.id, k);
            EXPECT_EQ(cell.text, name + "\n");
            EXPECT_EQ(cell.position, (CPoint{120 * (k % c.size), 17 * (k / c.size)}));
            EXPECT_EQ(cell.size2, (CSize{120, 17}));
            EXPECT_EQ(cell.background, kGrid);
            EXPECT_EQ(cell.font, "Consolas");
            char listed[64];
            std::snprintf(listed, sizeof listed, "%2d %s\n", manager->GetRecordingMap().at(name),
                          name.c_str());
            EXPECT_TRUE(InfoContains(listed, EQvTextColour::Blue)) << listed;
        }
        // Without a name there is no cell to select and nothing to save.
        if (c.names.empty()) {
            EXPECT_EQ(manager->MoveRecordingSelection(1, 0), -1);
            TempFolder saves;
            EXPECT_EQ(manager->SaveRecordings(saves.Path()), 0);
            EXPECT_TRUE(std::filesystem::is_empty(saves.Path()));
        }
        manager.reset();
    }
}

// The moves of the arrow keys and the joystick, from a start cell, on the 3 x 3 grid of five.
TEST_F(RecordingGridTest, MovesWrapAlongRowsAndStayOnFilledCells) {
    Load(kFiveNames);
    struct TCase {
        int row, column; // start; (-1, -1) for none
        int dx, dy;
        int toRow, toColumn;
        int index; // recording index selected
    };
    const TCase cases[] = {
        {-1, -1, 1, 0, 0, 0, 5}, // the first move right selects the first cell
        {-1, -1, 0, 1, 0, 0, 5}, // and so does the first move down
        {0, 2, 1, 0, 1, 0, 2},   // right from the last column goes to the next row
        {1, 0, -1, 0, 0, 2, 3},  // left from the first column goes to the row above
        {1, 1, 1, 0, 1, 1, 1},   // right from the last name is refused
        {0, 2, 0, 1, 0, 2, 3},   // down onto an empty cell is refused
        {0, 1, 0, 1, 1, 1, 1},   // down
        {1, 1, 0, -1, 0, 1, 4},  // up
        {0, 0, -1, 0, 0, 0, 5},  // left from the first cell stays
        {0, 0, 0, -1, 0, 0, 5},  // up from the first row stays
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "from (" << c.row << ", " << c.column << ") by (" << c.dx
                                        << ", " << c.dy << ")");
        if (c.row < 0)
            manager->ShowRecordingManipulation(true);
        else
            manager->SetRecordingSelection(c.row, c.column);
        EXPECT_EQ(manager->MoveRecordingSelection(c.dx, c.dy), c.index);
        EXPECT_EQ(manager->GetRecordingSelection(), std::make_pair(c.toRow, c.toColumn));
        EXPECT_EQ(YellowCells(), std::vector<int>{c.toRow * 3 + c.toColumn});
    }
}

// A grid that was hidden when the program last ran answers -1 to every move, while the colours
// follow; showing it clears the selection and it answers again.
TEST_F(RecordingGridTest, HiddenGridAnswersMinusOne) {
    WriteRegistryInt("Windows", "Recording_Manipulation_WindowShow", 0);
    Load(kFiveNames);
    EXPECT_FALSE(manager->IsGridVisible());
    EXPECT_EQ(manager->MoveRecordingSelection(1, 0), -1);
    EXPECT_EQ(manager->MoveRecordingSelection(1, 0), -1);
    EXPECT_EQ(manager->GetRecordingSelection(), std::make_pair(0, 1));
    EXPECT_EQ(YellowCells(), std::vector<int>{1});

    manager->ShowRecordingManipulation(true);
    EXPECT_TRUE(manager->IsGridVisible());
    EXPECT_TRUE(GridWindow()->isVisible());
    EXPECT_EQ(manager->GetRecordingSelection(), std::make_pair(-1, -1));
    EXPECT_TRUE(YellowCells().empty());
    EXPECT_EQ(manager->MoveRecordingSelection(0, 1), 5);

    manager->ShowRecordingManipulation(false);
    EXPECT_FALSE(GridWindow()->isVisible());
    EXPECT_EQ(manager->MoveRecordingSelection(1, 0), -1);
}

// A click in the grid selects the cell under the mouse and, on release, tells the parent its row
// and column (message 1237); the parent then moves the selection there itself, as the main view
// does. A click on the Test Manager panel selects nothing.
TEST_F(RecordingGridTest, MouseReleaseSendsRowAndColumnToTheParent) {
    Load(kFiveNames);
    int picked = -2;
    parent.onPicked = [&](int row, int column) {
        picked = manager->SetRecordingSelection(row, column);
    };
    QWidget* grid = GridWindow();
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(130, 20));
    EXPECT_EQ(parent.Picks(), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(picked, 1) << "echo";

    // A drag with the button held moves the selection along; the release picks.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(grid, QPoint(250, 5));
    EXPECT_EQ(manager->GetRecordingSelection(), std::make_pair(0, 2));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(250, 5));
    EXPECT_EQ(parent.Picks().back(), std::make_pair(0, 2));
    EXPECT_EQ(picked, 3) << "charlie";

    ASSERT_TRUE(ProcessEventsUntil([&] {
        const QImage shot = grid->grab().toImage();
        return QColor(shot.pixel(240 + 115, 8)) == QColor(Qt::yellow) &&
               QColor(shot.pixel(120 + 115, 17 + 8)) == QColor(222, 184, 135);
    }));

    QTest::mouseClick(manager->GetTestManagerPanel()->GetCWnd(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(parent.Picks().size(), 2u);
    EXPECT_EQ(manager->GetRecordingSelection(), std::make_pair(0, 2));
}

struct TRunControl {
    CQvThreadManager* threads = nullptr;
    CQvStroopTestManagement* manager = nullptr;
    std::atomic<int> moves{0};
};

// The run-control thread's arrow keys, as fast as it can press them.
unsigned RunControlThread(void* param) {
    auto* run = static_cast<TRunControl*>(param);
    const int steps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    while (run->threads->ContinueExt(false)) {
        const int* step = steps[run->moves.load() % 4];
        run->manager->MoveRecordingSelection(step[0], step[1]);
        run->moves.fetch_add(1);
    }
    return 1;
}

// The GUI thread clicks cells while the run-control thread moves the selection; then the GUI
// thread stops the run-control thread in the middle of its moves and waits for it. One cell, the
// selected one, is yellow at the end.
TEST_F(RecordingGridTest, GuiAndRunControlThreadsMoveTheSelectionAtOnce) {
    Load(kFiveNames);
    manager->ShowRecordingManipulation(true);
    parent.onPicked = [&](int row, int column) { manager->SetRecordingSelection(row, column); };
    CQvThreadManager threads;
    TRunControl run;
    run.threads = &threads;
    run.manager = manager.get();
    threads.StartThread(&RunControlThread, &run, "CZAFView::JoystickThread");
    QWidget* grid = GridWindow();
    for (int i = 0; i < 200; ++i) {
        const int cell = i % 5;
        QTest::mouseClick(grid, Qt::LeftButton, {},
                          QPoint(120 * (cell % 3) + 60, 17 * (cell / 3) + 8));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return run.moves.load() > 400; }));
    threads.StopMyThreads();
    EXPECT_EQ(threads.GetThreadCount(), 0);
    EXPECT_EQ(parent.Picks().size(), 200u);

    const auto [row, column] = manager->GetRecordingSelection();
    ASSERT_TRUE(row >= 0 && column >= 0 && row * 3 + column < 5) << row << ", " << column;
    EXPECT_EQ(YellowCells(), std::vector<int>{row * 3 + column});
}

} // namespace
