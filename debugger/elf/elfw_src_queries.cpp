/*
 * Maps addresses to source lines and back by binary search in ELFW_LineAddrs and ELFW_OtherRows,
 * which both have to be in ascending order. An exact line address answers first; otherwise most
 * lookups take the nearest line address below, within the same function and ELFW_NearLineReach.
 * All ones stands for no address and a zero CSrcLoc for no location. Functions here call each
 * other while holding ELFW_Mutex, so that mutex has to be recursive.
 */
#include "elfw_src_queries.h"

#include <QMutexLocker>

#include <algorithm>

#include "elfw_func_tree.h"
#include "elfw_handles.h"
#include "elfw_line_map.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"

QList<CSrcLoc> ELFW_GetLineEntriesByAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_LineAddrs.empty() || addr == ~0ull) return {};
    QList<CSrcLoc> entries = ELFW_LineEntriesAt(addr);
    return entries.isEmpty() ? ELFW_GetNearLineEntries(addr) : entries;
}

CSrcLoc ELFW_GetSrcLocByAddr(uint64_t addr) {
    const QList<CSrcLoc> entries = ELFW_GetLineEntriesByAddr(addr);
    // When several entries share the address, the last one wins.
    return entries.isEmpty() ? CSrcLoc{} : entries.last();
}

// Takes the nearest row at or below `addr` from either list; on a tie the line list wins. With a
// line address 0x100 and another row at 0x108, address 0x10A in the same function gets the row at
// 0x108. *rowAddrOut stays all ones whenever the answer comes from ELFW_GetSrcLocByAddr instead.
CSrcLoc ELFW_GetSrcLocByAddrOfEveryRow(uint64_t addr, uint64_t* rowAddrOut) {
    QMutexLocker lock(&ELFW_Mutex);
    if (rowAddrOut) *rowAddrOut = ~0ull;
    if (addr == ~0ull) return {};
    const std::vector<ELFW_OtherRow>& other = ELFW_OtherRows;
    auto it = std::upper_bound(other.begin(), other.end(), addr,
                               [](uint64_t a, const ELFW_OtherRow& r) { return a < r.addr; });
    const std::vector<uint64_t>& lines = ELFW_LineAddrs;
    const auto below = std::upper_bound(lines.begin(), lines.end(), addr);
    // The row that covers the address: the nearest one at or below it.
    uint64_t rowAddr = ~0ull;
    CSrcLoc loc{};
    if (below != lines.begin() && (it == other.begin() || *(below - 1) >= (it - 1)->addr)) {
        rowAddr = *(below - 1);
        if (!ELFW_LastLineEntryAt(rowAddr, &loc)) return ELFW_GetSrcLocByAddr(addr);
    } else if (it != other.begin()) {
        rowAddr = (it - 1)->addr;
        loc = (it - 1)->loc.Loc();
    } else {
        return {};
    }
    if (rowAddr == addr) {
        if (rowAddrOut) *rowAddrOut = rowAddr;
        return loc;
    }
    // A row covers the code up to the next one in its machine function (an
    // expansion there has ended when the caller's code follows); a row of
    // another function is a gap between sequences.
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(addr, true);
    if (!f || ELFW_GetFuncByAddr(rowAddr, true) != f) return ELFW_GetSrcLocByAddr(addr);
    if (rowAddrOut) *rowAddrOut = rowAddr;
    return loc;
}

