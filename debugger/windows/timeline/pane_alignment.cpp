#include "pane_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "data_sample_store.h"
#include "power_sample_store.h"
#include "saturating_cast.h"
#include "trace_analysis.h"
#include "trace_store.h"

PaneAlignment ComputePaneAlignment(int64_t dataDuration, int64_t powerDuration, int64_t codeDuration,
                                   const int64_t offsets[2], int origin, uint64_t runMs) {
    PaneAlignment a;
    a.SampledRunTime = std::max(dataDuration, powerDuration);
    // The reference end: the halt is time 0, or the program start is; without
    // samples the run time measured between resumes and halts stands in.
    int64_t h = 0;
    if (origin == TRC_ORIGIN_PROGRAM_START)
        h = a.SampledRunTime > 0 ? a.SampledRunTime : int64_t(runMs) * 1000000000;
    a.DataStart = offsets[0] + h - dataDuration;
    a.PowerStart = offsets[1] + h - powerDuration;
    const int64_t codeStart = h - codeDuration;
    a.MinStart = std::min({a.DataStart, a.PowerStart, codeStart});
    a.MaxEnd = std::max({offsets[0] + h, offsets[1] + h, h});
    a.Starts[PANE_DATA] = a.DataStart - a.MinStart;
    a.Starts[PANE_POWER] = a.PowerStart - a.MinStart;
    a.Starts[PANE_CODE] = codeStart - a.MinStart;
    return a;
}

int64_t GetPaneDuration(int kind) {
    switch (kind) {
        case PANE_DATA: {
            const uint64_t n = DataSampleCount();
            return n ? DataSampleTime(n - 1) : 0;
        }
        case PANE_POWER: {
            const uint64_t n = PowerSampleCount();
            return n ? PowerIndexToTime(n - 1) : 0;
        }
        case PANE_CODE: {
            // From the oldest stored instruction to the halt (store position -1),
            // so that the oldest instruction lands exactly on the pane's start.
            const int64_t n = TRC_Insts.count;
            if (n <= 0) return 0;
            double halt = 0, oldest = 0;
            TRC_GetInstCycles(&halt, nullptr, -1.0);
            TRC_GetInstCycles(&oldest, nullptr, double(n - 1));
            return SaturatingCast<int64_t>((halt - oldest) * 1e12 / double(TRC_GetCpuClock()));
        }
        default:
            return 0;
    }
}

PaneAlignment AlignPaneTimes(const int64_t offsets[2]) {
    const PaneAlignment a = ComputePaneAlignment(GetPaneDuration(PANE_DATA), GetPaneDuration(PANE_POWER),
                                                 GetPaneDuration(PANE_CODE), offsets, TRC_GetTimeOrigin(),
                                                 TRC_MeasuredRunTime);
    TRC_SampledRunTime = a.SampledRunTime;
    DataTimeOffset = a.DataStart;
    PowerTimeOffset = a.PowerStart;
    return a;
}

void ClampToAlignment(const PaneAlignment& a, int kind, int64_t* left, int64_t* right, int64_t* paneStart) {
    if (paneStart) *paneStart = kind >= PANE_DATA && kind <= PANE_CODE ? a.Starts[kind] : 0;
    if (*left == INT64_MIN + 1 || *left < a.MinStart) *left = a.MinStart;
    if (*right == INT64_MAX || *right > a.MaxEnd) *right = a.MaxEnd;
}

void WidenValueRange(double* minValue, double* maxValue) {
    if (*maxValue == *minValue) *maxValue = *minValue + 1;
}
