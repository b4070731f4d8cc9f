// Cycles of a trace position and the position of a cycle count. Between two
// timestamp records the counter is interpolated linearly; beyond the records it is
// extrapolated with the slope of the nearest pair, and past the oldest record with
// the smaller of that slope and the one that reaches 0 at the oldest instruction.
// Integer differences are formed in 64 bits before they become doubles.
#include <algorithm>
#include <cmath>

#include "trace_store.h"

namespace {

// A position or cycle count this close to a record's is the record's (the
// single-precision constant, as the trace window has always compared).
constexpr double kSame = static_cast<double>(1e-15f);

struct Record {
    double pos;
    double cycles;
    uint32_t posRaw;
    uint64_t cyclesRaw;
};

Record At(int64_t index) {
    TRC_TIMESTAMP t{};
    SARRAY_GetRange(&TRC_Timestamps, index, 1, &t);
    return {static_cast<double>(TRC_TimestampPos(t)), static_cast<double>(t.cycles), TRC_TimestampPos(t), t.cycles};
}

// Position difference of two records, at least 1.
double PosSpan(const Record& newer, const Record& older) {
    const int64_t d = static_cast<int64_t>(older.posRaw) - static_cast<int64_t>(newer.posRaw);
    return static_cast<double>(d > 1 ? d : 1);
}

// Cycle difference of two records, at least 1.
double CycleSpan(const Record& newer, const Record& older) {
    const int64_t d = static_cast<int64_t>(newer.cyclesRaw - older.cyclesRaw);
    return static_cast<double>(d > 0 ? d : 1);
}

// Instructions from the oldest record to the oldest instruction, at least 1.
double TailSpan(const Record& oldest) {
    const uint64_t e = static_cast<uint64_t>(TRC_Insts.count > 0 ? TRC_Insts.count : 0) - oldest.posRaw;
    return static_cast<double>(e > 1 ? e : 1);
}

// Orders records by descending cycles: the floor is the last record whose cycles are
// at least the key's. The floor goes to the array's own slot, which SARRAY_Find reads.
int CompareDescendingCycles(const void* key, const void* element) {
    const uint64_t k = static_cast<const TRC_TIMESTAMP*>(key)->cycles;
    const uint64_t v = static_cast<const TRC_TIMESTAMP*>(element)->cycles;
    if (k == v) return 0;
    if (k > v) return -1;
    *TRC_Timestamps.floorSlot = element;
    return 1;
}

int64_t ClampPair(int64_t k, int64_t m) { return std::clamp<int64_t>(k, 0, m - 2); }

}  // namespace

int TRC_GetInstCycles(double* cycles, bool* approximate, double x) {
    const int64_t m = TRC_Timestamps.count;
    const double n = static_cast<double>(TRC_Insts.count > 0 ? TRC_Insts.count : 0);
    double result = 0.0;
    bool exact = false;
    if (m < 2) {
        result = n - x;  // one cycle per instruction
    } else {
        const Record first = At(0), second = At(1);
        const Record last = At(m - 1), beforeLast = At(m - 2);
        if (x < first.pos) {
            const double slope = static_cast<double>(static_cast<int64_t>(first.cyclesRaw - second.cyclesRaw)) /
                                 PosSpan(first, second);
            result = std::fma(first.pos - x, slope, first.cycles);
        } else if (x >= last.pos) {
            const double s1 = static_cast<double>(static_cast<int64_t>(beforeLast.cyclesRaw - last.cyclesRaw)) /
                              PosSpan(beforeLast, last);
            const double s2 = last.cycles / TailSpan(last);
            result = std::max(std::fma(-(x - last.pos), std::min(s1, s2), last.cycles), 0.0);
            exact = std::fabs(x - last.pos) < kSame;  // on the oldest record itself
        } else {
            TRC_TIMESTAMP key{0, static_cast<uint32_t>(static_cast<uint64_t>(x)), 0};
            const int64_t k = ClampPair(SARRAY_Find(&TRC_Timestamps, &key, TRC_Timestamps.compare), m);
            const Record a = At(k), b = At(k + 1);
            if (std::fabs(x - a.pos) < kSame) {
                result = a.cycles;
                exact = true;
            } else {
                result = std::fma(b.pos - x, a.cycles, (x - a.pos) * b.cycles) / PosSpan(a, b);
            }
        }
    }
    if (cycles) *cycles = result;
    if (approximate) *approximate = !exact;
    return 0;
}

int TRC_CyclesToInstIndex(double* position, double y) {
    const int64_t m = TRC_Timestamps.count;
    const double n = static_cast<double>(TRC_Insts.count > 0 ? TRC_Insts.count : 0);
    double result = 0.0;
    if (m < 2) {
        result = n - y;
    } else {
        const Record first = At(0), second = At(1);
        const Record last = At(m - 1), beforeLast = At(m - 2);
        if (y > first.cycles) {
            const double slope = static_cast<double>(static_cast<int64_t>(second.posRaw) - first.posRaw) /
                                 CycleSpan(first, second);
            result = std::fma(-(y - first.cycles), slope, first.pos);
        } else if (y >= last.cycles) {
            TRC_TIMESTAMP key{static_cast<uint64_t>(y), 0, 0};
            const int64_t k = ClampPair(SARRAY_Find(&TRC_Timestamps, &key, CompareDescendingCycles), m);
            const Record a = At(k), b = At(k + 1);
            if (std::fabs(y - a.cycles) < kSame) {
                result = a.pos;
            } else {
                const double span = std::max(static_cast<double>(static_cast<int64_t>(a.cyclesRaw - b.cyclesRaw)), 1.0);
                result = std::fma(a.cycles - y, b.pos, (y - b.cycles) * a.pos) / span;
            }
        } else {
            const double s1 = static_cast<double>(static_cast<int64_t>(last.posRaw) - beforeLast.posRaw) /
                              CycleSpan(beforeLast, last);
            const double s2 = TailSpan(last) / std::max(last.cycles, 1.0);
            result = std::fma(last.cycles - y, std::max(s1, s2), last.pos);
        }
    }
    if (position) *position = result;
    return 0;
}
