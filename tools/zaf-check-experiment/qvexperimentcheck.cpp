/*
 * Checks an experiment folder in a fixed order. It loads the folder into a test definition backed
 * by two decoding screens, numbers the recordings, checks prelays, prepared sounds, every defined
 * sound and the three RTF texts, then prints a summary. Each problem is written as a red line in
 * the info log, and Run decides the exit status by counting red lines before and after, not from
 * return values. MyNumberRecordings must run first: MyListRecordings and MySummary read the ids
 * and m_RecordingCount it sets.
 */
#include "qvexperimentcheck.h"

#include "audiodata/qvwavefileiobaseext.h"
#include "audiodata/qvwavefileioext.h"
#include "experiment/qvzaftestdefinition.h"
#include "foundation/qvlog.h"
#include "foundation/qvpaths.h"
#include "qvdecodingscreen.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

// The presentation reads only this much of each text file.
constexpr std::uintmax_t kTextBytesShown = 10000;

// Counts every red line the info log holds so far; Run takes a difference, so red lines from
// before the check do not count.
int CountRedLines() {
    int n = 0;
    for (const TQvLogLine& line : GetLogLines(EQvLogChannel::Info))
        n += line.colour == EQvTextColour::Red ? 1 : 0;
    return n;
}

} // namespace

int CQvExperimentCheck::Run(const std::string& folder, int displayTime, int sampleRate) {
    // Taken before anything is written, so that only this run's red lines count.
    const int redBefore = CountRedLines();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        IWR("Error: '%s' is not a folder!\n", folder.c_str());
        return 1;
    }
    IWB("Checking the experiment in '%s'\n", folder.c_str());

    CQvDecodingScreen experimenterScreen;
    CQvDecodingScreen subjectScreen;
    CQvZafTestDefinition list(folder, &experimenterScreen, &subjectScreen);
    IW("%d pictures decoded for each screen\n", subjectScreen.GetLoadedCount());

    MyNumberRecordings(list);
    IWB("Trial list:\n");
    IW("%s", list.GetListing().c_str());
    MyCheckPrelays(list, displayTime);
    MyListRecordings(list, sampleRate);
    MyCheckSounds(list);
    MyCheckTexts(list.GetFolder());
    MySummary(list, subjectScreen.GetLoadedCount());

    // Warnings written with IWR, such as the sample-rate warning, are red too and so count here:
    // for example, 3 red lines before and 5 after give 2 errors and exit status 1.
    const int errors = CountRedLines() - redBefore;
    if (errors == 0) {
        IWG("No errors: the experiment loads as it is.\n");
        return 0;
    }
    IWR("%d error lines: see above.\n", errors);
    return 1;
}

// The same numbering the test manager gives: from 1, one number per distinct recording name in
// the order of its first row.
void CQvExperimentCheck::MyNumberRecordings(CQvZafTestDefinition& list) {
    // next is the last id given out and, after the loop, the number of recordings.
    int next = 0;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        CQvStimulusRow& row = list.GetRow(i);
        // "-" means the row has no recording, and a row whose id is not -1 was numbered by an
        // earlier row with the same name. For example, names A, B, A, - give ids 1, 2, 1, -1 and a
        // count of 2.
        if (row.m_RecordingName == "-" || row.m_RecordingId != -1)
            continue;
        ++next;
        for (int j = i; j < list.GetRowCount(); ++j)
            if (list.GetRow(j).m_RecordingName == row.m_RecordingName)
                list.GetRow(j).m_RecordingId = next;
    }
    m_RecordingCount = next;
}

// The presentation reports these only when the trial is shown; here they are found beforehand.
void CQvExperimentCheck::MyCheckPrelays(const CQvZafTestDefinition& list, int displayTime) {
    IW("Display time %d ms\n", displayTime);
    for (int i = 0; i < list.GetRowCount(); ++i) {
        const CQvStimulusRow& row = list.GetRow(i);
        // Only rows with the P flag carry a prelay to check.
        if (!row.m_bFlagP)
            continue;
        if (row.m_PrelayTime < 0)
            IWR("Error: Experiment.txt line %d: PrelayTime %d ms must not be negative!\n", i + 1,
                row.m_PrelayTime);
        else if (row.m_PrelayTime > displayTime)
            IWR("Error: Experiment.txt line %d: PrelayTime %d ms must not be greater than "
                "DisplayTime %d!\n",
                i + 1, row.m_PrelayTime, displayTime);
    }
}