// Made for ascending addresses: next_ is the index of the first line address above the last one
// asked, so a step forward only moves it on. A lower address or a new table generation starts
// again with a binary search.
CSrcLoc ELFW_SrcLocWalk::At(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_LineAddrs.empty() || addr == ~0ull) return {};
    const std::vector<uint64_t>& v = ELFW_LineAddrs;
    if (generation_ != ELFW_LocationTablesGeneration() || addr < last_) {
        generation_ = ELFW_LocationTablesGeneration();
        next_ = size_t(std::upper_bound(v.begin(), v.end(), addr) - v.begin());
        // All ones can't equal `below`, which is at most `addr`, so the cached line and function
        // are both looked up afresh.
        lineAddr_ = funcAddr_ = ~0ull;
    }
    while (next_ < v.size() && v[next_] <= addr) ++next_;
    last_ = addr;
    if (next_ == 0) return {};
    // The rules of ELFW_GetNearLineEntries, with the line address below known.
    const uint64_t below = v[next_ - 1];
    if (below != lineAddr_) {
        lineAddr_ = below;
        lineLoc_ = ELFW_LastLineEntryOf(next_ - 1);
        lineFuncKnown_ = false;
    }
    if (below == addr) return lineLoc_;
    if (addr - below > ELFW_NearLineReach) return {};
    if (!lineFuncKnown_) {
        // Asked before `addr` because FuncAt can reuse its result only for addresses at or above
        // the one it was filled for. The lookup waits until an address between two line addresses
        // needs it.
        lineFunc_ = FuncAt(below);
        lineFuncKnown_ = true;
    }
    const ELF_SYM_HANDLE f = FuncAt(addr);
    return f && f == lineFunc_ ? lineLoc_ : CSrcLoc{};
}

// Keeps one function for the addresses from funcAddr_ up to, but not including, funcChange_.
// Filled at 0x100 with a change at 0x140, it serves 0x13F and looks up again at 0x140. Without a
// known change point it serves every higher address.
ELF_SYM_HANDLE ELFW_SrcLocWalk::FuncAt(uint64_t addr) {
    // ELFW_SameFuncsOver(funcAddr_, addr) is addr below the next change point.
    if (funcAddr_ == ~0ull || funcAddr_ > addr || (funcChangeKnown_ && addr >= funcChange_)) {
        funcAddr_ = addr;
        func_ = ELFW_GetFuncByAddr(addr, false);
        funcChangeKnown_ = ELFW_NextFuncChangePoint(addr, &funcChange_);
    }
    return func_;
}

bool ELFW_HasLineInfo(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (addr == ~0ull || ELFW_LineAddrs.empty()) return false;
    return ELFW_IsLineAddr(addr) || !ELFW_GetNearLineEntries(addr).isEmpty();
}

CSrcLoc ELFW_GetPcSrcLoc(uint64_t addr) {
    if (ELFW_HasLineInfo(addr)) return ELFW_GetSrcLocByAddr(addr);
    // Reached only when the line list has neither an exact nor a near entry; the wider search can
    // then still find a row.
    return ELFW_GetSrcLocByAddrOfEveryRow(addr);
}

bool ELFW_IsRowStartAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_IsLineAddr(addr)) return true;
    const std::vector<ELFW_OtherRow>& other = ELFW_OtherRows;
    const auto it = std::lower_bound(other.begin(), other.end(), addr,
                                     [](const ELFW_OtherRow& r, uint64_t a) { return r.addr < a; });
    return it != other.end() && it->addr == addr;
}

// Gives the second line address of a function as the start of its body, or `entry` itself when a
// condition fails. The entry must be the function's own start with exactly one line entry, and the
// next line address must lie in the same function. With line addresses 0x100 and 0x108 the result
// is 0x108, but another row at 0x104 makes it 0x100.
uint64_t ELFW_GetFuncBodyAddr(uint64_t entry) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(entry, true);
    if (!f || !ELFW_IsDieHandle(f) || ELFW_GetSymAddr(f, 0) != entry) return entry;
    if (ELFW_LineEntriesAt(entry).size() != 1) return entry;
    const uint64_t body = ELFW_GetNextLineAddr(entry);
    if (body == ~0ull || ELFW_GetFuncByAddr(body, true) != f) return entry;
    const std::vector<ELFW_OtherRow>& other = ELFW_OtherRows;
    const auto after = std::upper_bound(other.begin(), other.end(), entry,
                                        [](uint64_t a, const ELFW_OtherRow& r) { return a < r.addr; });
    if (after != other.end() && after->addr < body) return entry;
    return body;
}

