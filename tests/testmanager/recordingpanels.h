#pragma once

#include "components/qvcomponentfactory.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Control panels without windows that record what the test manager asks of them: the creation
// parameters, every static line with the arguments it was added with, and what became of it.
// Installed through the component factory; the factory it replaced comes back when it goes.

class RecordingStatic : public CQvStatic {
public:
    struct TAdded {
        int id = 0;
        std::string text;
        std::string font;
        int size = 0;
        bool flag = true;
        ColorF textColour;
        ColorF background;
        CPoint position;
        CSize size2;
    };
    explicit RecordingStatic(const TAdded& added);

    const TAdded added;
    int GetId() const override { return added.id; }
    void SetBackgroundColor(ColorF colour) override;
    ColorF GetBackgroundColor() const override;
    void SetText(const std::string& text) override;
    std::string GetText() const override;
    void VerticalScrollStatic(int dy, bool show) override;
    CPoint GetPosition() const override { return {added.position.x, m_Y.load()}; }
    bool IsShown() const override { return m_Shown.load(); }

private:
    mutable std::mutex m_Lock;
    ColorF m_Background;
    std::string m_Text;
    std::atomic<int> m_Y;
    std::atomic<bool> m_Shown{true};
};

class RecordingPanel : public CQvSuperWindow {
public:
    RecordingPanel(const TQvSuperWindowParams& params, bool hidden);

    const TQvSuperWindowParams params;
    CQvSpinButton* AddSpinButton(int, const std::string&, double, double, double, double, int,
                                 const std::string&, ColorF, ColorF, CPoint, CSize, CSize) override;
    CQvStatic* AddStatic(int id, const std::string& text, const std::string& font, int size,
                         bool flag, ColorF textColour, ColorF background, CPoint position,
                         CSize size2) override;
    void* GetControlPointer(int id) override;
    const std::string& GetName() const override { return params.name; }
    CWnd* GetCWnd() override { return nullptr; }
    void SetShow(bool show) override;
    bool IsHidden() const override { return m_Hidden.load(); }

    // The lines in the order they were added.
    std::vector<RecordingStatic*> Statics() const;
    std::vector<bool> ShowCalls() const;

private:
    mutable std::mutex m_Lock;
    std::vector<std::unique_ptr<RecordingStatic>> m_Statics;
    std::map<int, RecordingStatic*> m_ById;
    std::vector<bool> m_ShowCalls;
    std::atomic<bool> m_Hidden;
};

class RecordingPanelFactory : public CQvComponentFactory {
public:
    std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvSuperWindow> CreateSuperWindow(const TQvSuperWindowParams& params) override;
    std::unique_ptr<CQvOscilloscope> CreateOscilloscope(const TQvOscilloscopeParams&) override {
        return nullptr;
    }

    // Panels of these names start hidden (their remembered show state).
    std::set<std::string> hiddenAtStart;
    // The panel made last under the name (owned by whoever asked for it), or null.
    RecordingPanel* Panel(const std::string& name) const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, RecordingPanel*> m_Panels;
};

// Installs a RecordingPanelFactory for as long as it lives.
class ScopedRecordingPanels {
public:
    ScopedRecordingPanels();
    ~ScopedRecordingPanels();
    ScopedRecordingPanels(const ScopedRecordingPanels&) = delete;
    ScopedRecordingPanels& operator=(const ScopedRecordingPanels&) = delete;
    RecordingPanelFactory& operator*() { return *m_Factory; }
    RecordingPanelFactory* operator->() { return m_Factory.get(); }

private:
    std::shared_ptr<RecordingPanelFactory> m_Factory;
    std::shared_ptr<CQvComponentFactory> m_Previous;
};
