/*
 * Stores the curves of the graph rows in fixed arrays, reads their samples through per-row
 * callbacks and condenses them into min/max blocks and running statistics. A curve is first added
 * to a row; AddSamples then follows once new samples are in the source, extending the blocks
 * before the statistics. Range queries turn two times into sample indexes, find the blocks at both
 * ends, and read single samples where a block is only partly covered. The arrays, counters and
 * callback tables are globals that these functions share.
 */
#include "graph_signals.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "plot_viewport.h"

CGraphSignal GraphSignals[kGraphRows][kGraphMaxSignals];
int GraphSignalCount[kGraphRows] = {0, 0, 0};
GRAPH_SOURCE_OPS GraphSourceOps[kGraphRows];
// Handed out by reference for an index outside its row, so a write through that reference shows up
// in later lookups of this kind. Its GraphId is 0, so its sample calls go to row 0's callbacks.
CGraphSignal DefaultGraphSignal;

CGraphSignal& GraphSignalAt(int row, int index) {
    if (row < 0 || row >= kGraphRows || index < 0 || index >= GraphSignalCount[row]) return DefaultGraphSignal;
    return GraphSignals[row][index];
}

QColor DefaultGraphColor(int index) {
    static const int rgb[20][3] = {{229, 106, 111}, {53, 121, 43},  {118, 157, 218}, {177, 79, 13},  {179, 195, 142},
                                   {171, 123, 5},   {127, 211, 183}, {80, 50, 143},  {197, 135, 165}, {153, 148, 1},
                                   {170, 29, 36},   {134, 210, 126}, {42, 81, 145},  {244, 151, 88}, {95, 108, 58},
                                   {255, 204, 83},  {46, 125, 100}, {149, 123, 210}, {130, 55, 95},  {255, 249, 89}};
    // Negative positions take the first colour and later ones wrap around: 23 gives entry 3.
    const int k = (index < 0 ? 0 : index) % 20;
    return QColor(rgb[k][0], rgb[k][1], rgb[k][2]);
}

// Binary search over First, which must ascend. With blocks starting at 0, 70 and 170, index 70
// gives block 1, 100 also gives 1, and 500 gives 2: an index past the end lands in the last block.
int FindSampleBlock(const QList<SAMPLE_BLOCK>& blocks, int64_t x) {
    const int32_t key = static_cast<int32_t>(x);
    const auto it = std::lower_bound(blocks.begin(), blocks.end(), key,
                                     [](const SAMPLE_BLOCK& b, int32_t k) { return b.First < k; });
    if (it == blocks.end()) return static_cast<int>(blocks.size()) - 1;
    const int k = static_cast<int>(it - blocks.begin());
    return it->First == key ? k : k - 1;
}

int GraphAddSignal(int row, const QString& name, uint32_t formatArg, uint32_t valueClass, uint32_t valueSize,
                   uint8_t valueSigned, const QString& unit) {
    if (row < 0 || row >= kGraphRows) return -1;
    int& count = GraphSignalCount[row];
    if (count == kGraphMaxSignals) return -1;
    CGraphSignal s;
    s.Name = name;
    s.Unit = unit;
    s.FormatArg = formatArg;
    s.ValueClass = valueClass;
    s.ValueSize = valueSize;
    s.ValueSigned = valueSigned;
    // Handle and GraphId must be set before UpdateSummary below, because sample reads pass the
    // handle to the callbacks of that row.
    s.Handle = static_cast<uint32_t>(count);
    s.GraphId = row;
    s.Color = DefaultGraphColor(count);
    // The summary covers what the source holds; statistics start with the next samples.
    s.UpdateSummary(0, s.SampleCount());
    GraphSignals[row][count] = s;
    // count is a reference into GraphSignalCount, so this returns the new curve's index and makes
    // the filled slot reachable through GraphSignalAt.
    return count++;
}