uint32_t ELFW_GetFileIdByAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    // At a line address (most asked are) its last entry names the file: one search.
    CSrcLoc at;
    if (!ELFW_LastLineEntryAt(addr, &at)) {
        // Steps back with no limit on distance or function, unlike ELFW_GetNearLineEntries. From
        // here `addr` is the address of the row found, and the limits below are checked against
        // that.
        addr = ELFW_GetPrevLineAddr(addr);
        if (addr == ~0ull) return 0xFFFFFFFFu;
        at = ELFW_GetSrcLocByAddr(addr);
    }
    const uint32_t id = at.file;
    // Both limits are inclusive. An id missing from the maps gets 0 for both, which rejects every
    // address except 0.
    if (addr < ELFW_FileLowLineAddr.value(id, 0) || addr > ELFW_FileHighLineAddr.value(id, 0)) return 0xFFFFFFFFu;
    return id;
}

QList<uint64_t> ELFW_GetAddrsBySrcLoc(const CSrcLoc& loc) { return ELFW_LineAddrsOf(loc.file, loc.line); }

uint64_t ELFW_GetAddrBySrcLoc(const CSrcLoc& loc) {
    const QList<uint64_t> addrs = ELFW_GetAddrsBySrcLoc(loc);
    return addrs.isEmpty() ? ~0ull : addrs.first();
}

bool ELFW_SrcLocHasCode(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_LineAddrCount(loc.file, loc.line) != 0;
}

bool ELFW_IsLineStartAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const QList<CSrcLoc> entries = ELFW_LineEntriesAt(addr);
    if (entries.isEmpty()) {
        // Without line entries, only the first address of a function counts as a start.
        const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(addr, false);
        return f && ELFW_GetSymAddr(f, 0) == addr;
    }
    if (entries.size() == 1 && ELFW_LineAddrCount(entries[0].file, entries[0].line) == 1)
        return true;
    const QList<CSrcLoc> prev = ELFW_LineEntriesAt(ELFW_GetPrevLineAddr(addr));
    const CSrcLoc p = prev.isEmpty() ? CSrcLoc{} : prev.first();
    return p.file != entries.first().file || p.line != entries.first().line;
}

bool ELFW_IsSrcLocExecutable(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_IsSrcLocValid(loc) || !ELFW_SrcLocHasCode(loc)) return false;
    for (uint64_t a : ELFW_GetAddrsBySrcLoc(loc)) {
        // An address shared by several lines resolves to its last entry, so a line that appears
        // only as an earlier entry is not executable.
        const CSrcLoc at = ELFW_GetSrcLocByAddr(a);
        if (at.file == loc.file && at.line == loc.line && ELFW_IsLineStartAddr(a)) return true;
    }
    return false;
}

CSrcLoc ELFW_GetPrevCodeLine(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    uint32_t n = 0;
    return ELFW_PrevLineWithCode(loc.file, loc.line, &n) ? CSrcLoc{loc.file, n, 0, 0} : CSrcLoc{};
}

// Strictly below: with line addresses 0x100 and 0x104, 0x104 gives 0x100, and 0x100 gives all
// ones.
uint64_t ELFW_GetPrevLineAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const std::vector<uint64_t>& v = ELFW_LineAddrs;
    auto p = std::lower_bound(v.begin(), v.end(), addr);
    if (p == v.begin()) return ~0ull;
    return *(p - 1);
}

// Strictly above, so a line address never returns itself.
uint64_t ELFW_GetNextLineAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const std::vector<uint64_t>& v = ELFW_LineAddrs;
    auto p = std::upper_bound(v.begin(), v.end(), addr);
    return p == v.end() ? ~0ull : *p;
}

QList<CSrcLoc> ELFW_GetNearLineEntries(uint64_t a) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_IsLineAddr(a)) return ELFW_LineEntriesAt(a);
    if (a == ~0ull) return {};
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, false);
    if (!f) return {};
    const uint64_t b = ELFW_GetPrevLineAddr(a);
    // `b` is below `a`, so the subtraction can't wrap. The function test stops code without line
    // information from borrowing the last line of the function before it.
    if (b != ~0ull && ELFW_GetFuncByAddr(b, false) == f && a - b <= ELFW_NearLineReach) return ELFW_LineEntriesAt(b);
    return {};
}
