#include "audio/filesizelimit.h"
#include "audiodata/wavetestfiles.h"
#include "foundation/qvdateandtimes.h"
#include "recordingscreen.h"
#include "testmanagertestsupport.h"

#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool HaveSox() {
    return !wavetest::RunCommand("command -v soxi 2>/dev/null").empty();
}

using PreparedSoundTest = TestManagerTest;
using SaveRecordingsTest = TestManagerTest;

// Each recording name of a demo gets the prepared sound of the first row that names it, read by
// the program's wave reader into the start of its recording: named in the definition and found
// under "Multimedia" (Stroop), or found beside the picture (picture naming).
TEST_F(PreparedSoundTest, DemoRecordingsStartWithTheirPreparedSounds) {
    struct TCase {
        const char* demo;
        std::vector<std::string> names; // in the order of their first rows
    };
    const TCase cases[] = {
        {"Stroop", {"red", "green", "blue", "yellow"}},
        {"PictureNaming", {"sun", "house", "tree", "fish", "car", "star"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.demo);
        ClearLogLines();
        RecordingScreen screen;
        const std::string demo = std::string(ZAF_DEMOS_DIR) + "/" + c.demo;
        LoadFolder(demo, 44100, &screen);
        EXPECT_EQ(RedLineCount(), 0);
        ASSERT_EQ(manager->GetRecordingNameCount(), static_cast<int>(c.names.size()));
        EXPECT_EQ(store->GetRecordingCount(), static_cast<int>(c.names.size()) + 1);
        for (int i = 0; i < static_cast<int>(c.names.size()); ++i) {
            const std::string& name = c.names[static_cast<std::size_t>(i)];
            SCOPED_TRACE(name);
            EXPECT_EQ(manager->GetRecordingMap().at(name), i + 1);
            const std::vector<int> file = ReadAsStoreSamples(demo + "/Multimedia/" + name + ".wav");
            ASSERT_FALSE(file.empty());
            const CQvBuffer<int>& recording = Recording(name);
            EXPECT_EQ(recording.m_BlockCount, static_cast<int>(file.size()) / 64);
            EXPECT_EQ(recording.m_StartMark, 0);
            EXPECT_EQ(recording.m_EndMark, 0);
            EXPECT_TRUE(std::equal(file.begin(), file.end(), recording.GetData()));
            EXPECT_EQ(recording[static_cast<int>(file.size())], 0);
        }
        EXPECT_EQ(store->GetRecording(0).m_BlockCount, 0) << "index 0 is never given";
    }
}

// The last row is a trial like any other: a name that only it carries gets its sound too. Sound
// names match files in "MultiMedia" whatever their letter case. A definition without a sound
// leaves its recording empty; a missing file is a red line naming the recording, and the other
// sounds are loaded all the same.
TEST_F(PreparedSoundTest, EveryRowsSoundIsLoadedTheLastRowsToo) {
    folder.WriteFile("MultiMedia/red.wav", WaveFileBytes(kRate, Saw(1000)));
    folder.WriteFile("MultiMedia/blue.wav", WaveFileBytes(kRate, Saw(700, 11)));
    folder.WriteFile("MultiMedia/green.wav", WaveFileBytes(kRate, Saw(640, 5)));
    Load({"red\tRed\tRED\tR", "-\tBlue\tBLUE\t-", "silent\tPlain\tX\t-", "blue\tBlue\tBLUE\t-",
          "gone\tGone\tX\t-", "last\tGreen\tGREEN\t-"});
    struct TCase {
        const char* name;
        int blocks;
    };
    const TCase cases[] = {{"red", 15}, {"silent", 0}, {"blue", 10}, {"gone", 0}, {"last", 10}};
    for (const TCase& c : cases)
        EXPECT_EQ(Recording(c.name).m_BlockCount, c.blocks) << c.name;
    EXPECT_EQ(Recording("last")[639], ReadAsStoreSamples(folder.File("MultiMedia/green.wav"))[639]);
    EXPECT_TRUE(InfoContains("recording 'gone' (row 5)", EQvTextColour::Red));
}

// A prepared sound longer than the ten seconds a recording holds is cut to the recording's
// length, with a red line; a sound at another rate is loaded as it is, with a red line naming
// the file and both rates.
TEST_F(PreparedSoundTest, LongAndOtherRateSoundsAreLoadedWithARedLine) {
    const std::vector<short> twelveSeconds = Saw(12 * kRate);
    folder.WriteFile("Multimedia/long.wav", WaveFileBytes(kRate, twelveSeconds));
    folder.WriteFile("Multimedia/fast.wav", WaveFileBytes(2 * kRate, Saw(4000, 3)));
    Load({"long\tLong\tX\t-", "fast\tFast\tX\t-"});

    const CQvBuffer<int>& cut = Recording("long");
    ASSERT_EQ(cut.GetSize(), 10 * kRate);
    EXPECT_EQ(cut.m_BlockCount, 10 * kRate / 64);
    const std::vector<int> file = ReadAsStoreSamples(folder.File("Multimedia/long.wav"));
    EXPECT_TRUE(std::equal(cut.GetData(), cut.GetData() + cut.GetSize(), file.begin()));
    EXPECT_TRUE(InfoContains("long.wav' is 12.0 s long", EQvTextColour::Red));

    const CQvBuffer<int>& fast = Recording("fast");
    EXPECT_EQ(fast.m_BlockCount, 4000 / 64);
    const std::vector<int> fastFile = ReadAsStoreSamples(folder.File("Multimedia/fast.wav"));
    EXPECT_TRUE(std::equal(fastFile.begin(), fastFile.end(), fast.GetData())) << "not resampled";
    EXPECT_TRUE(
        InfoContains("fast.wav' runs at 16000 Hz, the recordings at 8000 Hz", EQvTextColour::Red));
    EXPECT_EQ(RedLineCount(), 2);
}

// Each recording goes to "<folder>/YYYYMMDD_hhmmss/<name>.wav", 16 bits at the store's rate,
// with end mark - start mark samples; where that is not positive (never trimmed, cut backwards)
// the recording's valid length, and never more than the recording holds. A recording without a
// block is not saved.
TEST_F(SaveRecordingsTest, SavedFilesHoldTheRateAndTheSamplesToKeep) {
    Load({"trimmed\tPlain\tX\t-", "prepared\tPlain\tX\t-", "backwards\tPlain\tX\t-",
          "beyond\tPlain\tX\t-", "empty\tPlain\tX\t-"});
    struct TCase {
        const char* name;
        int blocks, start, end;
        int samples; // expected in the file; 0: no file
    };
    const TCase cases[] = {
        {"trimmed", 40, 100, 1100, 1000},
        {"prepared", 10, 0, 0, 640},
        {"backwards", 20, 2000, 500, 1280},
        {"beyond", 5, 0, 90000, 10 * kRate},
        {"empty", 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        CQvBuffer<int>& recording = Recording(c.name);
        for (int i = 0; i < recording.GetSize(); ++i)
            recording[i] = (i % 30000) * 65536;
        recording.m_BlockCount = c.blocks;
        recording.m_StartMark = c.start;
        recording.m_EndMark = c.end;
    }
    TempFolder saves;
    EXPECT_EQ(manager->SaveRecordings(saves.Path()), 4);
    const std::set<std::string> folders = Entries(saves.Path());
    ASSERT_EQ(folders.size(), 1u);
    const std::string stamp = *folders.begin();
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{8}_[0-9]{6}"))) << stamp;
    const std::string target = saves.File(stamp) + "/";
    EXPECT_EQ(Entries(target), (std::set<std::string>{"trimmed.wav", "prepared.wav",
                                                      "backwards.wav", "beyond.wav"}));
    const bool sox = HaveSox();
    for (const TCase& c : cases) {
        if (c.samples == 0)
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = target + c.name + ".wav";
        int rate = 0;
        const std::vector<short> samples = ReadRaw16(path, rate);
        EXPECT_EQ(rate, kRate);
        ASSERT_EQ(static_cast<int>(samples.size()), c.samples);
        for (int i = 0; i < c.samples; i += 97)
            ASSERT_EQ(samples[static_cast<std::size_t>(i)], i % 30000) << i;
        if (sox) {
            EXPECT_EQ(wavetest::RunCommand("soxi -r '" + path + "'"), "8000\n");
            EXPECT_EQ(wavetest::RunCommand("soxi -s '" + path + "'"),
                      std::to_string(c.samples) + "\n");
        }
    }
    EXPECT_TRUE(InfoContains("4 recordings saved to '" + target + "'", EQvTextColour::Blue));
    // The recordings keep their own header: 32-bit samples at the store's rate.
    EXPECT_EQ(Recording("trimmed").GetBitsPerSample(), 32);
    EXPECT_EQ(Recording("trimmed").GetSamplesPerSecond(), kRate);
}

// Recording names become file names. A name that is empty, "." or "..", or holds "/", "\" or a
// control character is not written anywhere: a red line names it and its row, and the other
// recordings are saved all the same.
TEST_F(SaveRecordingsTest, UnsafeNamesAreRefusedAndTheOthersSaved) {
    struct TCase {
        std::string name;
        std::string shown; // as the red line gives it
    };
    const TCase unsafe[] = {{"..", ".."},
                            {".", "."},
                            {"../escape", "../escape"},
                            {"..\\up", "..\\up"},
                            {"bell\x07", "bell\\x07"}};
    std::vector<std::string> lines = {"good\tPlain\tX\t-"};
    for (const TCase& c : unsafe)
        lines.push_back(c.name + "\tPlain\tX\t-");
    // An empty line names no recording at all: nothing to save or refuse.
    lines.push_back("");
    Load(lines);
    ASSERT_EQ(manager->GetRecordingNameCount(), 6);
    for (const auto& [name, index] : manager->GetRecordingMap())
        store->GetRecording(index).m_BlockCount = 2;

    TempFolder saves;
    EXPECT_EQ(manager->SaveRecordings(saves.Path()), 1);
    const std::set<std::string> folders = Entries(saves.Path());
    ASSERT_EQ(folders.size(), 1u) << "nothing is written beside the save folder";
    EXPECT_EQ(Entries(saves.File(*folders.begin())), std::set<std::string>{"good.wav"});
    for (int row = 2; row <= 6; ++row) {
        const TCase& c = unsafe[row - 2];
        EXPECT_TRUE(InfoContains("recording '" + c.shown + "' (row " + std::to_string(row) +
                                     ") is not saved",
                                 EQvTextColour::Red))
            << c.shown;
    }
    EXPECT_FALSE(InfoContains("(row 7) is not saved", EQvTextColour::Red));
    EXPECT_TRUE(InfoContains("1 of 6 recordings saved to", EQvTextColour::Red));
}

// A recording that cannot be written is a red line with the file and the reason; the others are
// saved and the closing line counts them.
TEST_F(SaveRecordingsTest, FailedWriteIsReportedWithItsReason) {
    const std::string tooLong(300, 'n');
    Load({tooLong + "\tPlain\tX\t-", "fine\tPlain\tX\t-"});
    Recording(tooLong).m_BlockCount = 3;
    Recording("fine").m_BlockCount = 3;
    TempFolder saves;
    EXPECT_EQ(manager->SaveRecordings(saves.Path()), 1);
    const std::string target = saves.File(*Entries(saves.Path()).begin()) + "/";
    EXPECT_EQ(Entries(target), std::set<std::string>{"fine.wav"});
    EXPECT_TRUE(
        InfoContains("file '" + target + tooLong + ".wav' cannot be created: File name too long",
                     EQvTextColour::Red));
    EXPECT_TRUE(InfoContains("1 of 2 recordings saved to '" + target + "'", EQvTextColour::Red));
}

// A full disk (no file may grow beyond 64 kB): the recording that cannot be written whole is
// removed, not left half-written, and reported with its file and the reason; the others are
// saved, and the program goes on to save again once there is room.
TEST_F(SaveRecordingsTest, ARecordingTheFullDiskCannotTakeIsRemovedAndReported) {
    Load({"small\tPlain\tX\t-", "large\tPlain\tX\t-"});
    Recording("small").m_BlockCount = 10;             // 1280 bytes of sound
    Recording("large").m_BlockCount = 8 * kRate / 64; // 8 s: 128 kB
    TempFolder saves;
    {
        CFileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.IsSet());
        EXPECT_EQ(manager->SaveRecordings(saves.Path()), 1);
    }
    const std::string target = saves.File(*Entries(saves.Path()).begin()) + "/";
    EXPECT_EQ(Entries(target), std::set<std::string>{"small.wav"});
    EXPECT_TRUE(InfoContains("recording 'large' (row 2) is not saved: file '" + target +
                                 "large.wav' cannot be written: File too large",
                             EQvTextColour::Red));
    EXPECT_TRUE(InfoContains("1 of 2 recordings saved to '" + target + "'", EQvTextColour::Red));
    int rate = 0;
    EXPECT_EQ(ReadRaw16(target + "small.wav", rate).size(), 640u);

    EXPECT_EQ(manager->SaveRecordings(saves.Path()), 2);
}

// Saves within the same second go to folders of their own: the second gets "_2", the third "_3".
TEST_F(SaveRecordingsTest, SavesInOneSecondDoNotOverwriteEachOther) {
    Load({"one\tPlain\tX\t-", "two\tPlain\tX\t-"});
    const std::time_t now = std::time(nullptr);
    manager->SetSaveClock([now] { return now; });
    const std::string stamp = CQvDateAndTimes([now] { return now; }).GetDateAndTimeString(1);
    TempFolder saves;
    for (const char* name : {"one", "two"})
        Recording(name).m_BlockCount = 1;
    for (int save = 1; save <= 3; ++save) {
        Recording("one")[0] = save * 65536; // what each save wrote can be told apart
        EXPECT_EQ(manager->SaveRecordings(saves.Path()), 2);
    }
    EXPECT_EQ(Entries(saves.Path()), (std::set<std::string>{stamp, stamp + "_2", stamp + "_3"}));
    const std::string folders[] = {stamp, stamp + "_2", stamp + "_3"};
    for (int save = 1; save <= 3; ++save) {
        int rate = 0;
        const auto samples = ReadRaw16(saves.File(folders[save - 1]) + "/one.wav", rate);
        ASSERT_EQ(samples.size(), 64u);
        EXPECT_EQ(samples[0], save);
    }
}

} // namespace
