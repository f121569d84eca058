#pragma once

#include "audio/qvinjectbuffers.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "support/tempfolder.h"
#include "testmanager/qvstrooptestmanagement.h"
#include "windowing/cwnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CQvDirect2D;

// The main view's side of the grid: it records every message 1237 (row, column) and answers it as
// the view does, by putting the grid's selection there (onPicked).
class ParentWnd : public CWnd {
public:
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
    std::function<void(int row, int column)> onPicked;
    std::vector<std::pair<int, int>> Picks() const;

private:
    mutable std::mutex m_Lock;
    std::vector<std::pair<int, int>> m_Picks;
};

// A one-channel 16-bit wave file of the samples at the rate.
std::string WaveFileBytes(int rate, const std::vector<short>& samples);
// n samples of a saw tooth that never repeats within 65536 samples.
std::vector<short> Saw(int n, int step = 7);

// The samples of a wave file as the program's wave reader hands them to the store.
std::vector<int> ReadAsStoreSamples(const std::string& path);
// The raw 16-bit samples and the rate of a file this program wrote (empty when unreadable).
std::vector<short> ReadRaw16(const std::string& path, int& rate);

bool InfoContains(const std::string& fragment, EQvTextColour colour);
int RedLineCount();

// Runs the event loop until the condition holds (false after 20 s: a guard against a hang, not
// a measure of speed).
bool ProcessEventsUntil(const std::function<bool()>& condition);
void InstallQtComponentsOnce();

// An experiment folder of word stimuli (Red, Green, Blue, Long, Fast and Gone with prepared sounds
// named in their definitions, Plain without one) and its test manager over a store of
// recordings. The sound files are the test's to write.
class TestManagerTest : public ::testing::Test {
protected:
    static constexpr int kRate = 8000;
    static const char* const kDefinitions;

    void SetUp() override;
    void TearDown() override;

    // Writes Experiment.txt (lines ended by CR LF) and builds the trial list and test manager.
    void Load(const std::vector<std::string>& lines, int storeRate = kRate);
    // Builds them for a folder that holds its experiment already (a demo).
    void LoadFolder(const std::string& experimentFolder, int storeRate,
                    CQvDirect2D* experimenterScreen = nullptr);
    CQvBuffer<int>& Recording(const std::string& name);

    TempFolder folder;
    ParentWnd parent;
    std::unique_ptr<CQvInjectBuffers> store;
    std::unique_ptr<CQvZafTestDefinition> trials;
    std::unique_ptr<CQvStroopTestManagement> manager;
};
