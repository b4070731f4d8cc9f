#include "code_profile_analysis.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "core_regs.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "instinfo.h"
#include "range_tree.h"

namespace {

CPA_COUNTERS g_counters;

// The seven query results of a range.
enum CacheId { kFetchSum, kSkipSum, kCovered, kOneWay, kCoveredLines, kPartlyLines, kLineState, kCacheCount };
RangeTree g_tree;

// The source line of each position of a walked range (0: no valid location;
// kLineUnknown: not looked up yet). It comes from the program's tables, not from
// the counters, so counter changes keep it; it is dropped with the caches and
// when the location tables change.
//
// Beside it, what the code says about each position (kFact bits): whether it is
// an instruction start and whether the instruction there is conditional. That
// comes from the instruction cache and the core-support layer's decoding of the
// code, not from the counters either; it is kept while CORE_CodeGeneration stays
// the same. The decoding of a position that is no instruction start is kept only
// while the target is halted: running, the code may change without notice.
constexpr uint32_t kLineUnknown = 0xFFFFFFFFu;
constexpr uint8_t kFactStartKnown = 1, kFactInstStart = 2, kFactDecoded = 4, kFactConditional = 8;
struct LinesOfRange {
    uint32_t step = 0;  ///< 0: not walked yet
    std::vector<uint32_t> lines;
    std::vector<uint8_t> facts;
    uint64_t codeGeneration = 0;
};

// Everything kept of one range [start, end), found with one look-up: a poll of
// a large program asks for thousands of ranges several times each. A result
// holds while its bit is set; a counter change inside the range clears them
// all, the lines and the facts stay.
struct RangeEntry {
    uint64_t results[kCacheCount] = {};
    uint32_t valid = 0;
    bool inTree = false;  ///< g_tree holds the range (it keeps it until the caches are cleared)
    LinesOfRange known;
    std::pair<uint64_t, uint64_t> key;
    RangeEntry* next = nullptr;  ///< the entry asked for after this one last time
};
struct RangeKeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
        return size_t((k.first * 0x9E3779B97F4A7C15ull) ^ (k.second + (k.second << 21)));
    }
};
std::unordered_map<std::pair<uint64_t, uint64_t>, RangeEntry, RangeKeyHash> g_ranges;
uint64_t g_rangeLinesGeneration = 0;

constexpr uint32_t Bit(CacheId id) { return 1u << id; }

// The spans [first, last] whose results were dropped since the mark of the
// first entry, for readers that keep results of their own (CPA_ChangesSince).
// Dropping every result starts the log anew; so does a log nobody reads.
std::vector<std::pair<uint64_t, uint64_t>> g_changes;
uint64_t g_changesBase = 0;
constexpr size_t kMaxChanges = 65536;

void LogChange(uint64_t first, uint64_t last) {
    if (g_changes.size() >= kMaxChanges) {
        g_changesBase += g_changes.size() + 1;
        g_changes.clear();
    }
    g_changes.emplace_back(first, last);
}

void LogEverythingChanged() {
    g_changesBase += g_changes.size() + 1;
    g_changes.clear();
}

bool (*g_rejects)(uint64_t) = nullptr;
bool g_respectFilter = true;

uint64_t Get(MEMBE_STORE store, uint64_t addr) { return store ? g_MembeOps.Get(store, addr) : 0; }

