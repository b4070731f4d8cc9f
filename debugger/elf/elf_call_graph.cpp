/*
 * Builds a call graph over the address-sorted function symbols of one program file and answers
 * stack, recursion and path questions on it. Setup fills one row per symbol plus a symbol-to-row
 * map, scans the rows' code through the caller's callbacks, and then derives the roots. Edges are
 * stored as symbol indexes and turned into row indexes when a walk needs them. Stack figures are
 * computed later, when a row is asked for, and stay cached in the rows below it. Everything lives
 * in one static state, so setup has to come before any query and replaces whatever graph was
 * there.
 */
#include "elf_call_graph.h"

#include <algorithm>
#include <new>

#include "elf_cfi.h"
#include "elf_addr_lookup.h"
#include "elf_die_size.h"
#include "elf_program_tables.h"
#include "elf_symbols.h"

namespace {

// Larger than any usable row index, so the bounds test in ELF_GetCallRowOfSym turns it into -1
// without a special case.
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr uint32_t kResolverCapacity = 64;
constexpr uint32_t kWorstPathLevels = 32;
// Levels 0 to 30 can be written, which stays within the 32 entries that callers provide for a
// path.
constexpr uint32_t kCallPathLevels = 31;

struct CallGraphState {
    std::vector<ELF_CALL_ROW> rows;
    std::vector<uint32_t> symToRow;  // ELF symbol index -> row, kNoRow for symbols without one
    ELF_FILE* file = nullptr;
    ELF_CALL_GRAPH_CALLBACKS callbacks;
    uint32_t depthLimit = 30;
    // Row analysed last; -1 means none, so that the first request for row 0 is not taken for a
    // repeat.
    int64_t lastRow = -1;
    uint32_t maxDepth = 0;
    uint32_t rootCount = 0;
    // The marks of the row walks: each walk clears the marks it set on its way
    // back, so one vector serves every row's walk (one of its own per row was
    // quadratic in the functions).
    std::vector<uint8_t> onPath;
};
CallGraphState g;

// With corrections present, row addresses are target addresses, and each look-up in the file's own
// tables has to convert them back first. Without corrections the two are the same and the
// conversions are skipped.
bool HasCorrections() { return ELF_AddrCorrections.count != 0; }

// Works by remainder, so the alignment need not be a power of two, and an alignment of 0 counts as
// 1 to avoid dividing by zero. With alignment 4, 0x1003 becomes 0x1000.
uint64_t ElfCallGraphAlignDown(uint64_t a) {
    const uint64_t align = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
    return a - a % align;
}

bool ValidRow(int64_t row) { return row >= 0 && uint64_t(row) < g.rows.size(); }

// An allocation failure leaves the vector as it was.
template <typename T>
void Append(std::vector<T>& v, T value) {
    try {
        if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : v.size() * 2);
        v.push_back(value);
    } catch (const std::bad_alloc&) {
    }
}

// Sums are formed in 64 bits and narrowed here, so a huge stack sticks at INT32_MAX instead of
// wrapping to a negative value, which would read as "no such chain".
int32_t ClampStack(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, ELF_CALL_NO_STACK, INT32_MAX));
}

}  // namespace

