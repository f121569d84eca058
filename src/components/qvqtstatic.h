#pragma once

#include "components/qvstatic.h"

#include <QFont>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CQvStaticUpdateQueue;

// A line of static text. Its position, visibility, colour and text are kept here and may be set
// from any thread (the test manager scrolls its list from the presentation thread); the widget
// follows them in one queued call per burst of changes: the panel's, when the line is given the
// panel's update queue, else its own. Mouse messages pass through to the panel.
class CQvQtStatic : public QWidget, public CQvStatic {
public:
    CQvQtStatic(QWidget* parent, int id, const std::string& text, const QFont& font,
                ColorF textColour, ColorF background, CPoint position, CSize size,
                CQvStaticUpdateQueue* queue = nullptr);

    int GetId() const override { return m_Id; }
    void SetBackgroundColor(ColorF colour) override;
    ColorF GetBackgroundColor() const override;
    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void VerticalScrollStatic(int dy, bool show) override;
    CPoint GetPosition() const override;
    bool IsShown() const override { return m_Shown.load(std::memory_order_relaxed); }

    // GUI thread: brings the widget up to date when a worker changed the line.
    void ApplyIfChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RequestApply();
    void Apply();

    const int m_Id;
    CQvStaticUpdateQueue* const m_Queue;
    const std::uint32_t m_TextColour;
    std::atomic<std::uint32_t> m_Background;
    std::atomic<int> m_X;
    std::atomic<int> m_Y;
    std::atomic<bool> m_Shown{true};
    std::atomic<bool> m_ApplyQueued{false};
    std::atomic<bool> m_Changed{false};
    mutable std::mutex m_TextLock;
    std::string m_Text;
};