void Warn() { LogWarning(QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded")); }

// The range rules shared by the range queries: false for a range that gives 0.
bool Accept(uint64_t start, uint64_t* end) {
    if (start == CORE_NO_ADDR || *end < start) return false;
    if (*end == start) *end = start + INSTINFO_DefaultInstSize();
    if (*end - start > CPA_MAX_RANGE) {
        Warn();
        return false;
    }
    return true;
}

uint64_t First(uint64_t start) { return start - start % INSTINFO_MinInstSize(); }

// A range whose results are kept (more than 4 bytes, not refused).
bool KeptRange(uint64_t start, uint64_t end) {
    return start != CORE_NO_ADDR && end >= start && end - start > 4 && end - start <= CPA_MAX_RANGE;
}

// The runs of a range: its fetches less its skips, 0 when more were skipped.
uint64_t RunCount(uint64_t fetch, uint64_t skip) { return skip > fetch ? 0 : fetch - skip; }

// Keeps a result of the entry's range (of more than 4 bytes).
void Keep(RangeEntry& e, const std::pair<uint64_t, uint64_t>& key, CacheId id, uint64_t v) {
    e.key = key;
    e.results[id] = v;
    e.valid |= Bit(id);
    if (!e.inTree) {
        g_tree.Insert({key.first, key.second, 1});
        e.inTree = true;
    }
}

template <typename Fn>
uint64_t Cached(CacheId id, uint64_t start, uint64_t end, Fn compute) {
    if (!Accept(start, &end)) return 0;
    const auto key = std::make_pair(start, end);
    if (const auto it = g_ranges.find(key); it != g_ranges.end() && (it->second.valid & Bit(id)))
        return it->second.results[id];
    const uint64_t v = compute(start, end);
    if (end - start > 4) Keep(g_ranges[key], key, id, v);
    return v;
}

// The counts of n positions from first, step bytes apart, of one store (0 without it).
void ReadCounts(MEMBE_STORE store, uint64_t first, uint32_t step, size_t n, uint64_t* out) {
    if (!store) {
        std::fill(out, out + n, uint64_t{0});
    } else if (step == 2) {
        g_MembeOps.ReadRange(store, first, n, out);  // one counter per halfword
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = g_MembeOps.Get(store, first + i * step);
    }
}

bool IsConditional(uint64_t addr) {
    CORE_INST_INFO info{};
    if (!INSTINFO_IsInstStart(addr, &info) || info.size == 0) CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &info);
    return (info.flags & CORE_CLASS_CONDITIONAL) != 0;
}

int CoverageState(uint64_t fetch, uint64_t skip) {
    if (fetch == 0) return 0;
    if (skip >= fetch) return 1;
    return skip == 0 ? 2 : 3;
}

// Covered: executed and skipped both (state 3), or executed and never skipped
// (state 2) when it is no conditional instruction.
bool Covered(int state, bool conditional) { return state == 3 || (state == 2 && !conditional); }

bool ValidLoc(const CSrcLoc& l) { return l.line != 0 && l.file != 0 && l.file != 0xFFFFFFFFu; }

// Per source line (by line number) of the instruction starts of [start, end): the
// two numbers the line counts compare. An instruction without a location belongs
// to the line of the one before it.
template <typename Fn>
std::map<uint32_t, std::pair<uint64_t, uint64_t>> PerLine(uint64_t start, uint64_t end, Fn counts) {
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> lines;
    uint32_t line = 0;
    for (uint64_t a = First(start); a < end; a += INSTINFO_MinInstSize()) {
        if (!INSTINFO_IsInstStart(a)) continue;
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(a);
        if (ValidLoc(loc)) line = loc.line;
        if (line == 0) continue;
        const auto [x, y] = counts(a);
        lines[line].first += x;
        lines[line].second += y;
    }
    return lines;
}

// The entry asked for last. Entries stay where they are until the caches are
// cleared.
RangeEntry* g_lastEntry = nullptr;

// The entry of an accepted range, its lines dropped first if the location
// tables changed since they were looked up. A walk asks for one range several
// times in a row, and each poll's walk asks for the ranges in the order of the
// one before: the entry asked for last, or the one asked for after it last
// time, is taken before the table is searched (a search is a few cache misses,
// thousands of times a poll).
RangeEntry& EntryOf(const std::pair<uint64_t, uint64_t>& key) {
    if (g_rangeLinesGeneration != ELFW_LocationTablesGeneration()) {
        for (auto& [k, e] : g_ranges) e.known = LinesOfRange();
        g_rangeLinesGeneration = ELFW_LocationTablesGeneration();
    }
    if (g_lastEntry && g_lastEntry->key == key) return *g_lastEntry;
    RangeEntry* e = g_lastEntry ? g_lastEntry->next : nullptr;
    if (!e || e->key != key) {
        e = &g_ranges[key];
        e->key = key;
        if (g_lastEntry) g_lastEntry->next = e;
    }
    g_lastEntry = e;
    return *e;
}

// One position of a walked range: its counts and rules as CPA_GetInstCounts
// gives them, and whether an instruction starts there.
struct Position {
    uint64_t fetch, skip;
    bool conditional, covered, instStart;
};

// Calls fn(index, address, position) for each position of the accepted range
// [start, end) of the entry, in address order: each store's counters read in one
// pass, what the code says kept in the entry. Without decodeOthers, a position
// where no instruction starts gets its counts only (a reader of instructions
// does not need it decoded).
template <typename Fn>
void WalkPositions(RangeEntry& entry, uint64_t start, uint64_t end, bool decodeOthers, Fn fn) {
    const uint32_t step = INSTINFO_MinInstSize();
    // Read before the walk: a change of the code during it drops what the walk keeps.
    const uint64_t codeGeneration = CORE_CodeGeneration();
    const bool keepDecoded = !CORE_IsTargetRunning();
    const uint64_t first = First(start);
    const size_t positions = size_t((end - first + step - 1) / step);
    LinesOfRange& known = entry.known;
    if (known.step != step) {
        known = {step, std::vector<uint32_t>(positions, kLineUnknown), std::vector<uint8_t>(positions, 0), codeGeneration};
    } else if (known.codeGeneration != codeGeneration) {
        std::fill(known.facts.begin(), known.facts.end(), uint8_t{0});
        known.codeGeneration = codeGeneration;
    }
    // F1, F2, S1, S2 one after the other; kept between walks so that a walk allocates nothing.
    static std::vector<uint64_t> counts;
    counts.resize(4 * positions);
    uint64_t* const c = counts.data();
    const bool any = g_counters.fetch1 != nullptr;  // without F1 every count reads 0
    ReadCounts(any ? g_counters.fetch1 : nullptr, first, step, positions, c);
    ReadCounts(any ? g_counters.fetch2 : nullptr, first, step, positions, c + positions);
    ReadCounts(any ? g_counters.skip1 : nullptr, first, step, positions, c + 2 * positions);
    ReadCounts(any ? g_counters.skip2 : nullptr, first, step, positions, c + 3 * positions);
    uint64_t a = first;
    for (size_t i = 0; i < positions; ++i, a += step) {
        Position p;
        p.fetch = c[i] + c[positions + i];
        p.skip = c[2 * positions + i] + c[3 * positions + i];
        const int state = CoverageState(p.fetch, p.skip);
        uint8_t& fact = known.facts[i];
        if (!(fact & kFactStartKnown)) {
            CORE_INST_INFO info{};
            fact = kFactStartKnown;
            if (INSTINFO_IsInstStart(a, &info))
                fact |= kFactInstStart | ((info.flags & CORE_CLASS_CONDITIONAL) ? kFactConditional : 0);
        }
        p.instStart = fact & kFactInstStart;
        p.conditional = false;
        if (!p.instStart && !decodeOthers) {
            p.covered = false;
            fn(i, a, p);
            continue;
        }
        if (state == 1 || state == 2) {
            if (!p.instStart && !(fact & kFactDecoded)) {
                CORE_INST_INFO info{};
                INSTINFO_IsInstStart(a, &info);
                CORE_AnalyzeInst(CORE_GetRegionAttr(a), a, &info);
                p.conditional = (info.flags & CORE_CLASS_CONDITIONAL) != 0;
                if (keepDecoded) fact |= kFactDecoded | (p.conditional ? kFactConditional : 0);
            } else {
                p.conditional = fact & kFactConditional;
            }
        }
        p.covered = Covered(state, p.conditional);
        fn(i, a, p);
    }
}

// Drops every cached result whose range holds an address of [first, last].
void InvalidateSpan(uint64_t first, uint64_t last) {
    LogChange(first, last);
    for (const RangeTreeRange& r : g_tree.Query(first, last)) {
        if (r.end <= first) continue;
        if (const auto it = g_ranges.find(std::make_pair(r.start, r.end)); it != g_ranges.end()) it->second.valid = 0;
    }
}

}  // namespace

