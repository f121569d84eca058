#pragma once

#include "audiodata/qvbuffer.h"
#include "foundation/qvdateandtimes.h"

#include <string>
#include <vector>

class CQvInjectBuffers;

// One recording of the grid: its name, its index in the store and the first trial row that
// names it (counted from 1, for the messages).
struct TQvRecordingEntry {
    std::string name;
    int index = 0;
    int row = 0;
};

// Saves the recordings of an experiment as wave files, one per recording name, into a new folder
// named after the date and time of the save. Every recording that is not written is a red line
// that says why; the others are saved all the same, and one closing line says how many went
// where.
class CQvRecordingSaver {
public:
    // The clock is the system's unless one is given.
    explicit CQvRecordingSaver(CQvDateAndTimes::Clock clock = {});

    // Writes every entry whose recording holds at least one block to folder + "YYYYMMDD_hhmmss/"
    // + name + ".wav" (a folder of that second that exists already gets "_2", "_3", ...), one
    // channel, 16 bits, at the store's rate. Returns the number of files written.
    int Save(const std::string& folder, const std::vector<TQvRecordingEntry>& entries,
             CQvInjectBuffers& store);
    // The folder of the last save that wrote anything (ends with "/"); empty before.
    const std::string& GetLastFolder() const { return m_LastFolder; }

    // Samples to write: end mark - start mark; where that is not positive (a prepared sound that
    // was never trimmed, a cut made backwards) the valid length, block count x 64. Never more
    // than the recording holds.
    static int SamplesToWrite(const CQvBuffer<int>& recording);

private:
    // Creates the dated folder; empty (and a red line) when it cannot be made.
    std::string MakeFolder(const std::string& base);

    CQvDateAndTimes m_Dates;
    std::string m_LastFolder;
};
