/*
 * Holds everything an oscilloscope shows behind one mutex. Setters overwrite fields of m_State,
 * and Snapshot copies the whole state out, with traces shared through a pointer to immutable
 * TTraces. In free run each Feed replaces the shown traces. In triggered mode Feed watches the
 * first trace for a rising crossing of the trigger level and gathers samples into m_Sweep, across
 * as many calls as needed, until m_SweepLength samples are collected. It then publishes that sweep
 * and waits for the next crossing. ColumnRanges reduces a trace to one min and max per pixel
 * column for the painter.
 */
#include "components/qvscopemodel.h"

#include "foundation/qvtrace.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::size_t CQvScopeModel::TTraces::Length() const {
    // The longest trace sets the length; no traces gives 0.
    std::size_t length = 0;
    for (const auto& trace : traces)
        length = std::max(length, trace.size());
    return length;
}

CQvScopeModel::CQvScopeModel(std::size_t sweepLength, bool forceFreeRun)
    : m_SweepLength(std::max<std::size_t>(1, sweepLength)), m_ForceFreeRun(forceFreeRun) {
    m_State.top.colour = ColorF(0xC00000);
    m_State.mean.colour = ColorF(0x808080);
}

void CQvScopeModel::SetLine(bool horizontal, int index, double position, ColorF colour, int width) {
    QV_ASSERT(index >= 0 && index < CQvPlotterBase::kMaxLines);
    // Indices outside 0 to kMaxLines - 1 are dropped before the lock is taken, so the line arrays
    // are never indexed out of range.
    if (index < 0 || index >= CQvPlotterBase::kMaxLines)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    TLine& line = horizontal ? m_State.horizontal[index] : m_State.vertical[index];
    // A negative width becomes 0, which the painter treats as no line.
    line = {position, colour, std::max(0, width)};
}

void CQvScopeModel::SetMouseMarkerMode(const std::string& mode) {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Only the exact string "Selection" turns selection on; anything else turns it off.
    m_State.selectionMode = mode == "Selection";
}

void CQvScopeModel::SetFreeRunMode(bool freeRun) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_ForceFreeRun)
        freeRun = true;
    // Switching modes drops a half-filled sweep, so no sweep mixes samples from both modes; asking
    // for the current mode again keeps it. The traces already shown stay.
    if (freeRun != m_State.freeRun) {
        m_State.freeRun = freeRun;
        m_Sweep.clear();
        m_Filling = false;
    }
}

void CQvScopeModel::SetTrigLevel(double level) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_State.trigLevel = level;
}

void CQvScopeModel::SetTopValueIndication(bool show, ColorF colour, int width) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_State.top = {show, colour, width};
}

void CQvScopeModel::SetMeanValueIndication(bool show, ColorF colour, int width) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_State.mean = {show, colour, width};
}

void CQvScopeModel::SetCursorFactor(double factor) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_State.cursorFactor = factor;
}

void CQvScopeModel::SetCaption(const std::string& caption) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_State.caption = caption;
}

std::shared_ptr<const CQvScopeModel::TTraces>
CQvScopeModel::MakeTraces(std::vector<std::vector<float>> traces) {
    auto result = std::make_shared<TTraces>();
    result->traces = std::move(traces);
    // Top and mean come from the first trace only; with no traces or an empty first trace both
    // stay 0. Example: first trace {1, 3, 2} gives top 3 and mean 2. The sum is kept in double to
    // limit rounding over long recordings.
    if (!result->traces.empty() && !result->traces[0].empty()) {
        const auto& first = result->traces[0];
        double sum = 0.0;
        float top = first[0];
        for (float v : first) {
            sum += v;
            top = std::max(top, v);
        }
        result->top = top;
        result->mean = static_cast<float>(sum / static_cast<double>(first.size()));
    }
    return result;
}