void CPA_SetCounters(const CPA_COUNTERS& counters) {
    g_counters = counters;
    CPA_ClearCaches();
}

const CPA_COUNTERS& CPA_Counters() { return g_counters; }

void CPA_StoreInstStats(uint64_t start, uint64_t n, const uint64_t* fetch, const uint64_t* skip) {
    if (!g_counters.fetch1 || !fetch) return;
    // The results are dropped once per run of changed addresses, not per address.
    // A run goes on over up to two unchanged halfwords (the second halfwords of
    // 32-bit instructions, which a target never counts): that also drops the few
    // ranges that lie inside such a gap, which only costs their recomputation.
    constexpr uint64_t kMaxGap = 2;
    uint64_t runFirst = 0, runLast = 0, gap = 0;
    bool inRun = false;
    MEMBE_STORE const skips = skip ? g_counters.skip1 : nullptr;
    // The old counts are read a chunk at a time and the new ones written back in
    // runs of changed counters: an unchanged counter is not written (a write makes
    // a store grow).
    constexpr uint64_t kChunk = 512;
    static std::vector<uint64_t> oldFetch(kChunk), oldSkip(kChunk);
    for (uint64_t base = 0; base < n; base += kChunk) {
        const uint64_t m = std::min(kChunk, n - base);
        g_MembeOps.ReadRange(g_counters.fetch1, start + 2 * base, m, oldFetch.data());
        if (skips) g_MembeOps.ReadRange(skips, start + 2 * base, m, oldSkip.data());
        // Most of a poll's counters keep their values: a chunk without a change
        // only ends a run of changes before it.
        if (std::equal(oldFetch.begin(), oldFetch.begin() + ptrdiff_t(m), fetch + base) &&
            (!skips || std::equal(oldSkip.begin(), oldSkip.begin() + ptrdiff_t(m), skip + base))) {
            if (inRun && (gap += m) > kMaxGap) {
                InvalidateSpan(runFirst, runLast);
                inRun = false;
            }
            continue;
        }
        uint64_t fetchRun = m, skipRun = m;  // first index of the pending run of writes (m: none)
        for (uint64_t j = 0; j <= m; ++j) {
            const bool end = j == m;
            const uint64_t i = base + j;
            const bool fetchChanged = !end && oldFetch[j] != fetch[i];
            const bool skipChanged = !end && skips && oldSkip[j] != skip[i];
            if (fetchChanged) {
                g_counters.fetchTotal1 += fetch[i] - oldFetch[j];  // modulo 2^64, also when it shrinks
                if (fetchRun == m) fetchRun = j;
            } else if (fetchRun != m) {
                g_MembeOps.WriteRange(g_counters.fetch1, start + 2 * (base + fetchRun), j - fetchRun, fetch + base + fetchRun);
                fetchRun = m;
            }
            if (skipChanged) {
                if (skipRun == m) skipRun = j;
            } else if (skipRun != m) {
                g_MembeOps.WriteRange(skips, start + 2 * (base + skipRun), j - skipRun, skip + base + skipRun);
                skipRun = m;
            }
            if (end) break;
            const uint64_t a = start + 2 * i;
            if (fetchChanged || skipChanged) {
                if (!inRun) runFirst = a, inRun = true;
                runLast = a;
                gap = 0;
            } else if (inRun && ++gap > kMaxGap) {
                InvalidateSpan(runFirst, runLast);
                inRun = false;
            }
        }
    }
    if (inRun) InvalidateSpan(runFirst, runLast);
}

