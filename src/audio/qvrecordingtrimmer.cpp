#include "audio/qvrecordingtrimmer.h"

#include "audiodata/qvrounding.h"
#include "foundation/qvtrace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The mean of the first count values as CQvBuffer::Mean gives it. The sum of up to 2^21 ints is
// exact in 64-bit integers and in doubles alike, so summing in integers changes nothing but
// the speed.
double MeanOf(const int* values, int count) {
    if (count <= 0)
        return 0.0;
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return static_cast<double>(sum) / count;
}
} // namespace

int CQvRecordingTrimmer::TrimRecording(CQvIntegrator& envelopeSmoother, int maxSamples,
                                       double factor, CQvBuffer<int>& destination,
                                       const CQvBuffer<int>& source, CQvBuffer<int>& work,
                                       int& threshold, int start, int end) {
    QV_ASSERT(destination.GetSize() >= maxSamples && work.GetSize() >= maxSamples &&
              source.GetSize() >= maxSamples);
    // Never beyond what the buffers hold.
    const int n = std::max(0, std::min({maxSamples, destination.GetSize(), work.GetSize()}));

    // 1. The work buffer starts as a copy of the source (samples, block count, marks).
    work.CopyFrom(source);

    // 2. The envelope: |sample| smoothed, truncated toward zero.
    envelopeSmoother.Reset(0.0);
    int* w = work.GetData();
    for (int i = 0; i < n; ++i) {
        envelopeSmoother.Feed(std::fabs(static_cast<double>(w[i])));
        double y = 0.0;
        envelopeSmoother.GetValue(y);
        w[i] = y >= 2147483647.0 ? INT_MAX : static_cast<int>(y);
    }

    // 3. The threshold: factor x the mean over the valid blocks (both rounded).
    const long long valid = static_cast<long long>(work.m_BlockCount) * kBlockSize;
    const int meanCount = static_cast<int>(std::clamp<long long>(valid, 0, n));
    threshold = QvRoundToInt(QvRoundToInt(MeanOf(w, meanCount)) * factor);

    // 4. The marks record what was asked for.
    destination.m_StartMark = start;
    destination.m_EndMark = end;

    // 5. Where the cut begins and ends.
    long long b = start;
    long long c = end;
    if (start == 0 && end == 0) {
        int first = 0;
        for (int i = 0; i < n; ++i) {
            if (w[i] > threshold) {
                first = i;
                break;
            }
        }
        int last = 0;
        for (int j = n - 1; j >= 0; --j) {
            if (w[j] > threshold) {
                last = j;
                break;
            }
        }
        destination.m_StartMark = first;
        destination.m_EndMark = last;
        // The end mark is recorded, but the recording keeps its tail up to its valid blocks. A
        // recording without valid blocks comes out empty.
        const long long validEnd = static_cast<long long>(destination.m_BlockCount) * kBlockSize;
        b = validEnd > 0 ? first : 0;
        c = std::max(validEnd, 0LL);
    }

    // 6. Order and bounds: a cut never reaches outside the buffer.
    if (c < b)
        std::swap(b, c);
    b = std::clamp<long long>(b, 0, n);
    if (c >= n)
        c = n - 1;
    c = std::max(c, b);

    // 7. Shift the cut to index 0; 8. clear everything after it.
    int* d = destination.GetData();
    const int from = static_cast<int>(b);
    const int kept = static_cast<int>(c - b);
    if (from > 0 && n - from > 0)
        std::memmove(d, d + from, static_cast<std::size_t>(n - from) * sizeof(int));
    if (n - kept > 0)
        std::fill(d + kept, d + n, 0);

    // 9. Whole blocks, to the nearest.
    destination.m_BlockCount = QvRoundToInt(kept / 64.0);
    return destination.m_BlockCount;
}
