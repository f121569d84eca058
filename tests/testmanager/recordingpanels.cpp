/*
 * Records what the test manager does to control panels instead of drawing them. The factory builds
 * a RecordingPanel for each super-window request and indexes it by name. Each panel builds a
 * RecordingStatic for each AddStatic, owning the statics in add order and keeping an id map for
 * GetControlPointer. Each static keeps its creation arguments untouched and tracks later colour,
 * text, vertical position and shown state apart from them, under a mutex or in atomics, because
 * scrolls can arrive from another thread. ScopedRecordingPanels installs the factory on
 * construction and puts the previous one back on destruction.
 */
#include "recordingpanels.h"

// Current colour, text and y start from the creation arguments; added keeps those first values
// while the others change.
RecordingStatic::RecordingStatic(const TAdded& a)
    : added(a), m_Background(a.background), m_Text(a.text), m_Y(a.position.y) {}

void RecordingStatic::SetBackgroundColor(ColorF colour) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Background = colour;
}

ColorF RecordingStatic::GetBackgroundColor() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Background;
}

void RecordingStatic::SetText(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Text = text;
}

std::string RecordingStatic::GetText() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Text;
}

// No lock is taken because m_Y and m_Shown are atomics, so a scroll from the presentation thread
// can run while the test reads GetPosition or IsShown; dy accumulates, e.g. y 34 scrolled by -17
// twice reaches 0.
void RecordingStatic::VerticalScrollStatic(int dy, bool show) {
    m_Y += dy;
    m_Shown = show;
}

RecordingPanel::RecordingPanel(const TQvSuperWindowParams& p, bool hidden)
    : params(p), m_Hidden(hidden) {}

// Spin buttons are not recorded; every call returns null.
CQvSpinButton* RecordingPanel::AddSpinButton(int, const std::string&, double, double, double,
                                             double, int, const std::string&, ColorF, ColorF,
                                             CPoint, CSize, CSize) {
    return nullptr;
}

// A repeated id replaces the entry in m_ById, but both lines stay in m_Statics, so Statics still
// lists every call.
CQvStatic* RecordingPanel::AddStatic(int id, const std::string& text, const std::string& font,
                                     int size, bool flag, ColorF textColour, ColorF background,
                                     CPoint position, CSize size2) {
    auto line = std::make_unique<RecordingStatic>(RecordingStatic::TAdded{
        id, text, font, size, flag, textColour, background, position, size2});
    std::lock_guard<std::mutex> guard(m_Lock);
    m_ById[id] = line.get();
    m_Statics.push_back(std::move(line));
    return m_Statics.back().get();
}

void* RecordingPanel::GetControlPointer(int id) {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_ById.find(id);
    return it == m_ById.end() ? nullptr : static_cast<CQvStatic*>(it->second);
}

// Every call is logged, so a test can tell repeated shows from one; m_Hidden follows the latest
// call.
void RecordingPanel::SetShow(bool show) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_ShowCalls.push_back(show);
    m_Hidden = !show;
}

std::vector<RecordingStatic*> RecordingPanel::Statics() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<RecordingStatic*> result;
    for (const auto& line : m_Statics)
        result.push_back(line.get());
    return result;
}

std::vector<bool> RecordingPanel::ShowCalls() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_ShowCalls;
}

std::unique_ptr<CQvSuperWindow>
RecordingPanelFactory::CreateSuperWindow(const TQvSuperWindowParams& params) {
    // The map keeps only a raw pointer while the caller owns the panel; a later panel of the same
    // name replaces the entry.
    auto panel = std::make_unique<RecordingPanel>(params, hiddenAtStart.count(params.name) != 0);
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Panels[params.name] = panel.get();
    return panel;
}

RecordingPanel* RecordingPanelFactory::Panel(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    auto it = m_Panels.find(name);
    return it == m_Panels.end() ? nullptr : it->second;
}

// Member order matters: m_Factory exists before it is installed, and m_Previous keeps what the
// install returns for the destructor to put back.
ScopedRecordingPanels::ScopedRecordingPanels()
    : m_Factory(std::make_shared<RecordingPanelFactory>()),
      m_Previous(SetQvComponentFactory(m_Factory)) {}

ScopedRecordingPanels::~ScopedRecordingPanels() {
    SetQvComponentFactory(m_Previous);
}
