#include "testmanager/qvtestmanagerlist.h"

#include "components/qvstatic.h"
#include "components/qvsuperwindow.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvstimulusrow.h"
#include "experiment/qvzaftestdefinition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

const ColorF CQvTestManagerList::kRTrialColour(0xFFB6C1);
const ColorF CQvTestManagerList::kRecordingTrialColour(0x90EE90);
const ColorF CQvTestManagerList::kPlainColour(0xFFFFFF);

std::string CQvTestManagerList::LineText(const CQvStimulusRow& row) {
    std::string flags;
    if (row.m_bFlagB)
        flags = "B ";
    if (row.m_bFlagR)
        flags += "R";
    const char* definition = row.m_pStimulus ? row.m_pStimulus->m_Name.c_str() : "?";
    const char* format = "%3d %-10s %-8s %-6s (%2d) %-3s %s\n";
    const int n =
        std::snprintf(nullptr, 0, format, row.m_Index + 1, row.m_RecordingName.c_str(), definition,
                      row.m_Text.c_str(), row.m_RecordingId, flags.c_str(), row.m_Comment.c_str());
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::snprintf(text.data(), text.size() + 1, format, row.m_Index + 1,
                      row.m_RecordingName.c_str(), definition, row.m_Text.c_str(),
                      row.m_RecordingId, flags.c_str(), row.m_Comment.c_str());
    return text;
}

ColorF CQvTestManagerList::LineColour(const CQvStimulusRow& row) {
    if (row.m_bFlagR)
        return kRTrialColour;
    if (row.HasRecording())
        return kRecordingTrialColour;
    return kPlainColour;
}

void CQvTestManagerList::Build(CQvSuperWindow& panel, const CQvZafTestDefinition& trials,
                               int& nextControlId) {
    const int rows = trials.GetRowCount();
    m_FirstListId = nextControlId;
    m_Lines.assign(static_cast<std::size_t>(rows), nullptr);
    m_Applied.assign(static_cast<std::size_t>(rows) + 1, 0);
    m_Scrolls = 0;
    const ColorF black(0x000000);
    for (int k = 0; k <= rows; ++k) {
        const bool bottom = k == rows;
        const CQvStimulusRow* row = bottom ? nullptr : &trials.GetRow(k);
        CQvStatic* line =
            panel.AddStatic(nextControlId++, bottom ? std::string() : LineText(*row), "Consolas",
                            18, false, black, bottom ? kPlainColour : LineColour(*row),
                            {0, kLineHeight * k}, {kLineWidth, kLineHeight});
        if (line && k >= kMaxShownLines)
            line->VerticalScrollStatic(0, false);
        if (bottom)
            m_pBottomLine = line;
        else
            m_Lines[static_cast<std::size_t>(k)] = line;
        m_ListBuilt = 1;
    }
}

CQvStatic* CQvTestManagerList::GetLine(int k) const {
    if (k >= 0 && k < GetRowCount())
        return m_Lines[static_cast<std::size_t>(k)];
    return k == GetRowCount() ? m_pBottomLine : nullptr;
}

void CQvTestManagerList::MarkRow() {
    if (m_ScrollCountdown.load(std::memory_order_relaxed) == 0)
        ScrollOneRow();
    const int countdown = m_ScrollCountdown.load(std::memory_order_relaxed) - 1;
    m_ScrollCountdown.store(countdown < 0 ? 0 : countdown, std::memory_order_relaxed);
}

void CQvTestManagerList::ScrollOneRow() {
    // One millisecond before the lines move: the trial rhythm has always included it. It is
    // watched on the clock, since a sleep this short often ends a fifth of a millisecond late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const int top = m_TopLine.load(std::memory_order_relaxed);
    const int rows = GetRowCount();
    // Only the lines that are or were on screen move now: the one leaving at the top and the
    // shown ones. A hidden line catches up with every scroll it missed when it is next touched,
    // so a scroll costs the same for ten thousand rows as for fifty.
    ++m_Scrolls;
    const int first = std::max(0, top - 1);
    const int last = std::min(rows, top + kMaxShownLines - 1);
    for (int k = first; k <= last; ++k) {
        CQvStatic* line = GetLine(k);
        int& applied = m_Applied[static_cast<std::size_t>(k)];
        if (line)
            line->VerticalScrollStatic(-kLineHeight * (m_Scrolls - applied),
                                       top <= k && k < top + kMaxShownLines);
        applied = m_Scrolls;
    }
    m_TopLine.store(top + 1, std::memory_order_relaxed);
}
