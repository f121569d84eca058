/*
 * Builds the test manager for a loaded trial list and routes its calls and window messages. The
 * constructor gives every distinct recording name an index, loads each name's prepared sound into
 * the current store of recordings, creates the grid panel, and then builds the trial list and the
 * grid. The trial list, the grid and the saver share the name map and the per-index entries that
 * indexing fills. After construction the object only forwards work: grid-panel mouse messages
 * become grid selections, each trial mark goes to the list, and a save passes the entries, in name
 * order, to the saver.
 */
#include "testmanager/qvstrooptestmanagement.h"

#include "audio/qvinjectbuffers.h"
#include "components/qvsuperwindow.h"
#include "experiment/cstimulusdefinition.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "testmanager/qvpreparedsoundloader.h"

namespace {
constexpr int kWindowHeight = 800;
constexpr const char* kPanelFlags = ";Popup;ForceSize;";
const ColorF kWhite(0xFFFFFF);
} // namespace

CQvStroopTestManagement::CQvStroopTestManagement(CQvZafTestDefinition& trials, CWnd* parent,
                                                 const std::string& folder)
    : m_Trials(trials), m_pParent(parent), m_Folder(folder),
      m_pSaver(std::make_unique<CQvRecordingSaver>()) {
    // The object only receives messages; its window is never shown.
    setObjectName("Message-only Window");

    m_pTestManagerPanel = CreateQvSuperWindowEx(
        {100, 100}, {CQvTestManagerList::kLineWidth, kWindowHeight}, kWhite, kTestManagerName,
        std::string("Test_Manager: ") + m_Folder, nullptr, m_pParent, this, kPanelFlags);
    QV_ASSERT(m_pTestManagerPanel);

    // Indexing must come first, because both the loader and the list's lines read each row's
    // recording index, and the grid's size follows the finished map.
    AssignRecordingIndexes();
    LoadPreparedSounds();
    CreateRecordingPanel();

    // A panel that could not be created only trips the asserts above; its build is then skipped.
    if (m_pTestManagerPanel)
        m_List.Build(*m_pTestManagerPanel, m_Trials, m_NextControlId);
    m_NextControlId = 0;
    if (m_pRecordingPanel)
        m_Grid.Build(*m_pRecordingPanel, m_RecordingMap);
}

CQvStroopTestManagement::~CQvStroopTestManagement() {
    m_ThreadManager.StopMyThreads();
    // The panels go first: they report to this object until they are gone.
    m_pRecordingPanel.reset();
    m_pTestManagerPanel.reset();
}

void CQvStroopTestManagement::AssignRecordingIndexes() {
    // Rows with the same name share the index of the name's first row; names are numbered from 1
    // in the order of their first rows.
    m_Recordings.clear();
    for (int i = 0; i < m_Trials.GetRowCount(); ++i) {
        CQvStimulusRow& row = m_Trials.GetRow(i);
        if (!row.HasRecording())
            continue;
        const int next = static_cast<int>(m_Recordings.size()) + 1;
        // Emplace keeps a name's existing index, so a later row reads back the first row's index.
        // For example, rows A, B, A get 1, 2, 1, and m_Recordings holds A (row 1) and B (row 2).
        const auto [entry, isNew] = m_RecordingMap.emplace(row.m_RecordingName, next);
        if (isNew)
            m_Recordings.push_back({row.m_RecordingName, next, i + 1});
        row.m_RecordingId = entry->second;
    }
    IWB("Test Manager: the trial list of '%s' with its recording indexes:\n", m_Folder.c_str());
    IW("%s", m_Trials.GetListing().c_str());
}

void CQvStroopTestManagement::LoadPreparedSounds() {
    CQvInjectBuffers* store = CQvInjectBuffers::GetCurrentInstance();
    const int count = static_cast<int>(m_Recordings.size());
    // Without a store, or with a store whose maximum sample count is not positive, no buffers are
    // made and every sound is skipped.
    if (!store || store->GetMaxSamples() <= 0) {
        QV_ASSERT(store && store->GetMaxSamples() > 0);
        IWR("Error: there is no store of recordings with a sample rate; the %d recordings get no "
            "buffers and no prepared sounds!\n",
            count);
        return;
    }
    // Entry indexes run from 1 to count, so count + 1 buffers let each index address its own
    // buffer, and slot 0 belongs to no entry.
    store->CreateBuffers(count + 1);
    for (const TQvRecordingEntry& entry : m_Recordings) {
        // Every row counts, the last one too: a name used only there still gets its sound.
        const CQvStimulusRow& row = m_Trials.GetRow(entry.row - 1);
        // A row with no stimulus or no sound path leaves its recording's buffer as CreateBuffers
        // made it.
        if (!row.m_pStimulus)
            continue;
        const std::string path = m_Trials.GetSoundPath(*row.m_pStimulus);
        if (path.empty())
            continue;
        // The sound comes from the first row that names the recording; that row's number goes
        // along for the loader's messages.
        CQvPreparedSoundLoader::Load(path, entry.name, entry.row, store->GetRecording(entry.index),
                                     store->GetStoreSampleRate());
    }
}