int ELF_SetupCallGraph(ELF_FILE* file, const ELF_CALL_GRAPH_CALLBACKS& callbacks, uint32_t depthLimit) {
    // Freed before the checks, so a refused setup leaves an empty graph and not the one of the
    // previous file.
    ELF_FreeCallGraph();
    if (!ELF_IsFileValid(file) || !callbacks.stackUsage) return -1;
    g.file = file;
    g.callbacks = callbacks;
    g.depthLimit = depthLimit;
    const uint32_t n = ELF_GetNumSortedElfSyms(file);
    try {
        g.rows.resize(n);
        // Symbols without a row must not read as row 0.
        g.symToRow.assign(file->elfSymCount, kNoRow);
    } catch (const std::bad_alloc&) {
        ELF_FreeCallGraph();
        return -1;
    }
    for (uint32_t i = 0; i < n; i++) {
        const int64_t symbol = ELF_GetSortedElfSymIndex(file, i);
        if (symbol < 0 || uint64_t(symbol) >= g.symToRow.size()) continue;
        ELF_InitCallRow(&g.rows[i], uint32_t(symbol));
        g.symToRow[size_t(symbol)] = i;
    }
    // Needs the complete map: recording an edge looks up the rows of both ends, and a callee later
    // in address order would have none if the scan ran inside the loop above. The roots in turn
    // depend on the finished caller lists.
    ELF_ScanCalls();
    ELF_ComputeCallRoots();
    return 0;
}

int ELF_InitCallRow(ELF_CALL_ROW* row, uint32_t symbol) {
    if (!row) return -1;
    const ELF_SYM_HANDLE handle = ELF_GetElfSymHandle(g.file, symbol);
    // Preset to all ones, so a start that the look-up did not fill in is recognised below.
    ELF_ADDR_RANGE range{~0ull, ~0ull};
    const uint32_t count = HasCorrections() ? ELF_GetSymTargetAddrRanges(handle, 1, &range)
                                            : ELF_GetSymAddrRanges(handle, 1, &range);
    if (count == 0 || range.start == ~0ull) return -1;
    *row = ELF_CALL_ROW{};
    row->callees.reserve(4);
    row->callSites.reserve(4);
    row->callers.reserve(4);
    row->reachingRoots.reserve(4);
    row->symbol = symbol;
    row->start = ElfCallGraphAlignDown(range.start);
    row->end = range.end == ~0ull ? range.end : ElfCallGraphAlignDown(range.end);

    int64_t frame = -1;
    if (ELF_IsFileValid(g.file))
        frame = ELF_GetFrameSize(g.file, HasCorrections() ? ELF_TargetToFileAddr(row->start, 0, 0) : row->start);
    const int64_t usage = g.callbacks.stackUsage ? g.callbacks.stackUsage(symbol) : 0;
    // The larger of the two figures counts. The frame stays -1 when the file is not valid, and
    // then any usage of 0 or more wins.
    row->ownStack = ClampStack(std::max(frame, usage));

    // A function at address 0 keeps its row and its own stack but gets no code to scan; unlike the
    // unusable ranges below, this returns 0 and sends no message.
    if (row->start == 0) {
        row->end = 0;
        return 0;
    }
    // Start is compared first because the subtraction is unsigned: a reversed range would
    // otherwise look enormous and trigger the size message.
    const bool oversize = row->start < row->end && row->end - row->start >= ELF_CALL_MAX_FUNC_SIZE;
    if (oversize && g.callbacks.message)
        g.callbacks.message("function size invalid or exceeding limit for call graph analysis",
                            ELF_CALL_SIZE_MESSAGE_LEVEL);
    if (row->start >= row->end || oversize) {
        row->start = row->end = 0;
        return -1;
    }
    return 0;
}

