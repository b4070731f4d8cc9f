#pragma once
/// The trace analysis core (`TRC_` functions): turns the flat instruction trace
/// into calls over time and gives the trace its time base.
///
/// - Code ranges: the program's functions sorted by address, exception handlers
///   (named by the vector table) flagged, with the functions each handler calls.
/// - Call reconstruction: addresses are fed newest first, in chunks; they are cut
///   into segments (at stop addresses), each segment replayed oldest first over
///   a stack of frames. Every finished activation becomes a call item (function,
///   nesting level, first and last position). Items live in one list per level.
/// - Time base: trace-store positions to picoseconds and back, through the
///   store's cycle interpolation, the CPU clock and the chosen time origin.
/// - Time references: the user's sorted reference times (`SLIST_TimeRefs`).
///
/// Analysis positions count instructions in time order: 0 is the oldest
/// instruction fed so far. An older chunk raises every existing position; this
/// is done by raising the bases of the earlier segments, never by touching items.
///
/// One instance per process, GUI thread only, no locks.

#include <cstdint>

struct ELF_FILE;

/// "no code range": the address lies in no function.
constexpr uint32_t TRC_NO_RANGE = 0xFFFFFFFFu;
/// The range before any instruction was seen.
constexpr uint32_t TRC_RANGE_UNSEEN = 0xFFFFFFFEu;
/// Levels run 0..254; 255 is "no level".
constexpr uint32_t TRC_NO_LEVEL = 255;
constexpr uint32_t TRC_LEVEL_COUNT = 255;
/// The level a segment's replay starts at.
constexpr uint32_t TRC_START_LEVEL = 127;
/// Entries of each stop-address list.
constexpr uint32_t TRC_MAX_STOP_ADDRS = 100;
/// Saved states at nested exception entries.
constexpr uint32_t TRC_MAX_EXC_DEPTH = 10;

/// One function of the program file.
struct TRC_CODE_RANGE {
    uint32_t symbol;  ///< index of the program-file symbol
    uint64_t start;   ///< target address
    uint64_t end;     ///< start + symbol size (exclusive)
    bool handler;     ///< named by the vector table
};

/// One finished activation of a function. Absolute positions are start + *base
/// and end + *base.
struct TRC_CALL_ITEM {
    uint8_t level;
    uint32_t range;  ///< code-range index, TRC_NO_RANGE for code outside every function
    int64_t start;   ///< first position, relative to the segment base
    int64_t end;     ///< position after the activation (exclusive), relative
    const int64_t* base;
    int64_t AbsStart() const { return start + *base; }
    int64_t AbsEnd() const { return end + *base; }
};

/// An item with absolute positions and a level relative to the lowest level.
struct TRC_CALL_ITEM_ABS {
    uint8_t level;
    uint32_t range;
    int64_t start;
    int64_t end;
};

/// The stop addresses: an instruction at one of them ends a segment; the items
/// of the segments before it are committed there. List 1 holds function entry
/// addresses, list 2 other addresses.
struct TRC_STOP_ADDRS {
    uint64_t funcs[TRC_MAX_STOP_ADDRS];
    uint32_t funcCount;
    uint64_t others[TRC_MAX_STOP_ADDRS];
    uint32_t otherCount;
};
/// Fills the stop addresses (the timeline's, from the user's stop locations).
using TRC_STOP_ADDR_PROVIDER = void (*)(TRC_STOP_ADDRS* stops);
/// The analysis log (text, flag word); the vector-table message carries 0x19.
using TRC_LOG_FN = int (*)(const char* text, uint32_t flags);
extern TRC_LOG_FN TRC_LogCallback;

/// What the analysis holds so far.
struct TRC_ANALYSIS_STATS {
    uint64_t analysed;    ///< instructions analysed (sum of segment lengths)
    uint64_t fed;         ///< instructions fed
    uint32_t lowestLevel;   ///< over pending and main lists; 127 when there are none
    uint32_t highestLevel;  ///< likewise
    bool haltMarkers;       ///< a segment ended at a stop address
    uint64_t oldestAddr;    ///< oldest address of the last analysed segment; all ones when none
};

