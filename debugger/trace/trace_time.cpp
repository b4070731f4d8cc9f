// The time base of the trace (positions to picoseconds and back) and the
// user's time references.

#include <cmath>
#include <cstdlib>

#include "sarray.h"
#include "saturating_cast.h"
#include "trace_analysis.h"
#include "trace_store.h"

int64_t TRC_SampledRunTime = 0;
uint64_t TRC_MeasuredRunTime = 0;

namespace {
int g_origin = TRC_ORIGIN_HALT;
constexpr double kPsPerSecond = 1e12;
}  // namespace

void TRC_SetTimeOrigin(int origin) { g_origin = origin; }
int TRC_GetTimeOrigin() { return g_origin; }

// A positive sampled run time wins over the measured one. The factor 10^9 scales the measured
// value to the picoseconds used here, so 2 becomes 2,000,000,000.
int64_t TRC_GetTimeOffset(int origin) {
    if (TRC_SampledRunTime > 0) return origin == TRC_ORIGIN_PROGRAM_START ? TRC_SampledRunTime : 0;
    return origin == TRC_ORIGIN_PROGRAM_START ? int64_t(TRC_MeasuredRunTime * 1000000000ull) : 0;
}

// Cycles fall toward older positions, so with the halt as origin traced instructions get negative
// times: 250 cycles before the halt at 100 MHz is -250 * 10^12 / 10^8 = -2,500,000 ps.
int64_t TRC_InstIndexToTime(bool* approximate, double position) {
    double c0 = 0, c = 0;
    TRC_GetInstCycles(&c0, nullptr, -1.0);
    TRC_GetInstCycles(&c, approximate, position);
    const double t = (c - c0) * kPsPerSecond / double(TRC_GetCpuClock()) + double(TRC_GetTimeOffset(g_origin));
    return SaturatingCast<int64_t>(t);
}

// Undoes the steps of TRC_InstIndexToTime in reverse, so both must use the same origin offset and
// halt cycle count c0.
double TRC_TimeToInstIndex(int64_t time) {
    double c0 = 0, position = 0;
    TRC_GetInstCycles(&c0, nullptr, -1.0);
    const double cycles = double(time - TRC_GetTimeOffset(g_origin)) * double(TRC_GetCpuClock()) / kPsPerSecond + c0;
    TRC_CyclesToInstIndex(&position, cycles);
    return position;
}

uint32_t TRC_FindTimeRef(int64_t time) {
    const int64_t i = SLIST_Find(uint64_t(time), nullptr);
    return i < 0 ? 0xFFFFFFFFu : uint32_t(i);
}

// The first reference in list order within the tolerance goes, not the nearest: with 100 and 110
// stored, time 108 and tolerance 10 remove 100.
int TRC_ToggleTimeRef(int64_t time, int64_t tolerance) {
    SLIST& list = SLIST_TimeRefs;
    for (int64_t i = 0; i < list.count; ++i) {
        const int64_t d = int64_t(list.items[i]) - time;
        if ((d < 0 ? -d : d) <= tolerance) {
            SLIST_RemoveAt(i);
            return 0;
        }
    }
    if (!list.items) return 0;  // a list without storage takes no insertion
    const int64_t floor = SLIST_Find(uint64_t(time), nullptr);
    // Room must exist before the shift writes to items[count]; if growing fails, the list stays
    // unchanged and the result is still 0.
    if (uint64_t(list.count) + 1 > list.capacity && SLIST_Grow(&list, uint64_t(list.count) + 1) != 0) return 0;
    const int64_t at = floor + 1;
    // Runs from the top down so that no entry is overwritten before it has moved. Inserting 20
    // into {10, 30} gives at = 1: 30 moves to index 2, then 20 is stored.
    for (int64_t i = list.count; i > at; --i) list.items[i] = list.items[i - 1];
    list.items[at] = uint64_t(time);
    ++list.count;
    return 0;
}

void TRC_PrepareTimeRefs() {
    // Times before the halt are negative: the list is ordered as signed numbers.
    SLIST_TimeRefs.signedOrder = 1;
    if (!SLIST_TimeRefs.items) SLIST_Grow(&SLIST_TimeRefs, 16);
}

// Keeps the storage, without which TRC_ToggleTimeRef would insert nothing.
void TRC_ClearTimeRefs() { SLIST_TimeRefs.count = 0; }

int64_t TRC_GetTimeRefCount() { return SLIST_TimeRefs.items ? SLIST_TimeRefs.count : 0; }

int64_t TRC_GetTimeRef(int64_t index) {
    return index >= 0 && index < TRC_GetTimeRefCount() ? int64_t(SLIST_TimeRefs.items[index]) : 0;
}

// On false, reference is left unwritten.
bool TRC_TimeRefAtOrBefore(int64_t time, int64_t* reference) {
    const uint32_t i = TRC_FindTimeRef(time);
    if (i == 0xFFFFFFFFu || int64_t(i) >= TRC_GetTimeRefCount()) return false;
    if (reference) *reference = TRC_GetTimeRef(i);
    return true;
}

bool TRC_IsTimeRef(int64_t time) {
    int64_t r = 0;
    return TRC_TimeRefAtOrBefore(time, &r) && r == time;
}
