#pragma once

#include "components/qvcomponentfactory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Oscilloscopes without windows that keep the settings and streamed traces they are given, for
// the modules that plot through Update. Safe to use from any thread, like the real ones.
struct TLatencyScopeRecord {
    TQvOscilloscopeParams params;
    bool shown = false;
    int drawSkip = 0;
    bool freeRun = true;
    bool topIndication = true;
    bool meanIndication = true;
    std::vector<double> trigLevels; // every level set, in order
    double cursorFactor = 0.0;
    int erases = 0;
    int updates = 0;
    std::vector<std::vector<double>> firstTraces; // trace 1 of every update
    std::vector<int> otherTraceSizes;             // sizes of traces 2 to 4 of the last update
    bool destroyed = false;
};

class CLatencyScopes : public CQvComponentFactory {
public:
    std::unique_ptr<CQvDirect2D> CreateDirect2D(const TQvDirect2DParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvSuperWindow> CreateSuperWindow(const TQvSuperWindowParams&) override {
        return nullptr;
    }
    std::unique_ptr<CQvOscilloscope>
    CreateOscilloscope(const TQvOscilloscopeParams& params) override;

    // A copy of what the latest scope of that name was asked.
    TLatencyScopeRecord Get(const std::string& name);

private:
    friend class CLatencyScope;
    std::mutex m_Lock;
    std::map<std::string, std::shared_ptr<TLatencyScopeRecord>> m_Latest;
};
