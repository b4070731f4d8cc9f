#include "elfw_code_ranges.h"

#include <QHash>
#include <QSet>
#include <QMutexLocker>

#include <algorithm>
#include <map>

#include "app_log.h"
#include "elf_die.h"
#include "elfw_core_services.h"
#include "elfw_line_map.h"
#include "elfw_source_files.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "number_format.h"

namespace {

uint64_t SaturatedEnd(const AddrRange& r) { return r.size > ~r.start ? ~0ull : r.start + r.size; }

uint64_t AlignDown(uint64_t a) {
    const uint64_t g = ELFW_CoreMinInstSize();
    return a == ~0ull ? a : a - a % g;
}

// The preconditions of the line analyses; false (after the warning for an
// oversized range) when the range is not analysed.
bool Analysable(const AddrRange& r, const char* what) {
    if (r.start == ~0ull || r.size == 0 || !ELFW_CorePluginReady()) return false;
    if (r.size > ELFW_RANGE_ANALYSIS_LIMIT) {
        LogWarning(QStringLiteral("Size of function @ ") + UtilFormatHex(r.start, 0, true, false, false) +
                   QStringLiteral(" exceeds limit for ") + QString::fromLatin1(what));
        return false;
    }
    return true;
}

// The passes below ask for every halfword of a range in ascending order: the
// walk answers as ELFW_GetSrcLocByAddr does without a line query per address.
ELFW_LineKey LineAt(uint64_t a, const ELFW_LineKey& prev, ELFW_SrcLocWalk& walk) {
    if (ELFW_CoreIsInCodeRegion(a)) return {};
    const CSrcLoc loc = walk.At(a);
    return ELFW_IsSrcLocValid(loc) ? ELFW_LineKey{loc.file, loc.line} : prev;
}

bool Valid(const ELFW_LineKey& k) { return k.line != 0 && k.file != 0 && k.file != 0xFFFFFFFFu; }

// The one walk of the passes below: change(a, prev, cur) at the range's first
// address, at each change of line and at the range's end (a == end).
template <class Change>
void WalkLineChanges(const AddrRange& r, Change&& change) {
    ELFW_SrcLocWalk walk;
    const uint64_t end = SaturatedEnd(r), step = ELFW_CoreMinInstSize();
    ELFW_LineKey prev;
    for (uint64_t a = AlignDown(r.start);; a += step) {
        const ELFW_LineKey cur = LineAt(a, prev, walk);
        if (!(cur == prev && a != end)) {
            change(a, end, prev, cur);
            prev = cur;
        }
        if (a >= end || end - a < step) break;
    }
}

}  // namespace

bool ELFW_IsDataAddr(uint64_t a) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_CoreIsInCodeRegion(a)) return true;
    // The symbol last put at the address decides, as its list's first.
    const auto sym = ELFW_ElfSymsByAddr.constFind(a);
    return sym != ELFW_ElfSymsByAddr.constEnd() && ELFW_GetSymKind(*sym) == STT_OBJECT;
}

QList<AddrRange> ELFW_SplitCodeRanges(const AddrRange& r) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_ElfSymList.isEmpty()) return {r};
    if (r.size > ELFW_RANGE_ANALYSIS_LIMIT) {
        LogWarning(QStringLiteral("Size of symbol @ ") + UtilFormatHex(r.start, 0, true, false, false) +
                   QStringLiteral(" exceeds limit for source line count analysis"));
        return {r};
    }
    const uint64_t end = SaturatedEnd(r);
    const QList<uint64_t>& addrs = ELFW_ElfSymAddrs;
    const qsizetype j = std::lower_bound(addrs.begin(), addrs.end(), r.start) - addrs.begin();
    if (j == addrs.size()) return {r};
    const qsizetype i = addrs[j] == r.start ? j : j - 1;
    if (i < 0) return {r};
    QList<AddrRange> out;
    bool inData = ELFW_IsDataAddr(addrs[i]);
    uint64_t piece = r.start;
    for (qsizetype k = i + 1; k <= addrs.size(); k++) {
        const uint64_t f = k < addrs.size() ? AlignDown(addrs[k]) : end;
        if (f >= end || k == addrs.size()) {
            if (!inData) out.append({piece, end > piece ? end - piece : 0});
            break;
        }
        const bool isData = ELFW_IsDataAddr(f);
        if (inData && !isData) piece = f;
        if (!inData && isData) out.append({piece, f > piece ? f - piece : 0});
        inData = isData;
    }
    return out;
}