uint64_t CPA_GetFetchCount(uint64_t addr) {
    if (addr == CORE_NO_ADDR || !g_counters.fetch1) return 0;
    return Get(g_counters.fetch1, addr) + Get(g_counters.fetch2, addr);
}

uint64_t CPA_GetSkipCount(uint64_t addr) {
    if (addr == CORE_NO_ADDR || !g_counters.fetch1) return 0;
    return Get(g_counters.skip1, addr) + Get(g_counters.skip2, addr);
}

int CPA_GetInstState(uint64_t addr) { return CoverageState(CPA_GetFetchCount(addr), CPA_GetSkipCount(addr)); }

bool CPA_IsInstCovered(uint64_t addr) {
    const int s = CPA_GetInstState(addr);
    return s == 3 || (s == 2 && !IsConditional(addr));
}

uint64_t CPA_GetTotalFetchCount() { return g_counters.fetchTotal1 + g_counters.fetchTotal2; }

CPA_INST_COUNTS CPA_GetInstCounts(uint64_t addr) {
    CPA_INST_COUNTS c;
    c.fetch = CPA_GetFetchCount(addr);
    c.skip = CPA_GetSkipCount(addr);
    const int state = CoverageState(c.fetch, c.skip);
    // As IsConditional: the cached analysis, else the core-support layer's. The
    // code is looked up only for the states it decides: the profile reads every
    // instruction of a large program on each poll.
    if (state == 1 || state == 2) {
        CORE_INST_INFO info{};
        if (!INSTINFO_IsInstStart(addr, &info) || info.size == 0) CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &info);
        c.conditional = (info.flags & CORE_CLASS_CONDITIONAL) != 0;
    }
    c.covered = Covered(state, c.conditional);
    return c;
}

