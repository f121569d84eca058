/*
 * Loads a one-channel wave file into a recording buffer that already exists in the store, copying
 * at most as many samples as the buffer holds and zeroing the rest. A rate mismatch or a file that
 * is too long is reported but left uncorrected. The block count comes from the samples copied, and
 * both marks are reset.
 */
#include "testmanager/qvpreparedsoundloader.h"

#include "audiodata/qvwavefileioext.h"
#include "foundation/qvlog.h"
#include "testmanager/qvrecordingname.h"

#include <algorithm>

bool CQvPreparedSoundLoader::Load(const std::string& path, const std::string& name, int row,
                                  CQvBuffer<int>& recording, int storeRate) {
    const std::string printable = CQvRecordingName::Printable(name);
    CQvWaveFileIOExt reader;
    CQvBuffer<int> samples;
    if (!reader.ReadWaveFile(path, 1, 1) || !reader.GetWavefileBufferCopyInt(samples)) {
        IWR("Error: recording '%s' (row %d): its prepared sound '%s' could not be loaded!\n",
            printable.c_str(), row, path.c_str());
        return false;
    }
    const int fileRate = reader.GetSamplesPerSecond();
    if (fileRate != storeRate)
        IWR("Warning: prepared sound '%s' runs at %d Hz, the recordings at %d Hz; it is loaded "
            "as it is, without resampling, and plays at the recordings' rate!\n",
            path.c_str(), fileRate, storeRate);

    int count = samples.GetSize();
    const int room = recording.GetSize();
    if (count > room) {
        // These lengths are used only for the warning; a zero rate gives 0.0 s instead of dividing
        // by zero.
        const double seconds = fileRate > 0 ? static_cast<double>(count) / fileRate : 0.0;
        const double kept = storeRate > 0 ? static_cast<double>(room) / storeRate : 0.0;
        IWR("Warning: prepared sound '%s' is %.1f s long; only its first %.1f s (%d samples) fit "
            "into the recording and are loaded!\n",
            path.c_str(), seconds, kept, room);
        count = room;
    }
    if (count > 0)
        std::copy_n(samples.GetData(), count, recording.GetData());
    if (room > count)
        std::fill(recording.GetData() + count, recording.GetData() + room, 0);
    // Whole blocks of 64 only: 1000 samples give 15 blocks, and the last 40 samples are not
    // counted.
    recording.m_BlockCount = count / 64;
    recording.m_StartMark = 0;
    recording.m_EndMark = 0;
    return true;
}