void CQvStroopTestManagement::CreateRecordingPanel() {
    // The panel is size cells by size cells, with 50 pixels added below the grid.
    const int size = CQvRecordingGrid::GridSize(static_cast<int>(m_RecordingMap.size()));
    m_pRecordingPanel = CreateQvSuperWindowEx(
        {100, 100},
        {CQvRecordingGrid::kCellWidth * size, CQvRecordingGrid::kCellHeight * size + 50},
        CQvRecordingGrid::kBackground, kGridName, "Recording Manipulation", nullptr, m_pParent,
        this, kPanelFlags);
    QV_ASSERT(m_pRecordingPanel);
    // The grid answers moves only while it is seen, as it was when the program last ran.
    m_Grid.SetVisible(m_pRecordingPanel && !m_pRecordingPanel->IsHidden());
}

// The list counts trials itself, so neither argument is passed on.
void CQvStroopTestManagement::MarkRow(int, bool) {
    m_List.MarkRow();
}

void CQvStroopTestManagement::ShowTestManager() {
    if (m_pTestManagerPanel)
        m_pTestManagerPanel->SetShow(true);
}

int CQvStroopTestManagement::MoveRecordingSelection(int dx, int dy) {
    return m_Grid.Move(dx, dy);
}

int CQvStroopTestManagement::SetRecordingSelection(int row, int column) {
    return m_Grid.Select(row, column);
}

void CQvStroopTestManagement::ShowRecordingManipulation(bool show) {
    m_Grid.Reset(show);
    if (m_pRecordingPanel)
        m_pRecordingPanel->SetShow(show);
}

int CQvStroopTestManagement::SaveRecordings(const std::string& folder) {
    CQvInjectBuffers* store = CQvInjectBuffers::GetCurrentInstance();
    // With no store the saver is not called, so its last folder stays as it was.
    if (!store) {
        IWR("Error: there is no store of recordings; nothing is saved!\n");
        return 0;
    }
    std::vector<TQvRecordingEntry> entries;
    entries.reserve(m_RecordingMap.size());
    // Iterating the map yields entries in name order, not index order. Index - 1 turns an index
    // counted from 1 into a vector position; for example, B (1) and A (2) are passed as A's entry,
    // then B's.
    for (const auto& [name, index] : m_RecordingMap)
        entries.push_back(m_Recordings[static_cast<std::size_t>(index - 1)]);
    return m_pSaver->Save(folder, entries, *store);
}

void CQvStroopTestManagement::SetSaveClock(CQvDateAndTimes::Clock clock) {
    // The clock is fixed when a saver is constructed, so a new saver replaces the old one, and the
    // old one's last folder is dropped with it.
    m_pSaver = std::make_unique<CQvRecordingSaver>(std::move(clock));
}

void CQvStroopTestManagement::OnMouse(unsigned message, WPARAM wParam, LPARAM lParam) {
    // The source is the panel name from the most recent kMsgPanelMouse message, so mouse input
    // from the trial list panel is ignored here.
    if (m_MouseSource != kGridName)
        return;
    // A move counts only as a drag, with the left button held.
    if (message == kMsgMouseMove && (wParam & kMouseLeftButton) == 0)
        return;
    // Pixels become cells by integer division: a y of 2.5 cell heights falls in row 2.
    const int row = MouseYFromLParam(lParam) / CQvRecordingGrid::kCellHeight;
    const int column = MouseXFromLParam(lParam) / CQvRecordingGrid::kCellWidth;
    std::pair<int, int> left{-1, -1};
    m_Grid.Select(row, column, &left);
    // Sent with the grid's lock released: the parent moves the selection itself on 1237.
    if (message == kMsgLButtonUp)
        SendMessage(m_pParent, kMsgRecordingPicked, static_cast<WPARAM>(left.first),
                    static_cast<LPARAM>(left.second));
}

LRESULT CQvStroopTestManagement::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kMsgPanelMouse:
        // The name is copied into a std::string, so the pointer need not outlive the message.
        if (wParam == 0 && lParam != 0)
            m_MouseSource = reinterpret_cast<const char*>(lParam);
        break;
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
        OnMouse(message, wParam, lParam);
        break;
    case kMsgVScroll:
        // The low word of wParam is the scroll code and the high word is the thumb position. For
        // example, 0x00070004 is code 4 at position 7; only that code updates m_ScrollPosition.
        if ((wParam & 0xFFFF) == kScrollThumbPosition) {
            const int position = static_cast<int>((wParam >> 16) & 0xFFFF);
            TraceDebug("CQvStroopTestManagement::WindowProc: Test Manager scrolled to %d (was "
                       "%d)\n",
                       position, m_ScrollPosition);
            m_ScrollPosition = position;
        }
        break;
    case kMsgClose: // the object lives until its module deletes it
    case kMsgPaint: // nothing to paint
    default:
        break;
    }
    // Every message, handled here or not, still goes on to CWnd::WindowProc, and its result is
    // what gets returned.
    return CWnd::WindowProc(message, wParam, lParam);
}

int CQvStroopTestManagement::SelectRecordingIndex(int index) {
    // The cells hold the names in map order, row by row.
    const int size = CQvRecordingGrid::GridSize(GetRecordingNameCount());
    int cell = 0;
    // Cells count from 0 in name order, so cell c is row c / size, column c % size. With size 3,
    // the fifth name (cell 4) is row 1, column 1. An index that no name has returns -1.
    for (const auto& [name, value] : m_RecordingMap) {
        if (value == index)
            return size > 0 ? SetRecordingSelection(cell / size, cell % size) : -1;
        ++cell;
    }
    return -1;
}