namespace {

// Where a row's calls are read: from its start to its end, no further than the code the
// file holds (a symbol may claim megabytes past its section).
uint64_t ScanEnd(const ELF_CALL_ROW& row) {
    const uint64_t fileStart = HasCorrections() ? ELF_TargetToFileAddr(row.start, 0, 0) : row.start;
    return row.start + std::min(row.end - row.start, ELF_CodeSectionEnd(fileStart) - fileStart);
}

// The call instructions of the rows' code in address order, each position asked once:
// nested rows, and rows that share a start, read their part of it instead of asking
// their whole range again.
std::vector<uint64_t> CallSites(uint64_t step) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // by position modulo the step, then start
    for (const ELF_CALL_ROW& row : g.rows)
        if (const uint64_t end = ScanEnd(row); row.start < end) spans.emplace_back(row.start, end);
    std::sort(spans.begin(), spans.end(), [step](const auto& x, const auto& y) {
        return std::make_pair(x.first % step, x.first) < std::make_pair(y.first % step, y.first);
    });
    std::vector<uint64_t> sites;
    uint64_t next = 0, phase = ~0ull;  // the first position not yet asked, of this phase
    for (const auto& [start, end] : spans) {
        if (start % step != phase) phase = start % step, next = start;
        for (uint64_t a = std::max(start, next); a < end; a += step)
            if (g.callbacks.isCall(a)) sites.push_back(a);
        // Rounds the span up to whole steps, which keeps the position in the same phase. With step
        // 4, the span 0x100 to 0x10A asks 0x100, 0x104 and 0x108 and moves on to 0x10C; an
        // overlapping span 0x104 to 0x114 then asks just 0x10C and 0x110.
        next = std::max(next, start + (end - start + step - 1) / step * step);
    }
    // The spans were visited phase by phase, while the binary search in ELF_ScanCalls needs plain
    // address order.
    std::sort(sites.begin(), sites.end());
    return sites;
}

}  // namespace

void ELF_ScanCalls() {
    const uint64_t step = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
    // CallSites calls isCall without testing it, so it runs only when the callback is given;
    // otherwise the loop at the end tries every step of each row.
    const std::vector<uint64_t> sites = g.callbacks.isCall ? CallSites(step) : std::vector<uint64_t>{};
    for (const ELF_CALL_ROW& row : g.rows) {
        const uint32_t symbol = row.symbol;
        const uint64_t end = ScanEnd(row);
        const auto callAt = [&](uint64_t a) {
            uint64_t target = ~0ull;
            // A target still at all ones counts as unknown even when the callback reports success,
            // and the address then gets the indirect-call test.
            if (g.callbacks.branchTarget && g.callbacks.branchTarget(a, &target) == 0 && target != ~0ull) {
                target = ElfCallGraphAlignDown(target);
                const uint64_t fileTarget = HasCorrections() ? ELF_TargetToFileAddr(target, 0, 0) : target;
                const int64_t callee = ELF_FindElfSymByAddr(g.file, fileTarget, 0);
                // Calls from a function to itself leave no edge, so a self-calling function
                // without other callers still becomes a root.
                if (callee < 0 || uint32_t(callee) == symbol) return;
                uint64_t at = ELF_SymAddress(&g.file->symbols[callee]);
                if (HasCorrections()) at = ELF_FileToTargetAddr(at, 1, 0);
                // A call into the middle of a function names no callee.
                if (at == target) ELF_AddCallEdge(symbol, callee, a);
            } else if (g.callbacks.isIndirect && g.callbacks.isIndirect(a)) {
                ELF_AddCallEdge(symbol, -1, a);
            }
        };
        if (g.callbacks.isCall) {
            // Rows that overlap each take their own edges from the shared list, so one call
            // instruction can appear under several callers.
            for (auto it = std::lower_bound(sites.begin(), sites.end(), row.start); it != sites.end() && *it < end; ++it)
                if ((*it - row.start) % step == 0) callAt(*it);
            continue;
        }
        for (uint64_t a = row.start; a < end; a += step) {
            callAt(a);
        }
    }
}

// Repeated calls to one function are kept as separate entries, in the callee's caller list too,
// because each has its own site.
void ELF_AddCallEdge(uint32_t caller, int64_t callee, uint64_t site) {
    const int64_t from = ELF_GetCallRowOfSym(caller);
    if (!ValidRow(from)) return;
    ELF_CALL_ROW& row = g.rows[size_t(from)];
    const size_t before = row.callees.size();
    Append(row.callees, callee);
    if (row.callees.size() == before) return;
    Append(row.callSites, site);
    if (row.callSites.size() == before) {
        // Undoes the first append so that callees and callSites keep equal lengths and the same
        // index means the same call.
        row.callees.pop_back();
        return;
    }
    if (callee < 0 || uint64_t(callee) > UINT32_MAX) return;
    const int64_t to = ELF_GetCallRowOfSym(uint32_t(callee));
    if (ValidRow(to)) Append(g.rows[size_t(to)].callers, int64_t(caller));
}