uint64_t CPA_SumFetchCounts(uint64_t start, uint64_t end) {
    return Cached(kFetchSum, start, end, [](uint64_t s, uint64_t e) {
        uint64_t sum = 0;
        for (uint64_t a = First(s); a < e; a += INSTINFO_MinInstSize()) sum += CPA_GetFetchCount(a);
        return sum;
    });
}

uint64_t CPA_SumSkipCounts(uint64_t start, uint64_t end) {
    if (!g_counters.skip1) return 0;
    return Cached(kSkipSum, start, end, [](uint64_t s, uint64_t e) {
        uint64_t sum = 0;
        for (uint64_t a = First(s); a < e; a += INSTINFO_MinInstSize()) sum += CPA_GetSkipCount(a);
        return sum;
    });
}

uint64_t CPA_SumRunCounts(uint64_t start, uint64_t end) {
    return RunCount(CPA_SumFetchCounts(start, end), CPA_SumSkipCounts(start, end));
}

uint64_t CPA_CountCoveredInsts(uint64_t start, uint64_t end) {
    if (!g_counters.fetch1) return 0;
    return Cached(kCovered, start, end, [](uint64_t s, uint64_t e) {
        uint64_t n = 0;
        for (uint64_t a = First(s); a < e; a += INSTINFO_MinInstSize()) n += CPA_IsInstCovered(a);
        return n;
    });
}

uint64_t CPA_CountOneWayCondInsts(uint64_t start, uint64_t end) {
    return Cached(kOneWay, start, end, [](uint64_t s, uint64_t e) {
        uint64_t n = 0;
        for (uint64_t a = First(s); a < e; a += INSTINFO_MinInstSize()) {
            const uint64_t f = CPA_GetFetchCount(a), k = CPA_GetSkipCount(a);
            if (f != 0 && (k >= f || k == 0) && IsConditional(a)) ++n;
        }
        return n;
    });
}

uint64_t CPA_CountCoveredLines(uint64_t start, uint64_t end) {
    if (!CORE_IsInitialised() && start != end) return 0;
    return Cached(kCoveredLines, start, end, [](uint64_t s, uint64_t e) {
        uint64_t n = 0;
        for (const auto& [line, c] : PerLine(s, e, [](uint64_t a) {
                 return std::make_pair(uint64_t{1}, uint64_t{CPA_IsInstCovered(a)});
             }))
            n += c.first == c.second;
        return n;
    });
}

uint64_t CPA_CountPartlyCoveredLines(uint64_t start, uint64_t end) {
    return Cached(kPartlyLines, start, end, [](uint64_t s, uint64_t e) {
        uint64_t n = 0;
        for (const auto& [line, c] : PerLine(s, e, [](uint64_t a) {
                 return std::make_pair(uint64_t{CPA_GetFetchCount(a) != 0}, uint64_t{!CPA_IsInstCovered(a)});
             }))
            n += c.first != 0 && c.second != 0;
        return n;
    });
}