// ---- analysis ------------------------------------------------------------------------------------------
/// Frees everything, installs the provider (when given) and builds the code
/// ranges from the program file's function symbols, flags the handlers named by
/// the vector table and lists the calls each handler makes. 0.
int TRC_AnalysisInit(ELF_FILE* file, TRC_STOP_ADDR_PROVIDER provider);
/// Discards every call item, halt marker, segment base and the unanalysed rest;
/// code ranges, handler lists and the provider stay. 0.
int TRC_AnalysisReset();
/// Releases everything, code ranges, handler lists and provider included. 0.
int TRC_AnalysisFree();
/// Feeds count addresses, newest first, continuing into the past from the last
/// feed: the number analysed (the oldest ones of a segment may wait for the next
/// feed, when a return leads out of where the segment began).
uint64_t TRC_FeedInstructions(uint32_t count, const uint64_t* addresses);

/// Items at a level: the pending ones, then the committed ones.
uint64_t TRC_GetCallItemCount(uint32_t level);
/// The index-th item of a level (pending first, then committed); null for level
/// 255 or an index out of range.
const TRC_CALL_ITEM* TRC_GetCallItem(uint32_t level, uint64_t index);
/// Index of the last item of the level whose absolute start is at or before
/// position; -1 for level 255, an empty level or a position before its first item.
int64_t TRC_FindCallItem(uint32_t level, int64_t position);
/// The item at level (lowest level + relativeLevel) with absolute positions and
/// its level made relative: 0, or -1 when there is none.
int TRC_GetCallItemAbs(uint32_t relativeLevel, uint64_t index, TRC_CALL_ITEM_ABS* out);
const TRC_ANALYSIS_STATS& TRC_GetAnalysisStats();
/// Absolute positions of the halt markers (segments that ended at a stop
/// address), newest first.
uint64_t TRC_GetHaltMarkerCount();
int64_t TRC_GetHaltMarkerPos(uint64_t index);

/// Code-range index of the function holding addr, or TRC_NO_RANGE.
uint32_t TRC_FindCodeRange(uint64_t addr);
uint32_t TRC_GetCodeRangeCount();
/// The range at index; null when out of range.
const TRC_CODE_RANGE* TRC_GetCodeRange(uint32_t index);
/// The code ranges a handler range calls directly: their count, with the list
/// into *ranges (null for a range without calls).
uint32_t TRC_GetHandlerCalls(uint32_t range, const uint32_t** ranges);
/// Logs the vector table in use and flags the handlers among the code ranges.
void TRC_ReportVectorTable();

// ---- time base --------------------------------------------------------------------------------------------
/// Time origin: 0 "CPU Halt" (the halt is time 0), 1 "Program Start".
enum TRC_TIME_ORIGIN : int { TRC_ORIGIN_HALT = 0, TRC_ORIGIN_PROGRAM_START = 1 };
void TRC_SetTimeOrigin(int origin);
int TRC_GetTimeOrigin();
/// Run time from the timeline's samples (picoseconds; used when positive) and
/// the accumulated run time measured between resume and halt (milliseconds).
extern int64_t TRC_SampledRunTime;
extern uint64_t TRC_MeasuredRunTime;

/// Time in picoseconds of a (fractional) trace-store position; approximate (may
/// be null) is false only at a timestamp record.
int64_t TRC_InstIndexToTime(bool* approximate, double position);
/// Fractional trace-store position of a time in picoseconds.
double TRC_TimeToInstIndex(int64_t time);
/// The offset (picoseconds) of an origin.
int64_t TRC_GetTimeOffset(int origin);

// ---- time references --------------------------------------------------------------------------------------
/// Index of the last reference at or before time, or 0xFFFFFFFF.
uint32_t TRC_FindTimeRef(int64_t time);
/// Removes the first reference within tolerance of time, else inserts time. 0.
int TRC_ToggleTimeRef(int64_t time, int64_t tolerance);
/// Gives the list storage once, so that it takes references (every window that
/// sets references calls it before the first toggle).
void TRC_PrepareTimeRefs();
void TRC_ClearTimeRefs();
int64_t TRC_GetTimeRefCount();
/// The reference at index (ascending), 0 when the index is out of range.
int64_t TRC_GetTimeRef(int64_t index);
/// Whether time is a reference exactly.
bool TRC_IsTimeRef(int64_t time);
/// The last reference at or before time into *reference; false when there is none.
bool TRC_TimeRefAtOrBefore(int64_t time, int64_t* reference);
