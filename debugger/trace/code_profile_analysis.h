#pragma once
/// Code profile analysis (`CPA_` functions): fetch and skip counts per address
/// from the four counter stores, and per address range their sums, covered
/// instructions and source lines and the side-bar coverage state, with the range
/// results cached until a counter inside them changes. GUI thread only.
///
/// The fetch count of an address is F1 + F2, its skip count S1 + S2, its run
/// count fetch - skip. Coverage state of an instruction: 0 not fetched, 1 never
/// executed (skip >= fetch), 2 always executed (skip 0), 3 sometimes. It is
/// covered in state 3, or in state 2 when it is not conditional.

#include <QList>

#include <cstdint>
#include <utility>
#include <vector>

#include "addr_range.h"
#include "counter_store.h"

/// The counter stores the analysis reads (null: none). Their owner creates them.
struct CPA_COUNTERS {
    MEMBE_STORE fetch1 = nullptr, fetch2 = nullptr, skip1 = nullptr, skip2 = nullptr;
    uint64_t fetchTotal1 = 0, fetchTotal2 = 0;  ///< running totals of the fetch stores
};
void CPA_SetCounters(const CPA_COUNTERS& counters);
const CPA_COUNTERS& CPA_Counters();
/// Stores the counts the target reported for the halfwords [start, start + 2n)
/// into F1 and S1 (skip may be null), keeps the fetch total and drops the cached
/// results of every address whose counters changed.
void CPA_StoreInstStats(uint64_t start, uint64_t n, const uint64_t* fetch, const uint64_t* skip);

uint64_t CPA_GetFetchCount(uint64_t addr);
uint64_t CPA_GetSkipCount(uint64_t addr);
bool CPA_IsInstCovered(uint64_t addr);
uint64_t CPA_GetTotalFetchCount();

/// What the counters and the instruction analysis say about one address, each
/// read once: fetch and skip count, whether the instruction is conditional
/// (looked at only in states 1 and 2, the ones it decides; false otherwise) and
/// whether it is covered (CPA_IsInstCovered).
struct CPA_INST_COUNTS {
    uint64_t fetch = 0, skip = 0;
    bool conditional = false, covered = false;
};
CPA_INST_COUNTS CPA_GetInstCounts(uint64_t addr);
/// The coverage state 0..3 of the counts at addr.
int CPA_GetInstState(uint64_t addr);

// Per range [start, end); 0 for start all ones or end < start; start = end is one
// default-sized instruction; more than 10,000,000 bytes gives 0 and a warning.
uint64_t CPA_SumFetchCounts(uint64_t start, uint64_t end);
uint64_t CPA_SumSkipCounts(uint64_t start, uint64_t end);
uint64_t CPA_SumRunCounts(uint64_t start, uint64_t end);
uint64_t CPA_CountCoveredInsts(uint64_t start, uint64_t end);
uint64_t CPA_CountOneWayCondInsts(uint64_t start, uint64_t end);
uint64_t CPA_CountCoveredLines(uint64_t start, uint64_t end);
uint64_t CPA_CountPartlyCoveredLines(uint64_t start, uint64_t end);
/// Computes the results of the six queries above (fetch and skip sums, covered
/// and one-way instructions, covered and partly covered lines) for [start, end)
/// in one walk into their caches, so that the queries that follow are answered
/// from there. Ranges that are not cached (4 bytes or less, refused) are left to
/// the queries themselves.
void CPA_FillRangeCaches(uint64_t start, uint64_t end);
/// The six results CPA_FillRangeCaches keeps for [start, end), as the single
/// queries give them, filled where missing: one look-up instead of six.
struct CPA_RANGE_RESULTS {
    uint64_t fetch = 0, skip = 0, covered = 0, oneWay = 0, coveredLines = 0, partlyLines = 0;
    uint64_t run = 0;  ///< as CPA_SumRunCounts gives it
};
CPA_RANGE_RESULTS CPA_GetRangeResults(uint64_t start, uint64_t end);
/// One position of CPA_GetPositionCounts: where an instruction starts, what
/// CPA_GetInstCounts gives; elsewhere the fetch and skip count only.
struct CPA_POSITION_COUNTS {
    CPA_INST_COUNTS counts;
    bool instStart = false;
};
/// Each position of [start, end) (from start rounded down to INSTINFO_MinInstSize(),
/// one per that size) in one walk, with what the code says kept as for the range
/// caches: for a reader of every instruction of a range. Empty for a range the
/// range queries refuse.
void CPA_GetPositionCounts(uint64_t start, uint64_t end, std::vector<CPA_POSITION_COUNTS>* out);
/// Side-bar state of the source line at start: 0 nothing fetched, 1 an
/// instruction never fetched, 2 all run, 3 a conditional one went one way only,
/// 4 and one of them never ran.
uint64_t CPA_GetLineCoverageState(uint64_t start, uint64_t end);

/// Positions of the range with a fetch count; size 0 asks whether start has a
/// source location (1 or 0).
uint64_t CPA_CountFetchedPositions(const AddrRange& range);
/// Distinct source lines with a fetched address in the ranges.
uint64_t CPA_CountExecutedLines(const QList<AddrRange>& ranges);

/// Drops every cached result whose range contains addr.
void CPA_InvalidateAddress(uint64_t addr);
/// A mark of the counters' state, for a reader that keeps results of its own.
uint64_t CPA_ChangeMark();
/// The spans [first, last] of addresses whose counters changed since the mark,
/// merged and in address order; false when any counter may have changed (the
/// stores were set or cleared, the caches dropped, or the mark is too old).
bool CPA_ChangesSince(uint64_t mark, std::vector<std::pair<uint64_t, uint64_t>>* spans);
void CPA_ClearCaches();
/// Clears the four stores and their totals, then the caches.
void CPA_ResetCounters();
/// Whether the line coverage state skips addresses the code profile filter rejects
/// (the filter itself belongs to the code profile model; null: none rejects).
void CPA_SetFilter(bool (*rejects)(uint64_t addr), bool respected);

/// Largest range the analysis walks (bytes).
constexpr uint64_t CPA_MAX_RANGE = 10000000;
