#include "elfw_func_tree.h"

#include <QMutexLocker>

#include <algorithm>
#include <queue>

#include "elf_die.h"
#include "elf_sym_attrs.h"
#include "elf_unread_dies.h"
#include "elfw_addr_ranges.h"
#include "elfw_handles.h"
#include "elfw_inline_cfi.h"
#include "elfw_line_map.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"

std::vector<ELFW_FUNC_INTERVAL> ELFW_FuncIntervals;
ELFW_FUNC_TREE_NODE ELFW_FuncTree;
QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_FuncsAtAddrCache;

namespace {

// Handle -> the scopes around it, read when a lookup first finds it: it reads
// each scope's DIE, and the open would pay it for every function and expansion.
QHash<ELF_SYM_HANDLE, uint32_t> g_nestingOf;

// Address -> the first expansion the reader left unread there (0: none); each
// answer reads DWARF, and the call stack asks again at every halt.
QHash<uint64_t, ELF_SYM_HANDLE> g_unreadAtAddr;

constexpr size_t kLeafSize = 64;
constexpr uint32_t kTreeInlinedKind = 0x1D;

// Every address at which the set of intervals holding it changes (a start, or
// one past a last), ascending; made from the tree when first asked for.
std::vector<uint64_t> g_changePoints;
uint64_t g_changePointsGeneration = ~0ull;

void AddChangePoints(const ELFW_FUNC_TREE_NODE& node) {
    for (const ELFW_FUNC_INTERVAL& iv : node.intervals) {
        g_changePoints.push_back(iv.start);
        if (iv.last != ~0ull) g_changePoints.push_back(iv.last + 1);
    }
    if (node.left) AddChangePoints(*node.left);
    if (node.right) AddChangePoints(*node.right);
}

void SortByStart(std::vector<ELFW_FUNC_INTERVAL>& list) {
    std::sort(list.begin(), list.end(),
              [](const ELFW_FUNC_INTERVAL& a, const ELFW_FUNC_INTERVAL& b) { return a.start < b.start; });
}

// One interval for each run of a symbol's overlapping or adjoining pieces (a
// damaged file may give one range many times): at an address a symbol is held once.
void JoinEachSymbolsPieces(std::vector<ELFW_FUNC_INTERVAL>& list) {
    std::sort(list.begin(), list.end(), [](const ELFW_FUNC_INTERVAL& a, const ELFW_FUNC_INTERVAL& b) {
        return a.handle != b.handle ? a.handle < b.handle : a.start < b.start;
    });
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const ELFW_FUNC_INTERVAL next = list[i];
        ELFW_FUNC_INTERVAL* run = kept > 0 ? &list[kept - 1] : nullptr;
        if (run && run->handle == next.handle && (run->last == ~0ull || next.start <= run->last + 1))
            run->last = std::max(run->last, next.last);
        else
            list[kept++] = next;
    }
    list.resize(kept);
}

// At most kMostNested functions of one table (the program's debug information,
// or its symbols) hold an address: entries into one piece of code nest (a
// library's register-save routines, a label inside a hand-written function),
// a few levels deep. Where a damaged file nests more, the earlier starts keep
// the addresses, and a later function only what lies past the kMostNested
// before it that reach furthest; the first function a lookup finds stays the
// one it was. Without that every address could hold every function, and each
// lookup cost as many.
constexpr size_t kMostNested = 32;

void BoundTheNesting(std::vector<ELFW_FUNC_INTERVAL>& list) {
    std::sort(list.begin(), list.end(), [](const ELFW_FUNC_INTERVAL& a, const ELFW_FUNC_INTERVAL& b) {
        return a.start != b.start ? a.start < b.start : a.last > b.last;
    });
    // The kMostNested furthest last bytes of the functions before, the nearest on top.
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> furthest;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        ELFW_FUNC_INTERVAL iv = list[i];
        if (furthest.size() == kMostNested) {
            // Every function before starts at or before this one: kMostNested of them
            // hold each address up to the nearest of those last bytes.
            const uint64_t held = furthest.top();
            if (iv.last <= held) continue;
            iv.start = std::max(iv.start, held + 1);
        }
        furthest.push(list[i].last);
        if (furthest.size() > kMostNested) furthest.pop();
        list[kept++] = iv;
    }
    list.resize(kept);
}

}  // namespace

