/*
 * Shared fixture and helpers for the test manager tests. SetUp installs the Qt components once per
 * process, marks both panels shown in the registry and clears the log. Load writes the stimulus
 * definitions and an Experiment.txt into the temporary folder; LoadFolder then builds the store,
 * trial list and manager in that order, and the manager is handed the trial list and the parent
 * window. TearDown and LoadFolder drop the manager first, so it never outlives what it was given.
 * The other helpers build and read 16-bit wave files, search the info log and pump the Qt event
 * loop until a condition holds.
 */
#include "testmanagertestsupport.h"

#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/qvwavefileioext.h"
#include "audiodata/wavetestfiles.h"
#include "components/qvqtcomponentfactory.h"
#include "foundation/qvregistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Seven stimuli with CR LF line ends; Plain is the only one without a Sound element.
const char* const TestManagerTest::kDefinitions =
    "<?xml version=\"1.0\"?>\r\n"
    "<StimulusList>\r\n"
    " <Stimulus Name=\"Red\"><Color>200 0 0</Color><Sound>red.wav</Sound></Stimulus>\r\n"
    " <Stimulus Name=\"Green\"><Color>0 150 0</Color><Sound>green.wav</Sound></Stimulus>\r\n"
    " <Stimulus Name=\"Blue\"><Color>0 0 220</Color><Sound>Blue.WAV</Sound></Stimulus>\r\n"
    " <Stimulus Name=\"Plain\"><Color>0 0 0</Color></Stimulus>\r\n"
    " <Stimulus Name=\"Long\"><Color>0 0 0</Color><Sound>long.wav</Sound></Stimulus>\r\n"
    " <Stimulus Name=\"Fast\"><Color>0 0 0</Color><Sound>fast.wav</Sound></Stimulus>\r\n"
    " <Stimulus Name=\"Gone\"><Color>0 0 0</Color><Sound>gone.wav</Sound></Stimulus>\r\n"
    "</StimulusList>\r\n";

LRESULT ParentWnd::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (message == kMsgRecordingPicked) {
        const int row = static_cast<int>(wParam);
        const int column = static_cast<int>(lParam);
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Picks.emplace_back(row, column);
        }
        if (onPicked)
            onPicked(row, column);
    }
    // Every message, picked or not, still reaches the base window procedure.
    return CWnd::WindowProc(message, wParam, lParam);
}

std::vector<std::pair<int, int>> ParentWnd::Picks() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Picks;
}

std::string WaveFileBytes(int rate, const std::vector<short>& samples) {
    using namespace wavetest;
    return Riff(Chunk("fmt ", Fmt16(1, 1, rate, 16)) + Chunk("data", Samples(samples)));
}

std::vector<short> Saw(int n, int step) {
    std::vector<short> samples(static_cast<std::size_t>(n));
    // Values start at -30000 and wrap every 60000/step samples: with step 7, sample 1 is -29993
    // and sample 10000 is 70000 % 60000 - 30000 = -20000.
    for (int i = 0; i < n; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<short>((i * step) % 60000 - 30000);
    return samples;
}

std::vector<int> ReadAsStoreSamples(const std::string& path) {
    CQvWaveFileIOExt reader;
    CQvBuffer<int> samples;
    // Either a read failure or a copy failure gives an empty result, so the two cannot be told
    // apart.
    if (!reader.ReadWaveFile(path, 1, 1) || !reader.GetWavefileBufferCopyInt(samples))
        return {};
    return {samples.GetData(), samples.GetData() + samples.GetSize()};
}

std::vector<short> ReadRaw16(const std::string& path, int& rate) {
    CQvWaveFileIOBaseExt reader;
    // rate stays 0 on every early return, including for a file that is not 16-bit mono.
    rate = 0;
    if (!reader.OpenForReading(path) || reader.GetBitsPerSample() != 16 ||
        reader.GetChannels() != 1)
        return {};
    rate = reader.GetSamplesPerSecond();
    std::vector<short> samples(static_cast<std::size_t>(reader.GetFrameCount()));
    // Two bytes per frame holds only because the check above admits just 16-bit mono; a short read
    // also returns empty, though rate is already set by then.
    const std::int64_t bytes = static_cast<std::int64_t>(samples.size()) * 2;
    if (reader.ReadData(samples.data(), bytes) != bytes)
        return {};
    return samples;
}

bool InfoContains(const std::string& fragment, EQvTextColour colour) {
    return LogContains(EQvLogChannel::Info, fragment, colour);
}

// Counts every info log line coloured red, whatever its text.
int RedLineCount() {
    int n = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        n += line.colour == EQvTextColour::Red ? 1 : 0;
    return n;
}

bool ProcessEventsUntil(const std::function<bool()>& condition) {
    QElapsedTimer guard;
    guard.start();
    // The condition is checked before any wait, so one that already holds returns at once; each
    // pass processes events for up to 10 ms, and the loop gives up once 20000 ms have elapsed.
    while (!condition()) {
        if (guard.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

void InstallQtComponentsOnce() {
    static std::once_flag once;
    // call_once lets every test's SetUp call this while the components are installed only once per
    // process.
    std::call_once(once, [] { InstallQtComponents(); });
}

void TestManagerTest::SetUp() {
    InstallQtComponentsOnce();
    // Both panels open shown unless a test says otherwise.
    WriteRegistryInt("Windows", "Test Manager_WindowShow", 1);
    WriteRegistryInt("Windows", "Recording_Manipulation_WindowShow", 1);
    // Clearing here makes InfoContains and RedLineCount see only this test's lines.
    ClearLogLines();
}

void TestManagerTest::TearDown() {
    // Reverse of construction: the manager goes first because it was given the trial list and the
    // parent.
    manager.reset();
    trials.reset();
    store.reset();
}

void TestManagerTest::Load(const std::vector<std::string>& lines, int storeRate) {
    folder.WriteFile("StimulusDefinitions.xml", kDefinitions);
    // Each line gets CR LF, the last one too: {"a", "b"} becomes "a\r\nb\r\n", and no lines give
    // an empty file.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    folder.WriteFile("Experiment.txt", text);
    LoadFolder(folder.Path(), storeRate);
}

void TestManagerTest::LoadFolder(const std::string& experimentFolder, int storeRate,
                                 CQvDirect2D* experimenterScreen) {
    // The old manager is destroyed before the store and trial list it was built over are replaced.
    manager.reset();
    store = std::make_unique<CQvInjectBuffers>(storeRate);
    trials = std::make_unique<CQvZafTestDefinition>(experimentFolder, experimenterScreen, nullptr);
    manager = std::make_unique<CQvStroopTestManagement>(*trials, &parent, experimentFolder);
}

CQvBuffer<int>& TestManagerTest::Recording(const std::string& name) {
    const auto& map = manager->GetRecordingMap();
    const auto it = map.find(name);
    // A missing name fails the test but still continues with index -1.
    EXPECT_NE(it, map.end()) << name;
    return store->GetRecording(it == map.end() ? -1 : it->second);
}