void ELF_AddReachingRoot(ELF_CALL_ROW* row, int64_t root) {
    if (!row) return;
    if (std::find(row->reachingRoots.begin(), row->reachingRoots.end(), root) == row->reachingRoots.end())
        Append(row->reachingRoots, root);
}

// With calls main to a to b, the walk from b climbs to a, where main answers 1 and is added; a
// then answers 0 and b copies its list. Callers that answer with a negative code contribute
// nothing, and a root's own list stays empty.
int ELF_CollectReachingRoots(uint32_t level, int64_t row, std::vector<uint8_t>& onPath) {
    if (level > g.depthLimit) return -1;
    if (!ValidRow(row)) return -2;
    ELF_CALL_ROW& r = g.rows[size_t(row)];
    if (onPath[size_t(row)]) return -3;
    if (r.done) return 0;
    if (r.callers.empty()) return 1;
    // The refusals above return before the mark is set, so clearing it at the end is enough to
    // hand the vector back all zero.
    onPath[size_t(row)] = 1;
    // Index loop: the callers' own rows may grow their vectors, never this one's.
    for (size_t i = 0; i < r.callers.size(); i++) {
        const int64_t caller = r.callers[i] >= 0 && r.callers[i] <= UINT32_MAX
                                   ? ELF_GetCallRowOfSym(uint32_t(r.callers[i]))
                                   : -1;
        const int result = ELF_CollectReachingRoots(level + 1, caller, onPath);
        if (result == 1) {
            ELF_AddReachingRoot(&r, caller);
        } else if (result == 0) {
            const std::vector<int64_t> roots = g.rows[size_t(caller)].reachingRoots;
            for (int64_t root : roots) ELF_AddReachingRoot(&r, root);
        }
    }
    r.done = 1;
    onPath[size_t(row)] = 0;
    return 0;
}

void ELF_ComputeCallRoots() {
    // Each walk clears the marks it set on its way back, so one vector of marks serves
    // every row (clearing it for each row was quadratic in the functions).
    std::vector<uint8_t> onPath(g.rows.size());
    for (size_t i = 0; i < g.rows.size(); i++) ELF_CollectReachingRoots(0, int64_t(i), onPath);
    g.rootCount = 0;
    for (ELF_CALL_ROW& row : g.rows) {
        // ELF_AnalyzeCallRow uses the same flag for its own results; left set, it would take every
        // such row as already analysed and keep zero figures.
        row.done = 0;
        if (std::find(row.callees.begin(), row.callees.end(), -1) != row.callees.end()) row.hasUnresolvedCall = 1;
        if (row.callers.empty()) {
            row.root = 1;
            g.rootCount++;
        }
    }
}

// A resolver may turn one call into several entries, so positions in the list need not match
// callSites. Its rows are passed on unchecked, and the walks test them with ValidRow.
uint32_t ELF_GetCalleeRows(int64_t row, std::vector<int64_t>& list) {
    list.clear();
    if (!ValidRow(row)) return 0;
    const ELF_CALL_ROW& r = g.rows[size_t(row)];
    for (size_t pos = 0; pos < r.callees.size(); pos++) {
        const int64_t callee = r.callees[pos];
        const int64_t calleeRow = callee >= 0 && callee <= UINT32_MAX ? ELF_GetCallRowOfSym(uint32_t(callee)) : -1;
        if (calleeRow >= 0) {
            list.push_back(calleeRow);
            continue;
        }
        uint32_t n = 0;
        int64_t resolved[kResolverCapacity];
        // The count is capped because the resolver may report more rows than the local array
        // holds.
        if (g.callbacks.resolveUnresolved)
            n = std::min(g.callbacks.resolveUnresolved(uint32_t(row), uint32_t(pos), kResolverCapacity, resolved),
                         kResolverCapacity);
        if (n == 0) list.push_back(-1);
        for (uint32_t i = 0; i < n; i++) list.push_back(resolved[i]);
    }
    return uint32_t(list.size());
}