bool ELFW_MakeFuncInterval(uint64_t start, uint64_t size, ELF_SYM_HANDLE handle, ELFW_FUNC_INTERVAL* out) {
    if (start == ~0ull || size == 0) return false;
    // The last byte is start + size - 1; a range running past the top ends there.
    *out = {start, size - 1 > ~start ? ~0ull : start + (size - 1), handle};
    return true;
}

void ELFW_BuildFuncTree() {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_LocationTablesChanged();
    ELFW_FuncIntervals.clear();
    g_nestingOf.clear();
    // Every piece of a function or expansion gets an interval: the symbol's
    // one range is its first piece, but its code may continue elsewhere. An
    // expansion holds exactly the addresses of its ranges: none between them,
    // none of an empty one (its entry may lie only there, where the caller's
    // code runs).
    auto add = [](ELF_SYM_HANDLE h) {
        const AddrRange r = ELFW_GetSymAddrRange(h);
        ELFW_FUNC_INTERVAL iv;
        if (r.start == ~0ull || r.size == 0) return;
        const QList<AddrRange> pieces =
            ELFW_GetSymKind(h) == kTreeInlinedKind ? ELFW_GetSymExactAddrPieces(h) : ELFW_GetSymSeveralPieces(h);
        if (pieces.isEmpty()) {
            if (ELFW_MakeFuncInterval(r.start, r.size, h, &iv)) ELFW_FuncIntervals.push_back(iv);
            return;
        }
        for (const AddrRange& p : pieces)
            if (ELFW_MakeFuncInterval(p.start, p.size, h, &iv)) ELFW_FuncIntervals.push_back(iv);
    };
    ELFW_FuncIntervals.reserve(size_t(ELFW_FuncList.size() + ELFW_InlineExpansions.size()));
    for (qsizetype i = 0; i < ELFW_FuncList.size(); i++) {
        ELF_PrefetchDiesAhead(ELFW_FuncList, size_t(i));
        if (ELFW_IsFunction(ELFW_FuncList[i])) add(ELFW_FuncList[i]);
    }
    JoinEachSymbolsPieces(ELFW_FuncIntervals);
    std::vector<ELFW_FUNC_INTERVAL> fromSymbols;
    std::erase_if(ELFW_FuncIntervals, [&](const ELFW_FUNC_INTERVAL& iv) {
        if (ELFW_IsDieHandle(iv.handle)) return false;
        fromSymbols.push_back(iv);
        return true;
    });
    BoundTheNesting(ELFW_FuncIntervals);
    BoundTheNesting(fromSymbols);
    ELFW_FuncIntervals.insert(ELFW_FuncIntervals.end(), fromSymbols.begin(), fromSymbols.end());
    // Every expansion, also those whose function the list leaves out: an
    // artificial one (a compiler's intrinsic) and each unit's own copy of a
    // header's inline function, which the list holds once by name.
    const size_t functions = ELFW_FuncIntervals.size();
    for (auto it = ELFW_InlineExpansions.constBegin(); it != ELFW_InlineExpansions.constEnd(); ++it) add(it.value());
    std::vector<ELFW_FUNC_INTERVAL> expansions(ELFW_FuncIntervals.begin() + ptrdiff_t(functions), ELFW_FuncIntervals.end());
    ELFW_FuncIntervals.resize(functions);
    JoinEachSymbolsPieces(expansions);
    ELFW_FuncIntervals.insert(ELFW_FuncIntervals.end(), expansions.begin(), expansions.end());
    std::unique_ptr<ELFW_FUNC_TREE_NODE> root = ELFW_FuncTreeBuildNode(ELFW_FuncIntervals, 16, 0, 0);
    ELFW_FuncTreeAssign(ELFW_FuncTree, *root);
    ELFW_FuncTreeDestroy(*root);
    g_changePointsGeneration = ~0ull;
}

