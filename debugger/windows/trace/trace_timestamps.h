#pragma once
/// The instruction trace's timestamp column, free of widgets: the value and
/// text of a trace-store position in the chosen format (instruction count,
/// cycles or time, relative to the time reference before it), "PC" and
/// "** REF **", the column's width and the run header's count text.
///
/// The time of global instruction index g is the trace's time of position g
/// (`ITRACE_TimeOfInst`); time references are kept by the trace analysis
/// (`TRC_ToggleTimeRef`), shared with the timeline.

#include <QString>

#include <cstdint>

/// Values of the timestamp-format preference.
enum ITRACE_TIMESTAMP_FORMAT : int {
    ITRACE_TS_OFF = 0,
    ITRACE_TS_INSTS = 1,
    ITRACE_TS_CYCLES = 2,
    ITRACE_TS_TIME = 3,
};

struct ITRACE_TIMESTAMPS {
    int format = ITRACE_TS_INSTS;
    int decBlockSeparator = 0;  ///< 1: the decimal group separator is shown as a blank
    int hexBlockSeparator = 0;  ///< not 0: grouped numbers take room for their separators
};

/// The time (picoseconds) of global instruction index g; approximate may be null.
int64_t ITRACE_TimeOfInst(int64_t g, bool* approximate = nullptr);

/// The value of trace-store position s: instruction count, cycles or nanoseconds
/// (less the time reference at or before it when relative).
int64_t ITRACE_TimestampValue(const ITRACE_TIMESTAMPS& ts, int64_t s, bool relative, bool* approximate);

/// "PC" for s < 0, "** REF **" on a time reference, else the relative value
/// (empty when the format is Off).
QString ITRACE_TimestampText(const ITRACE_TIMESTAMPS& ts, int64_t s, bool grouping, bool* approximate = nullptr);

/// Width in characters of the column for the global instruction indices a..b
/// (newest and oldest shown); 0 when the format is Off and no reference exists.
int ITRACE_TimestampColumns(const ITRACE_TIMESTAMPS& ts, int64_t a, int64_t b);

/// The count part of a run's header: "count " (instruction count, Off), else
/// "duration unit (count) ", for the run starting at global index first.
QString ITRACE_RunCountText(const ITRACE_TIMESTAMPS& ts, int64_t first, int32_t count);
