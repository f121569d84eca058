#pragma once

#include "components/qvcomponentfactory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Oscilloscopes without windows that record what is asked of them, made by a factory that keeps
// the latest scope of every name. Safe to use from any thread, like the real ones.
struct TScopeRecord {
    TQvOscilloscopeParams params;
    bool hidden = false;
    std::string mouseMode;
    bool topIndication = true;
    std::map<int, std::pair<double, std::uint32_t>> vertical;   // index -> position, RGB
    std::map<int, std::pair<double, std::uint32_t>> horizontal; // index -> position, RGB
    int updates = 0;
    int lastBlockCount = 0;
    std::vector<short> lastSamples;
    bool destroyed = false;
};

class CRecordingScopes : public CQvComponentFactory {
public:
    std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvSuperWindow> CreateSuperWindow(const TQvSuperWindowParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvOscilloscope>
    CreateOscilloscope(const TQvOscilloscopeParams& params) override;

    // A copy of what the latest scope of that name was asked, and how many scopes were made.
    TScopeRecord Get(const std::string& name);
    int Created() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Created;
    }
    // Plays the user's hide/show of a window.
    void SetHidden(const std::string& name, bool hidden);

private:
    friend class CRecordingScope;
    std::mutex m_Lock;
    std::map<std::string, std::shared_ptr<TScopeRecord>> m_Latest;
    int m_Created = 0;
};
