/*
 * Writes the store's filled recordings as wave files into a new folder named from the current date
 * and time. Save first keeps the entries whose index lies inside the store and whose recording has
 * blocks. It creates the folder only when something is due, then writes each recording under its
 * own name and skips names that cannot be file names. SamplesToWrite takes each file's length from
 * the start and end marks, or from the block count when the marks give nothing. Every failure is a
 * red line in the info window, and the return value counts the files written.
 */
#include "testmanager/qvrecordingsaver.h"

#include "audio/qvinjectbuffers.h"
#include "audiodata/qvwavefileioext.h"
#include "foundation/qvlog.h"
#include "foundation/qvtrace.h"
#include "testmanager/qvrecordingname.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
// More saves than this within one second are not a person at the menu.
constexpr int kMaxFoldersPerSecond = 1000;
} // namespace

CQvRecordingSaver::CQvRecordingSaver(CQvDateAndTimes::Clock clock) : m_Dates(std::move(clock)) {}

// Start 100 and end 4100 give 4000 samples. Equal marks fall back to blocks x kBlockSize. The
// result is clamped to the buffer's frames, and the long long arithmetic keeps the subtraction
// from overflowing.
int CQvRecordingSaver::SamplesToWrite(const CQvBuffer<int>& recording) {
    long long count = static_cast<long long>(recording.m_EndMark) - recording.m_StartMark;
    if (count <= 0)
        count = static_cast<long long>(recording.m_BlockCount) * CQvInjectBuffers::kBlockSize;
    return static_cast<int>(std::clamp<long long>(count, 0, recording.GetFrames()));
}

std::string CQvRecordingSaver::MakeFolder(const std::string& base) {
    std::string parent = base;
    if (!parent.empty() && parent.back() != '/')
        parent += '/';
    const std::string stamp = m_Dates.GetDateAndTimeString(1);
    // The candidate names are stamp, stamp_2, ... stamp_1000. create_directory answers false
    // without an error when the folder exists, so the loop tries the next name; a real error ends
    // the search.
    for (int n = 1; n <= kMaxFoldersPerSecond; ++n) {
        // A second save within the same second must not write into the first one's folder.
        const std::string folder = parent + stamp + (n == 1 ? "" : "_" + std::to_string(n));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec))
            return folder + "/";
        if (ec) {
            IWR("Error: the recordings cannot be saved: folder '%s' cannot be created: %s!\n",
                folder.c_str(), ec.message().c_str());
            // An empty string means no folder was made, and Save stops with 0 when it sees one.
            return {};
        }
    }
    IWR("Error: the recordings cannot be saved: every folder name of '%s%s' is taken!\n",
        parent.c_str(), stamp.c_str());
    return {};
}

int CQvRecordingSaver::Save(const std::string& folder,
                            const std::vector<TQvRecordingEntry>& entries,
                            CQvInjectBuffers& store) {
    std::vector<const TQvRecordingEntry*> due;
    for (const TQvRecordingEntry& entry : entries)
        if (entry.index >= 0 && entry.index < store.GetRecordingCount() &&
            store.GetRecording(entry.index).m_BlockCount > 0)
            due.push_back(&entry);
    if (due.empty()) {
        IWB("No recordings to save.\n");
        return 0;
    }
    const std::string target = MakeFolder(folder);
    if (target.empty())
        return 0;

    int saved = 0;
    // Each failure skips only its own entry; the remaining recordings are still written.
    for (const TQvRecordingEntry* entry : due) {
        const std::string printable = CQvRecordingName::Printable(entry->name);
        TraceDebug("%2d '%s'\n", entry->index, printable.c_str());
        if (!CQvRecordingName::IsSafeFileName(entry->name)) {
            IWR("Error: recording '%s' (row %d) is not saved: its name cannot be a file name!\n",
                printable.c_str(), entry->row);
            continue;
        }
        CQvBuffer<int>& recording = store.GetRecording(entry->index);
        const std::string path = target + entry->name + ".wav";
        // The writer states 16 bits in the buffer's header; the recording keeps its own.
        CQvWaveFormat header;
        header.CopyFormatFrom(recording);
        CQvWaveFileIOExt writer;
        // A recording captured after a rate change states the rate it was captured at.
        const int rate = recording.GetSamplesPerSecond() > 0 ? recording.GetSamplesPerSecond()
                                                             : store.GetStoreSampleRate();
        const bool written =
            writer.WriteWaveFileExt(path, &recording, SamplesToWrite(recording), rate);
        // The recording's own header is put back whether or not the write succeeded.
        recording.CopyFormatFrom(header);
        if (!written) {
            // The writer's own message is used when it has one; otherwise a general reason is
            // given.
            const std::string reason = writer.GetLastErrorText().empty()
                                           ? std::string("it could not be written")
                                           : writer.GetLastErrorText();
            IWR("Error: recording '%s' (row %d) is not saved: file '%s' %s!\n", printable.c_str(),
                entry->row, path.c_str(), reason.c_str());
            continue;
        }
        ++saved;
    }
    // The folder is recorded once it exists, even when some or all of the writes failed.
    m_LastFolder = target;
    const int wanted = static_cast<int>(due.size());
    // A full save is a blue line; a partial one is a red line that gives both counts.
    if (saved == wanted)
        IWB("%d recordings saved to '%s'\n", saved, target.c_str());
    else
        IWR("%d of %d recordings saved to '%s'\n", saved, wanted, target.c_str());
    return saved;
}
