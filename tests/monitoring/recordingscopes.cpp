/*
 * Each scope made here writes every call it records into a TScopeRecord that it shares with the
 * factory, always under the factory's one mutex, so tests on another thread can read it through
 * Get. The factory keeps only the latest record for each name. Because that record is a shared
 * pointer, Get can still see it after its scope is destroyed, and the destructor's destroyed flag
 * is readable. Trigger, free-run, mean, erase and double-buffer calls are accepted but leave the
 * record at its defaults.
 */
#include "monitoring/recordingscopes.h"

class CRecordingScope : public CQvOscilloscope {
public:
    // Every Change and IsHidden locks the owner's mutex through this reference, so the factory
    // must outlive each scope it made.
    CRecordingScope(CRecordingScopes& owner, std::shared_ptr<TScopeRecord> record)
        : m_Owner(owner), m_Record(std::move(record)) {}
    ~CRecordingScope() override {
        Change([](TScopeRecord& r) { r.destroyed = true; });
    }

    // The index is a map key, so setting the same index again replaces that line's position and
    // colour.
    void SetHorizontalLine(int index, double y, ColorF colour, int) override {
        Change([&](TScopeRecord& r) { r.horizontal[index] = {y, Rgb(colour)}; });
    }
    void SetVerticalLine(int index, double x, ColorF colour, int) override {
        Change([&](TScopeRecord& r) { r.vertical[index] = {x, Rgb(colour)}; });
    }
    void SetMouseMarkerMode(const std::string& mode) override {
        Change([&](TScopeRecord& r) { r.mouseMode = mode; });
    }
    void SetFreeRunMode(bool) override {}
    void SetTrigLevel(double) override {}
    void SetTopValueIndication(bool show, ColorF, int) override {
        Change([&](TScopeRecord& r) { r.topIndication = show; });
    }
    void SetMeanValueIndication(bool, ColorF, int) override {}
    void UpdateNew(CQvBuffer<short>& buffer) override {
        Change([&](TScopeRecord& r) {
            ++r.updates;
            r.lastBlockCount = buffer.m_BlockCount;
            // With a positive block count, the recorded length is 64 samples per block, capped at
            // the buffer size: 3 blocks of a 1024-sample buffer record 192 samples. A count of 0
            // or less records the whole buffer.
            const int n = buffer.m_BlockCount > 0
                              ? std::min(buffer.m_BlockCount * 64, buffer.GetSize())
                              : buffer.GetSize();
            r.lastSamples.assign(buffer.GetData(), buffer.GetData() + n);
        });
    }
    void Update(CQvBuffer<double>&, CQvBuffer<double>&, CQvBuffer<double>&,
                CQvBuffer<double>&) override {}
    void EraseAll() override {}
    void SetMouseCursorTextScaleFactor(double) override {}
    CWnd* GetCWnd() override { return nullptr; }
    void SetShow(bool show) override {
        Change([&](TScopeRecord& r) { r.hidden = !show; });
    }
    // Locks directly rather than through Change, which is not const; the lock is reachable through
    // the owner reference.
    bool IsHidden() const override {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        return m_Record->hidden;
    }
    void SetDrawSkipModule(int) override {}

private:
    static std::uint32_t Rgb(ColorF c) {
        // Each channel is scaled to 0..255 and rounded, so 1.0 gives 255 and 0xF0/255 gives 240.
        // They are packed as 0xRRGGBB and alpha is dropped.
        const auto byte = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    template <typename F>
    void Change(F change) {
        std::lock_guard<std::mutex> guard(m_Owner.m_Lock);
        change(*m_Record);
    }

    CRecordingScopes& m_Owner;
    std::shared_ptr<TScopeRecord> m_Record;
};

std::unique_ptr<CQvOscilloscope>
CRecordingScopes::CreateOscilloscope(const TQvOscilloscopeParams& params) {
    // A second scope of the same name replaces the map entry. The older scope keeps writing to its
    // own record, which Get no longer reaches, while m_Created still counts both.
    auto record = std::make_shared<TScopeRecord>();
    record->params = params;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Latest[params.name] = record;
        ++m_Created;
    }
    return std::make_unique<CRecordingScope>(*this, record);
}

TScopeRecord CRecordingScopes::Get(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const auto it = m_Latest.find(name);
    // An unknown name gives a default record (no updates, not destroyed) rather than an error.
    return it == m_Latest.end() ? TScopeRecord{} : *it->second;
}

void CRecordingScopes::SetHidden(const std::string& name, bool hidden) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // An unknown name is ignored.
    if (const auto it = m_Latest.find(name); it != m_Latest.end())
        it->second->hidden = hidden;
}