std::unique_ptr<ELFW_FUNC_TREE_NODE> ELFW_FuncTreeBuildNode(std::vector<ELFW_FUNC_INTERVAL> list, uint32_t depth,
                                                            uint64_t lo, uint64_t hi) {
    auto node = std::make_unique<ELFW_FUNC_TREE_NODE>();
    if (depth <= 1 || list.size() < kLeafSize) {
        SortByStart(list);
        node->intervals = std::move(list);
        return node;
    }
    if (lo == 0 && hi == 0) {
        SortByStart(list);
        lo = list.front().start;
        for (const ELFW_FUNC_INTERVAL& iv : list) hi = std::max(hi, iv.last);
    }
    const uint64_t center = list[list.size() / 2].start;
    node->center = center;
    std::vector<ELFW_FUNC_INTERVAL> left, right;
    for (const ELFW_FUNC_INTERVAL& iv : list) {
        if (iv.last < center)
            left.push_back(iv);
        else if (iv.start > center)
            right.push_back(iv);
        else
            node->intervals.push_back(iv);
    }
    if (!left.empty()) node->left = ELFW_FuncTreeBuildNode(std::move(left), depth - 1, lo, center);
    if (!right.empty()) node->right = ELFW_FuncTreeBuildNode(std::move(right), depth - 1, center, hi);
    return node;
}

void ELFW_FuncTreeQuery(const ELFW_FUNC_TREE_NODE& root, uint64_t lo, uint64_t hi,
                        std::vector<ELFW_FUNC_INTERVAL>& out) {
    for (const ELFW_FUNC_TREE_NODE* node = &root; node;) {
        if (!node->intervals.empty() && hi >= node->intervals.front().start)
            for (const ELFW_FUNC_INTERVAL& iv : node->intervals)
                if (iv.last >= lo && iv.start <= hi) out.push_back(iv);
        if (node->left && lo <= node->center) ELFW_FuncTreeQuery(*node->left, lo, hi, out);
        node = node->right && hi >= node->center ? node->right.get() : nullptr;
    }
}

std::unique_ptr<ELFW_FUNC_TREE_NODE> ELFW_FuncTreeCopyNode(const ELFW_FUNC_TREE_NODE& node) {
    auto copy = std::make_unique<ELFW_FUNC_TREE_NODE>();
    copy->intervals = node.intervals;
    copy->center = node.center;
    if (node.left) copy->left = ELFW_FuncTreeCopyNode(*node.left);
    if (node.right) copy->right = ELFW_FuncTreeCopyNode(*node.right);
    return copy;
}

void ELFW_FuncTreeAssign(ELFW_FUNC_TREE_NODE& root, const ELFW_FUNC_TREE_NODE& other) {
    if (&root == &other) return;
    std::unique_ptr<ELFW_FUNC_TREE_NODE> copy = ELFW_FuncTreeCopyNode(other);
    ELFW_FuncTreeDestroy(root);
    root.intervals = std::move(copy->intervals);
    root.center = copy->center;
    root.left = std::move(copy->left);
    root.right = std::move(copy->right);
}

void ELFW_FuncTreeDestroy(ELFW_FUNC_TREE_NODE& node) {
    node.left.reset();
    node.right.reset();
    node.intervals.clear();
    node.intervals.shrink_to_fit();
    node.center = 0;
}

