#include "elfw_func_lookup.h"

#include <QMutexLocker>

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <utility>

#include "elf_die.h"
#include "elfw_addr_ranges.h"
#include "elfw_code_ranges.h"
#include "elfw_func_tree.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "number_format.h"

namespace {

// The line-range caches, keyed by the exact inputs: a tag byte (one range, a
// list, a location with a range) and the raw numbers.
QHash<QByteArray, QList<AddrRange>> g_LineRanges;
QHash<QByteArray, uint64_t> g_LineCounts;
// One range's line count by its (start, size): asked once for each function of
// a program, a byte-array key and the blocks kept beside it cost more than the walk.
QHash<std::pair<uint64_t, uint64_t>, uint64_t> g_RangeLineCounts;
// Every line's blocks in a range, by the range: a function's line rows ask for
// each of its lines, one pass over the range answers them all.
QHash<QByteArray, QHash<ELFW_LineKey, QList<AddrRange>>> g_LinePieces;

void Put(QByteArray& key, uint64_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

QByteArray RangesKey(char tag, const QList<AddrRange>& ranges) {
    QByteArray key(1, tag);
    for (const AddrRange& r : ranges) {
        Put(key, r.start);
        Put(key, r.size);
    }
    return key;
}

uint64_t ElfwFuncLookupSaturatedEnd(const AddrRange& r) { return r.size > ~r.start ? ~0ull : r.start + r.size; }

}  // namespace

ELF_SYM_HANDLE ELFW_GetFuncBySrcLoc(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    const CSrcLoc at = ELFW_SrcLocHasCode(loc) ? loc : ELFW_GetPrevCodeLine(loc);
    const uint64_t a = ELFW_GetAddrBySrcLoc(at);
    return a == ~0ull ? 0 : ELFW_GetFuncByAddr(a, false);
}

ELF_SYM_HANDLE ELFW_GetElfSymAtAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_ElfSymsByAddr.isEmpty() && !ELFW_ElfSymList.isEmpty()) {
        QHash<uint64_t, ELF_SYM_HANDLE> index;
        ELFW_IndexSymsByAddr(ELFW_ElfSymList, index);
        for (auto it = index.constBegin(); it != index.constEnd(); ++it) ELFW_ElfSymsByAddr.insert(it.key(), *it);
    }
    return ELFW_ElfSymsByAddr.value(addr, 0);
}

ELF_SYM_HANDLE ELFW_GetFuncsList(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_FuncsByStart.isEmpty() && !ELFW_FuncList.isEmpty()) ELFW_IndexSymsByAddr(ELFW_FuncList, ELFW_FuncsByStart);
    return ELFW_FuncsByStart.value(addr, 0);
}

QList<AddrRange> ELFW_GetDataPieces(const AddrRange& range) {
    QMutexLocker lock(&ELFW_Mutex);
    const QList<AddrRange> code = ELFW_SplitCodeRanges(range);
    if (code.isEmpty()) return {range};
    if (code.first() == range) return {};
    QList<AddrRange> gaps;
    if (range.start < code.first().start) gaps.append({range.start, code.first().start - range.start});
    for (qsizetype i = 0; i + 1 < code.size(); i++) {
        const uint64_t end = ElfwFuncLookupSaturatedEnd(code[i]);
        if (end < code[i + 1].start) gaps.append({end, code[i + 1].start - end});
    }
    const uint64_t lastEnd = ElfwFuncLookupSaturatedEnd(code.last()), end = ElfwFuncLookupSaturatedEnd(range);
    if (lastEnd < end) gaps.append({lastEnd, end - lastEnd});
    return gaps;
}

QList<AddrRange> ELFW_GetLineRanges(const AddrRange& range) {
    QMutexLocker lock(&ELFW_Mutex);
    const QByteArray key = RangesKey('r', {range});
    if (auto it = g_LineRanges.constFind(key); it != g_LineRanges.constEnd()) return *it;
    const QList<AddrRange> list = ELFW_GetRangeLineBlocks(range);
    g_RangeLineCounts.insert({range.start, range.size}, list.size());
    g_LineRanges.insert(key, list);
    return list;
}

uint64_t ELFW_CountLines(const AddrRange& range) {
    QMutexLocker lock(&ELFW_Mutex);
    const std::pair<uint64_t, uint64_t> key{range.start, range.size};
    if (auto it = g_RangeLineCounts.constFind(key); it != g_RangeLineCounts.constEnd()) return *it;
    return *g_RangeLineCounts.insert(key, ELFW_CountRangeLines(range));
}