bool CQvScopeModel::Feed(std::vector<std::vector<float>> traces) {
    // An empty call changes nothing and reports no new picture.
    if (traces.empty())
        return false;
    std::shared_ptr<const TTraces> shown;
    // Declared outside the locked block, so replaced traces are released only after the lock is.
    std::shared_ptr<const TTraces> old;
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        if (m_State.freeRun) {
            guard.unlock();
            shown = MakeTraces(std::move(traces)); // the statistics walk runs outside the lock
            guard.lock();
            old = std::exchange(m_State.traces, shown);
            return true;
        }
        // Triggered: the first trace starts a sweep when it rises through the level.
        const float level = static_cast<float>(m_State.trigLevel);
        // Only the first trace is searched for the trigger, and its length bounds every copy
        // below.
        const std::size_t n = traces[0].size();
        std::size_t i = 0;
        while (i < n) {
            if (!m_Filling) {
                for (; i < n; ++i) {
                    const float v = traces[0][i];
                    // m_LastSample survives between calls, so a crossing that falls between two
                    // buffers still counts. Example: level 0.5, the last buffer ended at 0.2 and
                    // this one starts at 0.7, so the sweep starts at i = 0.
                    const bool rise = m_LastSample < level && v >= level;
                    m_LastSample = v;
                    if (rise) {
                        m_Filling = true;
                        // The break leaves i on the crossing sample, so the sweep begins with it;
                        // it gets one vector per trace of this call.
                        m_Sweep.assign(traces.size(), {});
                        for (auto& s : m_Sweep)
                            s.reserve(m_SweepLength);
                        break;
                    }
                }
                // No crossing in the rest of the buffer: these samples are dropped.
                if (!m_Filling)
                    break;
            }
            // take is what the sweep still lacks, capped by the buffer. Example: sweep length
            // 1000, 900 held, 256 new samples from i = 0: take is 100, and the loop then searches
            // the other 156 for the next crossing.
            const std::size_t take = std::min(n - i, m_SweepLength - m_Sweep[0].size());
            // Traces beyond those the sweep was started with are ignored; a shorter trace adds
            // only the samples it has.
            for (std::size_t t = 0; t < traces.size() && t < m_Sweep.size(); ++t) {
                const auto& src = traces[t];
                const std::size_t end = std::min(src.size(), i + take);
                if (i < end)
                    m_Sweep[t].insert(m_Sweep[t].end(), src.begin() + static_cast<long>(i),
                                      src.begin() + static_cast<long>(end));
            }
            if (take > 0)
                m_LastSample = traces[0][i + take - 1];
            i += take;
            // The full sweep moves into a new TTraces; clearing m_Sweep afterwards gives a defined
            // empty state for the next sweep.
            if (m_Sweep[0].size() >= m_SweepLength) {
                old = std::exchange(m_State.traces, MakeTraces(std::move(m_Sweep)));
                m_Sweep.clear();
                m_Filling = false;
                // If one call completes several sweeps, only the last stays shown.
                shown = m_State.traces;
            }
        }
    }
    // False in triggered mode when no sweep was completed by this call.
    return shown != nullptr;
}

void CQvScopeModel::EraseAll() {
    // Declared before the guard, so it is destroyed after the lock is released and the old traces
    // are freed outside it.
    std::shared_ptr<const TTraces> old;
    std::lock_guard<std::mutex> guard(m_Lock);
    old = std::exchange(m_State.traces, nullptr);
    m_Sweep.clear();
    m_Filling = false;
    // The next trigger search compares the first new sample against 0.
    m_LastSample = 0.0f;
}

CQvScopeModel::TSnapshot CQvScopeModel::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The copy shares the traces by pointer; only the small fields are duplicated.
    return m_State;
}

void CQvScopeModel::ColumnRanges(const std::vector<float>& samples, double first, double perColumn,
                                 std::vector<TColumn>& columns) {
    const double count = static_cast<double>(samples.size());
    // Column c takes sample indices from ceil(from) up to but not including ceil(to), clipped to
    // the samples, so every sample lands in exactly one column. Example: first 0 and perColumn 2.5
    // give samples 0 to 2 for column 0 and samples 3 and 4 for column 1.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        TColumn column;
        const double from = first + static_cast<double>(c) * perColumn;
        const double to = from + perColumn;
        const double a = std::max(0.0, std::ceil(from));
        const double b = std::min(count, std::ceil(to));
        // A column with no samples keeps min 1 above max -1, which marks it empty.
        if (a < b) {
            const auto begin = samples.begin() + static_cast<long>(a);
            const auto end = samples.begin() + static_cast<long>(b);
            const auto [lo, hi] = std::minmax_element(begin, end);
            column.min = *lo;
            column.max = *hi;
        }
        columns[c] = column;
    }
}
