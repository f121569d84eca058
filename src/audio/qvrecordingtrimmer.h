#pragma once

#include "audiodata/qvbuffer.h"
#include "dsp/qvintegrator.h"

// The cut of a recording so that it starts with its first sound: an envelope of the source
// (|sample| through a leaky integrator of weight 0.99), a threshold of factor x the envelope's
// mean over the valid blocks, and a shift of the destination so that the cut begins at index 0.
// Runs on a display or GUI thread, never on the driver's thread.
//
// The envelope smoother belongs to the caller (the audio object owns it) and is reset to 0
// before every trim: the cut then depends only on the recording, not on what was trimmed before
// (otherwise the envelope of a loud full-length recording would still be above the threshold at
// the start of the next one, which then would not be cut at all).
class CQvRecordingTrimmer {
public:
    // 0.1 x 3 in double arithmetic, one unit in the last place above 0.3: the factor the
    // displays trim with.
    static constexpr double kDisplayFactor = 0.1 * 3;
    static constexpr int kBlockSize = 64;

    // destination, source and work hold maxSamples samples. start = end = 0 asks for the
    // automatic cut; otherwise [start, end) (swapped when end < start, end clamped to the last
    // sample) is kept. threshold receives the envelope threshold. Returns the destination's new
    // block count; its start and end marks record the cut.
    static int TrimRecording(CQvIntegrator& envelopeSmoother, int maxSamples, double factor,
                             CQvBuffer<int>& destination, const CQvBuffer<int>& source,
                             CQvBuffer<int>& work, int& threshold, int start, int end);
};