// Kinds 0 to 2 ask the source at call time; the others return fields as AddSamples last left them.
// Before any statistics exist, min, max and the change limits are still their huge starting
// values.
double GraphSignalStatistic(int row, int index, int kind) {
    const CGraphSignal& s = GraphSignalAt(row, index);
    const uint64_t count = s.SampleCount();
    switch (kind) {
        case 0: return static_cast<double>(count);
        case 1: return count ? static_cast<double>(s.SampleTime(count - 1)) : 0.0;
        case 2: return count ? s.SampleValue(count - 1) : 0.0;
        case 3: return s.MinValue;
        case 4: return s.MaxValue;
        case 5: return s.Average;
        case 6: return static_cast<double>(s.ChangeCount);
        case 7: return s.MinChange;
        case 8: return s.MaxChange;
        case 9: return static_cast<double>(s.MaxGap);
        case 10: return static_cast<double>(s.MaxGapIndex);
        default: return 0.0;
    }
}

namespace {
const GRAPH_SOURCE_OPS& Ops(int32_t row) { return GraphSourceOps[row >= 0 && row < kGraphRows ? row : 0]; }
}  // namespace

uint64_t CGraphSignal::SampleCount() const {
    const auto fn = Ops(GraphId).GetSampleCount;
    return fn ? fn() : 0;
}

uint64_t CGraphSignal::SampleTime(uint64_t index) const {
    const auto fn = Ops(GraphId).GetSampleTime;
    return fn ? fn(index) : 0;
}

double CGraphSignal::SampleValue(uint64_t index) const {
    const auto fn = Ops(GraphId).GetSampleValue;
    return fn ? fn(Handle, index) : 0.0;
}

int64_t CGraphSignal::SampleIndex(int64_t time) const {
    const auto fn = Ops(GraphId).GetSampleIndex;
    return fn ? fn(time) : -1;
}

// Takes the starting limits from a fresh record, so that the first real value replaces them. Name,
// colour, scale and handle stay as they are.
void CGraphSignal::ResetStatistics() {
    const CGraphSignal initial;
    MinValue = initial.MinValue;
    MaxValue = initial.MaxValue;
    MinChange = initial.MinChange;
    MaxChange = initial.MaxChange;
    Average = 0;
    MaxGap = 0;
    MaxGapIndex = 0;
    ChangeCount = 0;
    Blocks.clear();
}

void CGraphSignal::UpdateSummary(uint64_t first, uint64_t n) {
    if (n == 0) return;
    int64_t summarised = 0;
    if (!Blocks.isEmpty()) {
        // Only the first block (after trimming) and the last (still filling) may be short; those
        // between hold 100 each. Counts of 70, 100, 100 and 40 give 70 + 40 + 200 = 310.
        summarised = Blocks.first().Count;
        if (Blocks.size() >= 2) summarised += Blocks.last().Count + kGraphBlockSize * (Blocks.size() - 2);
    }
    for (uint64_t i = 0; i < n; ++i) {
        const double v = SampleValue(first + i);
        if (!Blocks.isEmpty() && Blocks.last().Count != kGraphBlockSize) {
            SAMPLE_BLOCK& b = Blocks.last();
            ++b.Count;
            b.Min = std::min(b.Min, v);
            b.Max = std::max(b.Max, v);
        } else {
            Blocks.append({static_cast<int32_t>(summarised + static_cast<int64_t>(i)), 1, v, v});
        }
    }
    const auto capFn = Ops(GraphId).GetSampleCapacity;
    const uint64_t capacity = capFn ? capFn() : 0;
    if (capacity > static_cast<uint64_t>(INT64_MAX)) return;  // a source without a limit
    const int64_t cap = static_cast<int64_t>(capacity);
    // With a capacity of 1000, 1000 samples summarised and 30 new ones, excess is 30: the first
    // block moves from 0 to -30 and the second from 100 to 70.
    const int64_t excess = summarised + static_cast<int64_t>(n) - cap;
    if (excess <= 0) return;
    // The source dropped its oldest samples and renumbered the rest.
    for (SAMPLE_BLOCK& b : Blocks) b.First -= static_cast<int32_t>(excess);
    while (!Blocks.isEmpty() && Blocks.first().First + Blocks.first().Count < 0) Blocks.removeFirst();
    if (!Blocks.isEmpty() && Blocks.first().First < 0) {
        SAMPLE_BLOCK& b = Blocks.first();
        // A block at -30 with 100 samples keeps 70 and restarts at index 0, right before the next
        // block at 70.
        b.Count = b.First + b.Count;
        b.First = 0;
        // The dropped samples may have held the old extremes, which cannot be taken out of a
        // min/max pair, so both are rebuilt from the remaining samples.
        b.Min = b.Max = SampleValue(0);
        for (int32_t j = 0; j < b.Count; ++j) {
            const double v = SampleValue(static_cast<uint64_t>(j));
            b.Min = std::min(b.Min, v);
            b.Max = std::max(b.Max, v);
        }
    }
}