int ELF_AnalyzeCallRow(uint32_t level, int64_t row, uint64_t& steps, uint32_t& deepest,
                       std::vector<uint8_t>& onPath) {
    std::vector<int64_t> callees;
    ELF_GetCalleeRows(row, callees);
    deepest = std::max(deepest, level);
    steps++;
    // The limit itself is still analysed: with 30, levels 0 to 30 run and level 31 ends the chain
    // as uncertain.
    if (level > g.depthLimit) return -1;
    if (!ValidRow(row)) return -2;
    if (onPath[size_t(row)]) {
        g.rows[size_t(row)].recursive = 1;
        return -3;
    }
    // A finished row is reused across calls, so a helper shared by many callers is not walked
    // again for each of them.
    if (g.rows[size_t(row)].done) return 0;

    onPath[size_t(row)] = 1;
    uint32_t flags = 0;
    uint64_t size = 0;
    // Known starts at 0 so that a leaf's known path equals its own stack; uncertain starts at the
    // "none" figure, and adding an ordinary own stack leaves it negative, which still reads as
    // none.
    int32_t known = 0, uncertain = ELF_CALL_NO_STACK;
    uint32_t worstCauses = 0;  // bits 3-5 of the chain with the largest uncertain stack
    for (int64_t callee : callees) {
        const int result = ELF_AnalyzeCallRow(level + 1, callee, steps, deepest, onPath);
        uint32_t f = 0;
        int32_t k = ELF_CALL_NO_STACK, u = 0;
        uint64_t s = 0;
        if (result == 0) {
            const ELF_CALL_ROW& c = g.rows[size_t(callee)];
            f = c.flags;
            k = c.knownPathStack;
            u = c.uncertainPathStack;
            s = c.chainCodeSize;
            if (u > uncertain) worstCauses = c.flags & 0x38;
        } else {
            f = result == -1 ? ELF_CALL_DEPTH_LIMIT : result == -2 ? ELF_CALL_UNRESOLVED : ELF_CALL_RECURSION;
            // A chain cut off here adds 0 bytes of uncertain stack, so its cause becomes the worst
            // one only while no other uncertain chain has been found.
            if (uncertain < 0) worstCauses |= f << 3;
        }
        known = std::max(known, k);
        uncertain = std::max(uncertain, u);
        size = std::max(size, s);
        flags |= f;
    }
    ELF_CALL_ROW& r = g.rows[size_t(row)];
    const int64_t own = std::max(r.ownStack, 0);
    // Own stack 16, a leaf callee needing 100 and one unresolved call give known 100 and uncertain
    // 0: total and known path are 116, the uncertain path is 16 and the flags are 0x12.
    r.totalStack = ClampStack(own + std::max(known, uncertain));
    r.knownPathStack = ClampStack(own + known);
    r.uncertainPathStack = ClampStack(own + uncertain);
    r.chainCodeSize = (r.end - r.start) + size;
    r.flags = (flags & 0x7) | worstCauses;
    r.depthBelow = deepest - level;
    r.done = 1;
    onPath[size_t(row)] = 0;
    return 0;
}

int ELF_CalcCallGraphRow(int64_t row) {
    if (row == g.lastRow) return -1;
    if (g.rows.empty()) return 0;
    g.lastRow = row;
    uint64_t steps = 0;
    uint32_t deepest = 0;
    // Sized on first use after a setup. Later calls can reuse it as it is, since each walk leaves
    // it all zero.
    if (g.onPath.size() != g.rows.size()) g.onPath.assign(g.rows.size(), 0);
    ELF_AnalyzeCallRow(0, row, steps, deepest, g.onPath);
    g.maxDepth = std::max(g.maxDepth, deepest);
    return 0;
}