void CPA_FillRangeCaches(uint64_t start, uint64_t end) {
    if (!KeptRange(start, end)) return;
    constexpr uint32_t kSix = Bit(kFetchSum) | Bit(kSkipSum) | Bit(kCovered) | Bit(kOneWay) | Bit(kCoveredLines) |
                              Bit(kPartlyLines);
    const auto key = std::make_pair(start, end);
    RangeEntry& entry = EntryOf(key);
    if ((entry.valid & kSix) == kSix) return;
    // The same positions, counts and rules as the single queries, each position read once.
    uint64_t fetchSum = 0, skipSum = 0, covered = 0, oneWay = 0;
    // Each instruction start with a line: its line, whether it is covered and
    // whether it was fetched; sorted by line afterwards. Kept between walks so that
    // a walk allocates nothing.
    struct LineInst {
        uint32_t line;
        bool covered, fetched;
    };
    static std::vector<LineInst> lineInsts;
    lineInsts.clear();
    uint32_t line = 0;
    ELFW_SrcLocWalk locations;
    WalkPositions(entry, start, end, true, [&](size_t i, uint64_t a, const Position& p) {
        fetchSum += p.fetch;
        skipSum += p.skip;
        covered += p.covered;
        if (p.fetch != 0 && (p.skip >= p.fetch || p.skip == 0) && p.conditional) ++oneWay;
        if (!p.instStart) return;
        uint32_t& at = entry.known.lines[i];
        if (at == kLineUnknown) {
            const CSrcLoc loc = locations.At(a);
            at = ValidLoc(loc) ? loc.line : 0;
        }
        if (at != 0) line = at;
        if (line == 0) return;
        lineInsts.push_back({line, p.covered, p.fetch != 0});
    });
    // Per line (by number): covered when all its instructions are, partly covered
    // when one of them was fetched and one is not covered.
    std::sort(lineInsts.begin(), lineInsts.end(), [](const LineInst& x, const LineInst& y) { return x.line < y.line; });
    uint64_t coveredLines = 0, partlyLines = 0;
    for (size_t i = 0; i < lineInsts.size();) {
        bool allCovered = true, anyFetched = false, anyUncovered = false;
        const uint32_t n = lineInsts[i].line;
        for (; i < lineInsts.size() && lineInsts[i].line == n; ++i) {
            allCovered &= lineInsts[i].covered;
            anyFetched |= lineInsts[i].fetched;
            anyUncovered |= !lineInsts[i].covered;
        }
        coveredLines += allCovered;
        partlyLines += anyFetched && anyUncovered;
    }
    const std::pair<CacheId, uint64_t> results[] = {{kFetchSum, fetchSum}, {kSkipSum, skipSum},
                                                    {kCovered, covered},   {kOneWay, oneWay},
                                                    {kCoveredLines, coveredLines}, {kPartlyLines, partlyLines}};
    for (const auto& [id, v] : results)
        if (!(entry.valid & Bit(id))) Keep(entry, key, id, v);
}

CPA_RANGE_RESULTS CPA_GetRangeResults(uint64_t start, uint64_t end) {
    CPA_RANGE_RESULTS r;
    if (!KeptRange(start, end)) {
        // Not cached: what the single queries give (and warn) for it.
        r.fetch = CPA_SumFetchCounts(start, end);
        r.skip = CPA_SumSkipCounts(start, end);
        r.covered = CPA_CountCoveredInsts(start, end);
        r.oneWay = CPA_CountOneWayCondInsts(start, end);
        r.coveredLines = CPA_CountCoveredLines(start, end);
        r.partlyLines = CPA_CountPartlyCoveredLines(start, end);
        r.run = CPA_SumRunCounts(start, end);
        return r;
    }
    CPA_FillRangeCaches(start, end);
    const uint64_t* v = EntryOf(std::make_pair(start, end)).results;
    // With the single queries' own conditions.
    r.fetch = v[kFetchSum];
    r.skip = g_counters.skip1 ? v[kSkipSum] : 0;
    r.covered = g_counters.fetch1 ? v[kCovered] : 0;
    r.oneWay = v[kOneWay];
    r.coveredLines = CORE_IsInitialised() ? v[kCoveredLines] : 0;
    r.partlyLines = v[kPartlyLines];
    r.run = RunCount(r.fetch, r.skip);
    return r;
}

void CPA_GetPositionCounts(uint64_t start, uint64_t end, std::vector<CPA_POSITION_COUNTS>* out) {
    out->clear();
    if (!Accept(start, &end)) return;
    WalkPositions(EntryOf(std::make_pair(start, end)), start, end, false, [&](size_t, uint64_t, const Position& p) {
        out->push_back({{p.fetch, p.skip, p.conditional, p.covered}, p.instStart});
    });
}

