#pragma once

#include "foundation/qvtypes.h"

#include <atomic>
#include <string>
#include <vector>

class CQvStatic;
class CQvStimulusRow;
class CQvSuperWindow;
class CQvZafTestDefinition;

// The trial list on the "Test Manager" panel: one coloured line of text per trial row and an
// empty line below the last, scrolled up one line per trial so that the current trial stands on
// the top line. At most 50 lines are shown; lines above the top are hidden.
//
// Built on the GUI thread; MarkRow runs on the presentation thread, its only caller.
class CQvTestManagerList {
public:
    static constexpr int kLineWidth = 700;
    static constexpr int kLineHeight = 17;
    static constexpr int kMaxShownLines = 50;
    static const ColorF kRTrialColour;         // RGB 255, 182, 193
    static const ColorF kRecordingTrialColour; // RGB 144, 238, 144
    static const ColorF kPlainColour;          // white

    // "%3d %-10s %-8s %-6s (%2d) %-3s %s\n": row number from 1, recording name, the definition's
    // name ("?" for a row whose stimulus is not defined), the word, the recording index, the flags
    // ("B " for a break row, then "R" for an R row) and the row's comment.
    static std::string LineText(const CQvStimulusRow& row);
    // Pink for an R row, light green for another row with a recording name, else white.
    static ColorF LineColour(const CQvStimulusRow& row);

    // Adds line k of every row at (0, 17 k) with the control id nextControlId + k, then the
    // bottom line; nextControlId is left after the last id used. Lines from the 51st on start
    // hidden.
    void Build(CQvSuperWindow& panel, const CQvZafTestDefinition& trials, int& nextControlId);

    // Once per trial: the first call scrolls nothing, every later one scrolls one row.
    void MarkRow();

    bool IsBuilt() const { return m_ListBuilt != 0; }
    int GetFirstListId() const { return m_FirstListId; }
    // The line that stands on top after the next scroll (1 before the first scroll).
    int GetTopLine() const { return m_TopLine.load(std::memory_order_relaxed); }
    // Line k of row k, or the bottom line for k = number of rows; null outside. A line that is
    // not shown may stand where it stood when it was last shown.
    CQvStatic* GetLine(int k) const;
    int GetRowCount() const { return static_cast<int>(m_Lines.size()); }

private:
    void ScrollOneRow();

    std::vector<CQvStatic*> m_Lines;
    CQvStatic* m_pBottomLine = nullptr;
    int m_FirstListId = 0;
    int m_ListBuilt = 0;
    std::atomic<int> m_ScrollCountdown{1};
    std::atomic<int> m_TopLine{1};
    // The presentation thread's own: scrolls made, and per line how many of them it has moved.
    int m_Scrolls = 0;
    std::vector<int> m_Applied;
};