// Follows the best callee at each level without backtracking, as totalStack already includes
// everything below. It therefore relies on ELF_CalcCallGraphRow having run for the starting row;
// the path begins with the chosen callee, not with that row.
uint32_t ELF_GetWorstStackPath(int64_t row, uint32_t level, uint64_t& steps, int64_t* path) {
    if (!path || level >= kWorstPathLevels || ++steps > ELF_CALL_MAX_STEPS) return 0;
    std::vector<int64_t> callees;
    ELF_GetCalleeRows(row, callees);
    int64_t best = -1;
    int32_t bestStack = -1;
    // A leaf without a frame (total 0) still ends the path; of equals the first called wins.
    for (int64_t c : callees) {
        if (!ValidRow(c)) continue;
        const int32_t stack = g.rows[size_t(c)].totalStack;
        if (stack < 0 || stack <= bestStack) continue;
        // Skips rows already on the path, so recursion cannot fill it with the same functions over
        // and over.
        if (level >= 1 && std::find(path, path + level, c) != path + level) continue;
        best = c;
        bestStack = stack;
    }
    if (best < 0) return 0;
    path[level] = best;
    return 1 + ELF_GetWorstStackPath(best, level + 1, steps, path);
}

uint32_t ELF_FindCallPath(int64_t row, int64_t target, uint32_t level, uint64_t& steps, int64_t* path,
                          std::vector<uint32_t>* searchedAt) {
    if (!path || level >= kCallPathLevels || ++steps > ELF_CALL_MAX_STEPS || !ValidRow(row)) return 0;
    path[level] = row;
    // Tested before the record of searched rows, so the target is found however it is reached.
    if (row == target) return level + 1;
    if (searchedAt) {
        // Levels are stored plus one; 0 means not searched yet.
        if (searchedAt->size() != g.rows.size()) searchedAt->assign(g.rows.size(), 0);
        uint32_t& at = (*searchedAt)[size_t(row)];
        // A row that failed at level 5 is stored as 6. Reached again at level 7 it is skipped (6
        // <= 8); at level 3 it is searched anew, with two more levels to spare. The entries hold
        // for one target, so another target needs a fresh record.
        if (at != 0 && at <= level + 1) return 0;
        at = level + 1;
    }
    std::vector<int64_t> callees;
    ELF_GetCalleeRows(row, callees);
    for (int64_t c : callees) {
        if (c == row || !ValidRow(c)) continue;
        if (const uint32_t n = ELF_FindCallPath(c, target, level + 1, steps, path, searchedAt)) return n;
    }
    return 0;
}

int64_t ELF_GetCallRowOfSym(uint32_t symbol) {
    if (symbol >= g.symToRow.size()) return -1;
    const uint32_t row = g.symToRow[symbol];
    return row < g.rows.size() ? int64_t(row) : -1;
}

void ELF_FreeCallGraph() {
    g.rows = {};
    g.symToRow = {};
    g.onPath = {};
    g.file = nullptr;
    g.callbacks = ELF_CALL_GRAPH_CALLBACKS{};
    g.rootCount = 0;
    // Without this, asking the new graph for the row analysed last in the old one would return -1
    // and leave its figures at zero.
    g.lastRow = -1;
    g.maxDepth = 0;
}

// Refers to the live state: the next setup or free replaces the rows, so pointers to single rows
// must not be kept beyond it.
const std::vector<ELF_CALL_ROW>& ELF_CallRows() { return g.rows; }
uint32_t ELF_CallRootCount() { return g.rootCount; }
uint32_t ELF_CallMaxDepth() { return g.maxDepth; }