uint64_t CPA_GetLineCoverageState(uint64_t start, uint64_t end) {
    if (!CORE_IsInitialised()) return 0;
    return Cached(kLineState, start, end, [](uint64_t s, uint64_t e) -> uint64_t {
        const CSrcLoc loc = ELFW_GetSrcLocByAddr(s);
        uint64_t fetched = 0;
        bool neverTaken = false, oneWay = false;
        for (const AddrRange& r : ELFW_GetSrcLocLineRanges(loc, {s, e - s})) {
            const uint64_t rEnd = r.start + r.size;
            const uint64_t sum = CPA_SumFetchCounts(r.start, rEnd);
            fetched += sum;
            if (sum == 0) continue;
            for (uint64_t a = First(r.start); a < rEnd; a += INSTINFO_MinInstSize()) {
                if (!INSTINFO_IsInstStart(a)) continue;
                if (g_respectFilter && g_rejects && g_rejects(a)) continue;
                const int t = CPA_GetInstState(a);
                if (t == 0) return 1;
                if (!IsConditional(a)) continue;
                if (t == 1) neverTaken = true;
                if (t == 1 || t == 2) oneWay = true;
            }
        }
        if (fetched == 0) return 0;
        return !oneWay ? 2 : neverTaken ? 4 : 3;
    });
}

uint64_t CPA_CountFetchedPositions(const AddrRange& range) {
    if (range.start == CORE_NO_ADDR || (range.start == 0 && range.size == 0)) return 0;
    if (range.size == 0) return ValidLoc(ELFW_GetSrcLocByAddr(range.start)) ? 1 : 0;
    if (range.size > CPA_MAX_RANGE) {
        Warn();
        return 0;
    }
    uint64_t n = 0;
    for (uint64_t a = First(range.start); a < range.start + range.size; a += INSTINFO_MinInstSize())
        n += CPA_GetFetchCount(a) != 0;
    return n;
}

uint64_t CPA_CountExecutedLines(const QList<AddrRange>& ranges) {
    std::set<std::pair<uint32_t, uint32_t>> lines;
    for (const AddrRange& r : ranges) {
        if (r.start == CORE_NO_ADDR || (r.start == 0 && r.size == 0)) return 0;
        if (r.size > CPA_MAX_RANGE) {
            Warn();
            return 0;
        }
        if (r.size == 0) return ValidLoc(ELFW_GetSrcLocByAddr(r.start)) ? 1 : 0;
        for (uint64_t a = First(r.start); a < r.start + r.size; a += INSTINFO_MinInstSize()) {
            if (CPA_GetFetchCount(a) == 0) continue;
            const CSrcLoc loc = ELFW_GetSrcLocByAddr(a);
            if (ValidLoc(loc)) lines.emplace(loc.file, loc.line);
        }
    }
    return lines.size();
}

void CPA_InvalidateAddress(uint64_t addr) { InvalidateSpan(addr, addr); }

uint64_t CPA_ChangeMark() { return g_changesBase + g_changes.size(); }

bool CPA_ChangesSince(uint64_t mark, std::vector<std::pair<uint64_t, uint64_t>>* spans) {
    spans->clear();
    if (mark < g_changesBase || mark > CPA_ChangeMark()) return false;
    spans->assign(g_changes.begin() + ptrdiff_t(mark - g_changesBase), g_changes.end());
    std::sort(spans->begin(), spans->end());
    // Merged: each span then ends before the next one starts.
    size_t kept = 0;
    for (size_t i = 0; i < spans->size(); ++i) {
        if (kept && ((*spans)[i].first == 0 || (*spans)[i].first - 1 <= (*spans)[kept - 1].second))
            (*spans)[kept - 1].second = std::max((*spans)[kept - 1].second, (*spans)[i].second);
        else
            (*spans)[kept++] = (*spans)[i];
    }
    spans->resize(kept);
    return true;
}

void CPA_ClearCaches() {
    LogEverythingChanged();
    g_ranges.clear();
    g_lastEntry = nullptr;
    g_tree.Clear();
}

void CPA_ResetCounters() {
    for (MEMBE_STORE s : {g_counters.fetch1, g_counters.fetch2, g_counters.skip1, g_counters.skip2})
        if (s) g_MembeOps.Clear(s);
    g_counters.fetchTotal1 = g_counters.fetchTotal2 = 0;
    CPA_ClearCaches();
}

void CPA_SetFilter(bool (*rejects)(uint64_t addr), bool respected) {
    g_rejects = rejects;
    g_respectFilter = respected;
    CPA_ClearCaches();
}