QList<AddrRange> ELFW_GetRangeLineBlocks(const AddrRange& r) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Analysable(r, "source line count analysis")) return {};
    QHash<ELFW_LineKey, AddrRange> blocks;
    QList<ELFW_LineKey> order;
    WalkLineChanges(r, [&](uint64_t a, uint64_t end, const ELFW_LineKey& prev, const ELFW_LineKey& cur) {
        if (auto it = blocks.find(prev); it != blocks.end()) it->size = a - it->start;
        if (Valid(cur) && a < end && !blocks.contains(cur)) {
            blocks.insert(cur, AddrRange{a, 0});
            order.append(cur);
        }
    });
    QList<AddrRange> out;
    for (const ELFW_LineKey& k : std::as_const(order)) out.append(blocks.value(k));
    return out;
}

uint64_t ELFW_CountRangeLines(const AddrRange& r) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Analysable(r, "source line count analysis")) return 0;
    // The blocks' count without the blocks: a function of one line (most of a
    // large program's) keeps no set at all.
    ELFW_LineKey first;
    QSet<ELFW_LineKey> more;
    WalkLineChanges(r, [&](uint64_t a, uint64_t end, const ELFW_LineKey&, const ELFW_LineKey& cur) {
        if (!Valid(cur) || a >= end) return;
        if (!Valid(first)) first = cur;
        else if (!(cur == first)) more.insert(cur);
    });
    return (Valid(first) ? 1 : 0) + uint64_t(more.size());
}

QList<AddrRange> ELFW_GetRangeLineStarts(const CSrcLoc& filter, const AddrRange& r) {
    // One line's blocks are that line's share of the pass over every line.
    if (ELFW_IsSrcLocValid(filter)) return ELFW_GetRangeLinePieces(r).value(ELFW_LineKey{filter.file, filter.line});
    QMutexLocker lock(&ELFW_Mutex);
    if (!Analysable(r, "instruction count analysis")) return {};
    const ELFW_LineKey want{filter.file, filter.line};
    QList<AddrRange> out;
    WalkLineChanges(r, [&](uint64_t a, uint64_t end, const ELFW_LineKey& prev, const ELFW_LineKey&) {
        if (prev == want && !out.isEmpty()) out.last().size = a - out.last().start;
        if (a < end) out.append({a, 0});
    });
    return out;
}

QHash<ELFW_LineKey, QList<AddrRange>> ELFW_GetRangeLinePieces(const AddrRange& r) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Analysable(r, "instruction count analysis")) return {};
    // The changes of line met over a range do not depend on the line asked
    // for: one pass gives every line its blocks.
    QHash<ELFW_LineKey, QList<AddrRange>> out;
    WalkLineChanges(r, [&](uint64_t a, uint64_t end, const ELFW_LineKey& prev, const ELFW_LineKey& cur) {
        if (auto it = out.find(prev); it != out.end()) it->last().size = a - it->last().start;
        if (a < end) out[cur].append({a, 0});
    });
    return out;
}

uint64_t ELFW_SumFileRangeSizes(uint32_t fileId) {
    QMutexLocker lock(&ELFW_Mutex);
    uint64_t sum = 0;
    for (const AddrRange& r : ELFW_FileAddrRanges.value(fileId)) sum += r.size;
    return sum;
}
