/*
 * Converts trace-store positions into instruction counts, cycles or nanoseconds, and into the text
 * and width of the column that shows them. Store position s corresponds to global instruction
 * index s + 1, so index 0 stands for the current PC and larger indices are older. Text and width
 * start from the same value function, so a change to the formatting of one has to be carried over
 * to the other.
 */
#include "trace_timestamps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "number_format.h"
#include "saturating_cast.h"
#include "trace_analysis.h"
#include "trace_store.h"
#include "util_numtext.h"

int64_t ITRACE_TimeOfInst(int64_t g, bool* approximate) { return TRC_InstIndexToTime(approximate, double(g)); }

int64_t ITRACE_TimestampValue(const ITRACE_TIMESTAMPS& ts, int64_t s, bool relative, bool* approximate) {
    if (ts.format == ITRACE_TS_INSTS) {
        if (approximate) *approximate = true;
        // Position 0 is the newest and gets the full count. Time references do not affect this
        // format.
        return int64_t(TRC_Insts.count) - s;
    }
    int64_t t = ITRACE_TimeOfInst(s + 1, approximate);
    int64_t reference = 0;
    if (relative && TRC_TimeRefAtOrBefore(t, &reference)) t -= reference;
    // Picoseconds times hertz can exceed 64 bits, hence the double and the saturating cast. For
    // example, 2,000,000 ps at 100 MHz is 200 cycles.
    if (ts.format == ITRACE_TS_CYCLES) return SaturatingCast<int64_t>(double(t) * double(TRC_GetCpuClock()) / 1e12);
    return t / 1000;
}

namespace {

QString Grouped(const ITRACE_TIMESTAMPS& ts, int64_t value, bool grouping) {
    QString text = UtilFormatDecI64(value, grouping, 0, 0);
    if (ts.decBlockSeparator == 1) text.replace(QChar(0x2008), QLatin1Char(' '));
    return text;
}

int Digits(int64_t v) {
    // Negating as unsigned also works for the smallest int64_t; the sign is not counted.
    const uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    return int(QString::number(m).size());
}

}  // namespace

QString ITRACE_TimestampText(const ITRACE_TIMESTAMPS& ts, int64_t s, bool grouping, bool* approximate) {
    if (approximate) *approximate = false;
    if (s < 0) return QStringLiteral("PC");
    // Tested before the format, so references stay visible when timestamps are off.
    if (TRC_GetTimeRefCount() > 0 && TRC_IsTimeRef(ITRACE_TimeOfInst(s + 1))) return QStringLiteral("** REF **");
    if (ts.format == ITRACE_TS_OFF) return {};
    const int64_t v = ITRACE_TimestampValue(ts, s, true, approximate);
    if (ts.format == ITRACE_TS_TIME) {
        const uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        return (v < 0 ? QStringLiteral("-") : QString()) + QString::fromLatin1(UTIL_FormatTimestamp(m, 0, 1, 1));
    }
    if (ts.format == ITRACE_TS_INSTS || ts.format == ITRACE_TS_CYCLES) return Grouped(ts, v, grouping);
    return {};
}

int ITRACE_TimestampColumns(const ITRACE_TIMESTAMPS& ts, int64_t a, int64_t b) {
    const bool refs = TRC_GetTimeRefCount() > 0;
    int width = 0;
    if (ts.format == ITRACE_TS_INSTS || ts.format == ITRACE_TS_CYCLES || ts.format == ITRACE_TS_TIME) {
        // Index 0, the PC, has no store position of its own, so position 0 is measured instead.
        const int64_t p = ITRACE_TimestampValue(ts, std::max<int64_t>(a - 1, 0), true, nullptr);
        const int64_t q = ITRACE_TimestampValue(ts, b - 1, true, nullptr);
        if (ts.format == ITRACE_TS_TIME) {
            const uint64_t m = std::max(uint64_t(std::llabs(p)), uint64_t(std::llabs(q)));
            width = UTIL_TimestampWidth(m) + 2;
        } else {
            // If the longer value is 1234567, u is 6; with a hexadecimal separator set and
            // decBlockSeparator 0 it becomes 6 + 6 / 4 = 7, and the function returns 7 + 4 + 1 =
            // 12.
            int u = std::max(Digits(p), Digits(q)) - 1;
            if (ts.hexBlockSeparator != 0) u += ts.decBlockSeparator == 1 ? u / 8 : u / 4;
            width = u + 4;
        }
        if (p < 0) ++width;
    } else if (!refs) {
        return 0;  // no column at all
    }
    if (refs) width = std::max(width, 10);  // "** REF **" and a blank
    return width + 1;
}

QString ITRACE_RunCountText(const ITRACE_TIMESTAMPS& ts, int64_t first, int32_t count) {
    const QString n = UtilFormatDecI32(count, true, true, 0);
    if (ts.format != ITRACE_TS_CYCLES && ts.format != ITRACE_TS_TIME) return n + QLatin1Char(' ');
    // The two positions lie count instructions apart, starting one newer than the run's first:
    // first 1 and count 3 compare the times of indices 0 and 3. Absolute values are used because a
    // time reference in between would distort the difference.
    const int64_t d = std::llabs(ITRACE_TimestampValue(ts, first - 2, false, nullptr) -
                                 ITRACE_TimestampValue(ts, first - 2 + count, false, nullptr));
    const QString unit = ts.format == ITRACE_TS_CYCLES ? QStringLiteral(" cycles") : QStringLiteral(" ns");
    return UtilFormatDecI64(d, true, 0, 0) + unit + QStringLiteral(" (") + n + QStringLiteral(") ");
}
