#pragma once

#include "audiodata/qvbuffer.h"

#include <string>

// Puts a prepared sound (a wave file the experiment brings for a recording name) into its
// recording of the store, ready to be injected before anything has been captured.
class CQvPreparedSoundLoader {
public:
    // Reads the file (one channel) into the recording from its first sample: block count =
    // samples / 64, start and end marks 0. A file longer than the recording is cut to its length;
    // a file at another rate than the store's is loaded as it is (nothing is resampled). Both are
    // red lines in the info window, and so is a file that cannot be read (false, the recording
    // stays as it was). name and row (counted from 1) say which recording the file is for.
    static bool Load(const std::string& path, const std::string& name, int row,
                     CQvBuffer<int>& recording, int storeRate);
};