void CQvExperimentCheck::MyListRecordings(const CQvZafTestDefinition& list, int sampleRate) {
    IWB("%d recordings (index 0 is the spare):\n", m_RecordingCount);
    const int rows = list.GetRowCount();
    // Ids run from 1 to m_RecordingCount; the spare at index 0 is not listed.
    for (int k = 1; k <= m_RecordingCount; ++k) {
        // The prepared sound comes from the first row of the recording, as the test manager
        // loads it.
        const CQvStimulusRow* first = nullptr;
        // Stops at the first row, in list order, that carries this id.
        for (int l = 0; l < rows && !first; ++l)
            if (list.GetRow(l).m_RecordingId == k)
                first = &list.GetRow(l);
        const std::string name = first ? first->m_RecordingName : std::string();
        const std::string sound =
            first && first->m_pStimulus ? list.GetSoundPath(*first->m_pStimulus) : std::string();
        // A recording with no row, no stimulus or no sound path has nothing prepared.
        if (sound.empty()) {
            IW("%2d %-10s no prepared sound: recorded in the session\n", k, name.c_str());
            continue;
        }
        if (!FileExists(sound)) {
            IW("%2d %-10s prepared sound '%s' is missing: the recording starts empty\n", k,
               name.c_str(), sound.c_str());
            continue;
        }
        IW("%2d %-10s prepared sound '%s'\n", k, name.c_str(), sound.c_str());
        // The program loads it without resampling and mixes its channels into one.
        CQvWaveFileIOBaseExt header;
        if (!header.OpenForReading(sound))
            continue; // told with the sounds below
        const int rate = header.GetSamplesPerSecond();
        const int channels = header.GetChannels();
        header.CloseReading();
        // For example, a 48000 Hz file in a 44100 Hz session.
        if (rate != sampleRate)
            IWR("Warning: prepared sound '%s' of recording %d runs at %d Hz, the session at %d "
                "Hz: it is played without resampling, at the wrong speed and pitch!\n",
                sound.c_str(), k, rate, sampleRate);
        if (channels != 1)
            IW("Warning: prepared sound '%s' of recording %d has %d channels; recordings have "
               "one, so its channels are mixed into one\n",
               sound.c_str(), k, channels);
    }
}

void CQvExperimentCheck::MyCheckSounds(const CQvZafTestDefinition& list) {
    // Every definition is checked, including those no row uses.
    for (const auto& [name, definition] : list.GetDefinitions().GetDefinitions()) {
        const std::string path = list.GetSoundPath(definition);
        if (!path.empty())
            MyCheckSound(name, path);
    }
}

// Read with the program's own wave reader, which says in red why it refuses a file.
void CQvExperimentCheck::MyCheckSound(const std::string& owner, const std::string& path) {
    if (!FileExists(path)) {
        IWR("Error: sound of '%s': '%s' does not exist!\n", owner.c_str(), path.c_str());
        return;
    }
    CQvWaveFileIOExt reader;
    if (!reader.ReadWaveFile(path, 1, 1)) {
        IWR("Error: sound of '%s': '%s' cannot be read!\n", owner.c_str(), path.c_str());
        return;
    }
    const std::int64_t frames = reader.GetFrameCount();
    // A file the reader accepts but that holds zero frames still counts as an error.
    if (frames <= 0) {
        IWR("Error: sound of '%s': '%s' holds no samples!\n", owner.c_str(), path.c_str());
        return;
    }
    const int rate = reader.GetSamplesPerSecond();
    IW("Sound of '%s': %d Hz, %d channel(s), %d bit, %.2f s\n", owner.c_str(), rate,
       reader.GetChannels(), reader.GetBitsPerSample(),
       rate > 0 ? static_cast<double>(frames) / rate : 0.0);
}

void CQvExperimentCheck::MySummary(const CQvZafTestDefinition& list, int pictures) {
    int rTrials = 0;
    int exchangeTrials = 0;
    int breaks = 0;
    std::string prelays;
    int prelayRows = 0;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        const CQvStimulusRow& row = list.GetRow(i);
        rTrials += row.m_bFlagR ? 1 : 0;
        breaks += row.m_bFlagB ? 1 : 0;
        // The exchange window opens on a recording trial with a prelay.
        exchangeTrials += row.m_bFlagP && row.m_RecordingName != "-" ? 1 : 0;
        if (row.m_bFlagP) {
            // The post-increment is zero on the first prelay row, so no separator is added:
            // prelays 50 and 100 give "50, 100" and the summary shows " (50, 100 ms)".
            prelays += (prelayRows++ ? ", " : "") + std::to_string(row.m_PrelayTime);
        }
    }
    int sounds = 0;
    for (const auto& entry : list.GetDefinitions().GetDefinitions())
        sounds += list.GetSoundPath(entry.second).empty() ? 0 : 1;
    IWB("Summary: %d trials, %d R trials, %d exchange trials, %d prelay rows%s%s%s, %d breaks, "
        "%d recordings, %d pictures, %d sounds\n",
        list.GetRowCount(), rTrials, exchangeTrials, prelayRows, prelayRows ? " (" : "",
        prelays.c_str(), prelayRows ? " ms)" : "", breaks, m_RecordingCount, pictures, sounds);
}

void CQvExperimentCheck::MyCheckTexts(const std::string& folder) {
    for (const char* name : {"IntroductionText.rtf", "BreakText.rtf", "CompletionText.rtf"}) {
        // The name is appended with no separator, so this relies on the folder string ending in
        // one.
        const std::string path = folder + name;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        // Any error from file_size, a missing file among them, is reported as not found and not in
        // red, since the program then shows an empty text.
        if (ec) {
            IW("%s: not found, an empty text is shown\n", name);
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        // The buffer is zero-filled, so a file shorter than five bytes compares unequal instead of
        // leaving unset bytes.
        char start[5] = {};
        file.read(start, 5);
        if (std::string(start, 5) != "{\\rtf")
            IWR("Error: %s is not an RTF file!\n", name);
        else if (size > kTextBytesShown)
            IWR("Error: %s has %ju bytes; only the first %ju are shown!\n", name, size,
                kTextBytesShown);
        else
            IW("%s: %ju bytes\n", name, size);
    }
}