QList<AddrRange> ELFW_GetLineRangesOfRanges(const QList<AddrRange>& ranges) {
    QMutexLocker lock(&ELFW_Mutex);
    const QByteArray key = RangesKey('l', ranges);
    if (auto it = g_LineRanges.constFind(key); it != g_LineRanges.constEnd()) return *it;
    QList<AddrRange> list;
    for (const AddrRange& r : ranges) list += ELFW_GetRangeLineBlocks(r);
    std::sort(list.begin(), list.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    g_LineCounts.insert(key, list.size());
    g_LineRanges.insert(key, list);
    return list;
}

uint64_t ELFW_GetLineRangeCountOfRanges(const QList<AddrRange>& ranges) {
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = g_LineCounts.constFind(RangesKey('l', ranges)); it != g_LineCounts.constEnd()) return *it;
    return ELFW_GetLineRangesOfRanges(ranges).size();
}

QList<AddrRange> ELFW_GetSrcLocLineRanges(const CSrcLoc& loc, const AddrRange& range) {
    QMutexLocker lock(&ELFW_Mutex);
    QByteArray key = RangesKey('s', {range});
    Put(key, (uint64_t{loc.file} << 32) | loc.line);
    if (auto it = g_LineRanges.constFind(key); it != g_LineRanges.constEnd()) return *it;
    if (ELFW_IsSrcLocValid(loc)) {
        const QByteArray rangeKey = RangesKey('p', {range});
        auto pieces = g_LinePieces.constFind(rangeKey);
        if (pieces == g_LinePieces.constEnd()) pieces = g_LinePieces.insert(rangeKey, ELFW_GetRangeLinePieces(range));
        return pieces->value(ELFW_LineKey{loc.file, loc.line});
    }
    const QList<AddrRange> list = ELFW_GetRangeLineStarts(loc, range);
    g_LineRanges.insert(key, list);
    return list;
}

void ELFW_ClearLineRangeCaches() {
    QMutexLocker lock(&ELFW_Mutex);
    g_LineRanges.clear();
    g_LineCounts.clear();
    g_RangeLineCounts.clear();
    g_LinePieces.clear();
}

QString ELFW_FormatCfaRule(const ELF_SYM_LOC& loc, bool display, uint32_t addrSize) {
    const ELF_LOC_PIECE& p = loc.pieces[0];
    const uint32_t kind = loc.count ? p.kind : 0;
    const bool negative = p.offset < 0;
    const long long magnitude = negative ? -static_cast<long long>(p.offset) : static_cast<long long>(p.offset);
    // "+8" or "-8" (with `gap` around the sign), after a base.
    auto offset = [&](QLatin1String gap) {
        return gap + QLatin1Char(negative ? '-' : '+') + gap + QString::number(magnitude);
    };
    auto withOffset = [&](const QString& base, QLatin1String gap = QLatin1String()) {
        return p.offset ? base + offset(gap) : base;
    };
    auto bracketed = [](const QString& inner) { return QLatin1Char('[') + inner + QLatin1Char(']'); };
    auto hex = [&] { return UtilFormatHex(p.address, static_cast<int>(addrSize * 2), !display, display, true); };
    auto reg = [&] { return QString::fromUtf8(ELFW_GetRegisterName(p.reg)); };
    static const char* const kFrameBases[] = {"SP", "BP", "CFA"};
    switch (kind) {
    case 1:
        return QStringLiteral("const");
    case 2:
        return bracketed(hex());
    case 3:
        return withOffset(bracketed(hex()));
    case 4:
        return reg();
    case 5:
        return withOffset(reg());
    case 6:  // with an offset the register shows by number
        return p.offset ? bracketed(QStringLiteral("R%1").arg(p.reg)) + offset(QLatin1String()) : bracketed(reg());
    case 7:
    case 8:
    case 9:
        return withOffset(QLatin1String(kFrameBases[kind - 7]));
    case 10:
    case 11:
    case 12:
        return bracketed(withOffset(QLatin1String(kFrameBases[kind - 10])));
    case 13:
    case 14:
        return withOffset(QLatin1String(kind == 13 ? "Parent value" : "Parent loc"), QLatin1String(" "));
    case 15:
        return QStringLiteral("? (on entry)");
    default:
        return QStringLiteral("N/A");
    }
}