namespace {

// The functions at addr in the cache (filled on a miss), outer to inner from the
// iterator on; end when none is there. The caller holds ELFW_Mutex.
QMultiHash<uint64_t, ELF_SYM_HANDLE>::const_iterator CachedFuncsAtAddr(uint64_t addr) {
    if (auto known = ELFW_FuncsAtAddrCache.constFind(addr); known != ELFW_FuncsAtAddrCache.constEnd()) return known;
    std::vector<ELFW_FUNC_INTERVAL> found;
    ELFW_FuncTreeQuery(ELFW_FuncTree, addr, addr, found);
    for (ELFW_FUNC_INTERVAL& iv : found) {
        auto known = g_nestingOf.constFind(iv.handle);
        if (known == g_nestingOf.constEnd()) known = g_nestingOf.insert(iv.handle, ELFW_AncestorCount(iv.handle));
        iv.nesting = *known;
    }
    // Outer before inner by the scopes' nesting: an expansion inlined into
    // another at its first address may have the very same ranges, and the
    // tree's nodes give their intervals in no order of their own.
    std::stable_sort(found.begin(), found.end(), [](const ELFW_FUNC_INTERVAL& a, const ELFW_FUNC_INTERVAL& b) {
        if (a.nesting != b.nesting) return a.nesting < b.nesting;
        if (a.start != b.start) return a.start < b.start;
        return a.last > b.last;
    });
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (ELFW_IsFunction(it->handle)) ELFW_FuncsAtAddrCache.insert(addr, it->handle);
    if (found.empty()) ELFW_FuncsAtAddrCache.insert(addr, 0);
    return ELFW_FuncsAtAddrCache.constFind(addr);
}

}  // namespace

QList<ELF_SYM_HANDLE> ELFW_GetFuncsAtAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> list;
    const auto end = ELFW_FuncsAtAddrCache.constEnd();
    for (auto it = CachedFuncsAtAddr(addr); it != end && it.key() == addr; ++it) list.append(*it);
    return list;
}

bool ELFW_NextFuncChangePoint(uint64_t lo, uint64_t* next) {
    QMutexLocker lock(&ELFW_Mutex);
    if (g_changePointsGeneration != ELFW_LocationTablesGeneration()) {
        g_changePoints.clear();
        AddChangePoints(ELFW_FuncTree);
        std::sort(g_changePoints.begin(), g_changePoints.end());
        g_changePoints.erase(std::unique(g_changePoints.begin(), g_changePoints.end()), g_changePoints.end());
        g_changePointsGeneration = ELFW_LocationTablesGeneration();
    }
    const auto p = std::upper_bound(g_changePoints.begin(), g_changePoints.end(), lo);
    if (p == g_changePoints.end()) return false;
    *next = *p;
    return true;
}

ELF_SYM_HANDLE ELFW_GetUnreadExpansion(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File || ELFW_File->unreadChildren.count == 0) return 0;
    const auto it = g_unreadAtAddr.constFind(addr);
    if (it != g_unreadAtAddr.constEnd()) return *it;
    const ELF_SYM_HANDLE h = ELF_GetUnreadExpansionAt(ELFW_File, addr);
    g_unreadAtAddr.insert(addr, h);
    return h;
}

bool ELFW_SameFuncsOver(uint64_t lo, uint64_t hi) {
    uint64_t next = 0;
    return !ELFW_NextFuncChangePoint(lo, &next) || next > hi;
}

void ELFW_ClearFuncTree() {
    ELFW_LocationTablesChanged();
    ELFW_FuncIntervals.clear();
    ELFW_FuncTreeDestroy(ELFW_FuncTree);
    ELFW_FuncsAtAddrCache.clear();
    g_nestingOf.clear();
    g_unreadAtAddr.clear();
    g_changePoints.clear();
    g_changePointsGeneration = ~0ull;
}

ELF_SYM_HANDLE ELFW_GetFuncByAddr(uint64_t addr, bool outermost) {
    QMutexLocker lock(&ELFW_Mutex);
    // Read in place, outer to inner (no list per call: the Call Graph asks once for every function).
    const auto first = CachedFuncsAtAddr(addr);
    const auto end = ELFW_FuncsAtAddrCache.constEnd();
    ELF_SYM_HANDLE inner = 0, outer = 0;
    for (auto it = first; it != end && it.key() == addr; ++it) {
        if (!outermost && ELF_GetSymKind(*it) == 0x1D) inner = *it;
        if (!outer && ELF_GetSymKind(*it) == 0x2E) outer = *it;
    }
    if (inner) return inner;
    if (outer) return outer;
    return first == end ? 0 : *first;
}