void CGraphSignal::AddSamples(uint64_t first, uint32_t n) {
    // The total already includes the n new samples, which must be in the source before this call.
    const uint64_t total = SampleCount();
    UpdateSummary(first, n);
    if (GraphId == 1) return;  // the power row keeps no statistics
    double sum = 0, v = 0;
    for (uint64_t f = first; f < first + n; ++f) {
        v = SampleValue(f);
        if (total > 1) {
            MinValue = std::min(MinValue, v);
            MaxValue = std::max(MaxValue, v);
        } else {
            MinValue = MaxValue = v;
        }
        // Sample 0 has no predecessor to compare with. Changes are signed: values 5, 2, 9 give a
        // MinChange of -3 and a MaxChange of 7.
        if (f > 0) {
            const double d = v - SampleValue(f - 1);
            if (d > MaxChange) MaxChange = d;
            if (d < MinChange) MinChange = d;
            if (std::fabs(d) >= kPlotEpsilon) ++ChangeCount;
            if (total > 1) {
                const int64_t gap = static_cast<int64_t>(SampleTime(f) - SampleTime(f - 1));
                if (gap > MaxGap) {
                    MaxGap = gap;
                    MaxGapIndex = static_cast<int64_t>(f);
                }
            }
        }
        sum += v;
    }
    if (n == 0) return;
    // Weights the old average by the samples before this batch: an average of 10 over three
    // samples and a new value of 14 give (14 + 30) / 4 = 11.
    if (total > 1)
        Average = (sum / n * n + static_cast<double>(total - n) * Average) / static_cast<double>(total);
    else
        Average = v;
}

// The sample at t0 counts, while the one at t1 ends the range and is left out. Without blocks or a
// valid start index the result is 0, 0.
std::pair<double, double> CGraphSignal::GetMinMax(int64_t t0, int64_t t1) const {
    const int64_t e = SampleIndex(t0), h = SampleIndex(t1);
    const int i = FindSampleBlock(Blocks, e), k = FindSampleBlock(Blocks, h);
    if (i == -1 || k == -1 || e < 0) return {0.0, 0.0};
    double lo = SampleValue(static_cast<uint64_t>(e)), hi = lo;
    const auto fold = [&](double a, double b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    };
    const auto foldSamples = [&](int64_t from, int64_t to) {
        for (int64_t j = from; j < to; ++j) {
            const double v = SampleValue(static_cast<uint64_t>(j));
            fold(v, v);
        }
    };
    {
        const SAMPLE_BLOCK& b = Blocks[i];
        const int64_t s = b.First, u = s + b.Count;
        // The stored min/max serves only if the range covers the whole block. For indexes 150 to
        // 420 in full blocks of 100, samples 150 to 199 and 400 to 419 are read singly, while
        // blocks 2 and 3 come from the summary.
        if (e > s || h < u)
            foldSamples(e, std::min(h, u));
        else
            fold(b.Min, b.Max);
    }
    if (k != i) {
        const SAMPLE_BLOCK& b = Blocks[k];
        const int64_t s = b.First, u = s + b.Count;
        if (s < e || h < u)
            foldSamples(s, std::min(h, u));
        else
            fold(b.Min, b.Max);
    }
    for (int m = std::min(i, k) + 1; m < std::max(i, k); ++m) fold(Blocks[m].Min, Blocks[m].Max);
    return {lo, hi};
}

double CGraphSignal::GetScaledValue(uint64_t index) const {
    const double v = SampleValue(index);
    return Scaled() ? v * Scale : v;
}

double CGraphSignal::GetPeakValue(int64_t t0, int64_t t1) const {
    auto [lo, hi] = GetMinMax(t0, t1);
    if (Scaled()) {
        lo *= Scale;
        hi *= Scale;
    }
    // Keeps the sign of the value farther from zero: a range of -8 to 5 yields -8, and a tie
    // yields the upper end.
    return std::fabs(lo) > std::fabs(hi) ? lo : hi;
}
