/*
 * Gives tests windowless oscilloscopes that write each setting and streamed trace into a
 * TLatencyScopeRecord instead of drawing. CreateOscilloscope makes a record, files it under the
 * scope's name in m_Latest and hands it to a CLatencyScope, so the scope and the factory share
 * that record. Every write and read goes through the factory's m_Lock, so Get copies a consistent
 * record while scopes are driven from other threads.
 */
#include "monitoring/latencyscopes.h"

class CLatencyScope : public CQvOscilloscope {
public:
    // Holds the owner by reference, so the factory must outlive each scope it made.
    CLatencyScope(CLatencyScopes& owner, std::shared_ptr<TLatencyScopeRecord> record)
        : m_Owner(owner), m_Record(std::move(record)) {}
    // The record is shared, so it outlives the scope, and Get can still report destroyed as true
    // afterwards.
    ~CLatencyScope() override {
        Change([](TLatencyScopeRecord& r) { r.destroyed = true; });
    }

    void SetHorizontalLine(int, double, ColorF, int) override {}
    void SetVerticalLine(int, double, ColorF, int) override {}
    void SetMouseMarkerMode(const std::string&) override {}
    void SetFreeRunMode(bool freeRun) override {
        Change([&](TLatencyScopeRecord& r) { r.freeRun = freeRun; });
    }
    void SetTrigLevel(double level) override {
        Change([&](TLatencyScopeRecord& r) { r.trigLevels.push_back(level); });
    }
    void SetTopValueIndication(bool show, ColorF, int) override {
        Change([&](TLatencyScopeRecord& r) { r.topIndication = show; });
    }
    void SetMeanValueIndication(bool show, ColorF, int) override {
        Change([&](TLatencyScopeRecord& r) { r.meanIndication = show; });
    }
    void UpdateNew(CQvBuffer<short>&) override {}
    void Update(CQvBuffer<double>& trace1, CQvBuffer<double>& trace2, CQvBuffer<double>& trace3,
                CQvBuffer<double>& trace4) override {
        Change([&](TLatencyScopeRecord& r) {
            ++r.updates;
            // Trace 1 is appended as a new entry on each update; traces 2 to 4 keep only their
            // sizes from the last call.
            r.firstTraces.emplace_back(trace1.GetData(), trace1.GetData() + trace1.GetSize());
            r.otherTraceSizes = {trace2.GetSize(), trace3.GetSize(), trace4.GetSize()};
        });
    }
    void EraseAll() override {
        Change([](TLatencyScopeRecord& r) { ++r.erases; });
    }
    void SetMouseCursorTextScaleFactor(double factor) override {
        Change([&](TLatencyScopeRecord& r) { r.cursorFactor = factor; });
    }
    CWnd* GetCWnd() override { return nullptr; }
    void SetShow(bool show) override {
        Change([&](TLatencyScopeRecord& r) { r.shown = show; });
    }
    bool IsHidden() const override {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        return !m_Record->shown;
    }
    void SetDrawSkipModule(int n) override {
        Change([&](TLatencyScopeRecord& r) { r.drawSkip = n; });
    }

private:
    // Every mutation runs here under the owner's lock, the same lock Get and IsHidden take.
    template <typename F>
    void Change(F change) {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        change(*m_Record);
    }

    CLatencyScopes& m_Owner;
    std::shared_ptr<TLatencyScopeRecord> m_Record;
};

std::unique_ptr<CQvOscilloscope>
CLatencyScopes::CreateOscilloscope(const TQvOscilloscopeParams& params) {
    auto record = std::make_shared<TLatencyScopeRecord>();
    record->params = params;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // A later scope with the same name replaces this entry; the older scope keeps writing to
        // its own record, which Get no longer returns.
        m_Latest[params.name] = record;
    }
    return std::make_unique<CLatencyScope>(*this, record);
}

TLatencyScopeRecord CLatencyScopes::Get(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const auto it = m_Latest.find(name);
    // An unknown name yields a default record rather than an error, and the copy is taken while
    // the lock is held.
    return it == m_Latest.end() ? TLatencyScopeRecord{} : *it->second;
}
