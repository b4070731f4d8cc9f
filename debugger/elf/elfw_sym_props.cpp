#include "elfw_sym_props.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_location.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elf_type_text.h"
#include "elfw_addr_ranges.h"
#include "elfw_handles.h"
#include "elfw_state.h"
#include "elfw_sym_cache.h"

const uint32_t ELFW_FUNC_KINDS[2] = {46, 29};
const uint32_t ELFW_TYPE_KINDS[4] = {19, 2, 4, 23};

QSet<ELF_SYM_HANDLE> ELFW_CodeLabelFuncs;

namespace {

QHash<ELF_SYM_HANDLE, uint32_t> g_Kinds;
QHash<ELF_SYM_HANDLE, uint64_t> g_Sizes;
QHash<ELF_SYM_HANDLE, uint32_t> g_Access;
QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> g_Locations;
QHash<ELF_SYM_HANDLE, AddrRange> g_Ranges;
// The pieces of the DIE symbols in g_Ranges that have several (few do).
QHash<ELF_SYM_HANDLE, QList<AddrRange>> g_SeveralPieces;
// The pieces as the file lists them of the DIE symbols in g_Ranges, where they
// are not the joined ones (fewer still): read with the range, not again.
QHash<ELF_SYM_HANDLE, QList<AddrRange>> g_ExactPieces;
QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> g_EnclosingFuncs, g_EnclosingTypes;

// The scope groups of a parent chain, in their order: lexical blocks,
// functions, the types (classes, structures, unions: one group, as they nest
// in one another), namespaces, compile units.
const uint32_t kBlockKinds[1] = {11}, kFunctionKinds[1] = {46}, kTypeKinds[3] = {2, 19, 23}, kNamespaceKinds[1] = {57},
               kUnitKinds[1] = {17};

}  // namespace

QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingFuncCache() { return g_EnclosingFuncs; }

QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingTypeCache() { return g_EnclosingTypes; }

bool ELFW_IsSrcLocValid(const CSrcLoc& loc) { return loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu; }

ELF_SYM_HANDLE ELF_GetEntryFuncHandle() { return ELFW_File ? ELF_GetEntryFuncHandleOf(ELFW_File) : 0; }

uint32_t ELFW_GetSymKind(ELF_SYM_HANDLE h) {
    if (!h) return 0xFFFF;
    // An ELF symbol's kind is a field of its table entry: reading it is cheaper
    // than a look-up in the cache, which would only grow by it.
    if (ELFW_IsElfSymHandle(h)) {
        QMutexLocker lock(&ELFW_Mutex);
        return ELF_GetSymKind(h);
    }
    // So is a registered DIE's tag, which it keeps while the file is open: the
    // cache holds only the first answer for a DIE not registered when asked.
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = g_Kinds.constFind(h); it != g_Kinds.constEnd()) return *it;
    const uint32_t kind = ELF_GetSymKind(h);
    if (kind == 0xFFFF) g_Kinds.insert(h, kind);
    return kind;
}

uint64_t ELFW_GetSymSize(ELF_SYM_HANDLE h) {
    if (!h) return 0;
    return ELFW_Cached(g_Sizes, h, [h] { return ELF_GetSymSize(h); });
}

QString ELFW_GetBaseClassNames(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    QString out;
    const uint32_t n = ELF_GetNumBaseClasses(h);
    for (uint32_t i = 0; i < n; i++) {
        const ELF_SYM_HANDLE base = ELF_GetBaseClass(h, i);
        if (!ELFW_IsDieHandle(base)) continue;
        const char* text = ELF_GetSymTypeText(base);
        if (!text || !*text) continue;
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += QString::fromUtf8(text);
    }
    return out;
}

uint32_t ELFW_GetMemberCount(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_DieOf(h, &file);
    return die ? ELF_GetMemberCount(file, die) : 0;
}

uint32_t ELFW_GetAccessibility(ELF_SYM_HANDLE h) {
    if (!h) return 0;
    return ELFW_Cached(g_Access, h, [h]() -> uint32_t {
        ELF_FILE* file = nullptr;
        DWA_DIE die = ELFW_DieOf(h, &file);
        if (!die || !ELF_GetUnitDie(file, die)) return 0;
        uint64_t value = 0;
        if (ELF_GetAttrValue(file, die, 0x32, &value)) return static_cast<uint32_t>(value);
        const uint64_t key = ELF_GetDieKey(die);
        const bool inInfo = (key & ELF_HANDLE_INFO_BIT) != 0;
        uint64_t offset = key & (ELF_HANDLE_INFO_BIT - 1);
        // A class or structure is not its own member (an array element's handle is
        // its type): its default comes from the type it is nested in, if any.
        const uint32_t own = DWA_Tag(die);
        if (own == 19 || own == 23 || own == 2) offset = ELF_GetParentOffset(file, offset, inInfo);
        if (offset == 0) return 0;
        // One search per kind: a structure anywhere above wins over a nearer class.
        for (auto [tag, access] : {std::pair<uint64_t, uint32_t>{19, 1}, {23, 1}, {2, 3}})
            if (ELF_FindAncestor(file, offset, inInfo, 0, &tag, 1)) return access;
        return 0;
    });
}

bool ELFW_IsFunction(ELF_SYM_HANDLE h) {
    if (!h) return false;
    QMutexLocker lock(&ELFW_Mutex);
    const uint32_t kind = ELFW_GetSymKind(h);
    if (ELFW_IsElfSymHandle(h))
        return (kind == STT_NOTYPE && ELF_GetSymBinding(h) == STB_WEAK) || kind == STT_FUNC ||
               kind == ELF_STT_THUMB_FUNC || ELFW_IsCodeLabelFunc(h);
    return kind == 46 || kind == 29;
}

bool ELFW_IsDataSym(ELF_SYM_HANDLE h) {
    if (!h) return false;
    constexpr uint64_t mask = (1ull << 5) | (1ull << 13) | (1ull << 26) | (1ull << 31) | (1ull << 34) | (1ull << 52);
    const uint32_t kind = ELFW_GetSymKind(h);
    return kind <= 52 && (mask >> kind & 1);
}

ELF_SYM_HANDLE ELFW_GetEnclosingFunc(ELF_SYM_HANDLE h) {
    if (!h) return 0;
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FindEnclosingScope(h, 2, ELFW_FUNC_KINDS, g_EnclosingFuncs);
}

bool ELFW_IsLocalSym(ELF_SYM_HANDLE h) { return ELFW_GetEnclosingFunc(h) != 0; }

ELF_SYM_HANDLE ELFW_GetEnclosingType(ELF_SYM_HANDLE h) {
    if (!h) return 0;
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FindEnclosingScope(h, 4, ELFW_TYPE_KINDS, g_EnclosingTypes);
}

bool ELFW_AddrRangeCacheFind(ELF_SYM_HANDLE h, AddrRange* range) {
    QMutexLocker lock(&ELFW_Mutex);
    auto it = g_Ranges.constFind(h);
    if (it == g_Ranges.constEnd()) return false;
    *range = *it;
    return true;
}

void ELFW_AddrRangeCacheInsert(ELF_SYM_HANDLE h, const AddrRange& range) {
    QMutexLocker lock(&ELFW_Mutex);
    g_Ranges.insert(h, range);
}

AddrRange ELFW_GetSymAddrRange(ELF_SYM_HANDLE h) {
    if (!h) return {};
    return ELFW_Cached(g_Ranges, h, [h] {
        QList<AddrRange> pieces, exact;
        const AddrRange range = ELFW_CalcSymAddrRange(h, &pieces, &exact);
        if (pieces.size() > 1) g_SeveralPieces.insert(h, pieces);
        if (exact.size() > 1 && exact != pieces) g_ExactPieces.insert(h, exact);
        return range;
    });
}

QList<AddrRange> ELFW_GetSymExactAddrPieces(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    // Only a DIE symbol's range is read with its pieces (an ELF symbol's may be set).
    const auto range = ELFW_IsDieHandle(h) ? g_Ranges.constFind(h) : g_Ranges.constEnd();
    if (range == g_Ranges.constEnd()) return ELFW_ReadSymExactAddrPieces(h);
    if (auto it = g_ExactPieces.constFind(h); it != g_ExactPieces.constEnd()) return *it;
    if (auto it = g_SeveralPieces.constFind(h); it != g_SeveralPieces.constEnd()) return *it;
    // One piece as listed: the range itself.
    return range->start != 0 || range->size != 0 ? QList<AddrRange>{*range} : QList<AddrRange>{};
}

QList<AddrRange> ELFW_GetSymSeveralPieces(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    // An ELF symbol has one range; a DIE symbol's pieces come with its range.
    if (!ELFW_IsDieHandle(h)) return {};
    ELFW_GetSymAddrRange(h);
    const auto it = g_SeveralPieces.constFind(h);
    return it == g_SeveralPieces.constEnd() ? QList<AddrRange>{} : *it;
}

ELF_SYM_LOC ELFW_GetSymLocation(ELF_SYM_HANDLE h, uint64_t pc) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_IsDataSym(h) && !ELFW_IsFunction(h)) return ELF_SYM_LOC{};
    if (pc == ~0ull) pc = ELFW_GetCurrentFramePC();
    if (auto it = g_Locations.constFind(h);
        it != g_Locations.constEnd() && !ELFW_IsFunction(h) && !ELFW_IsLocalSym(h))
        return *it;
    const ELF_SYM_LOC loc = ELFW_GetSymTargetLocation(h, pc);
    g_Locations.insert(h, loc);
    return loc;
}

ELF_SYM_LOC ELFW_GetSymTargetLocation(ELF_SYM_HANDLE h, uint64_t pc) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELF_AddrCorrections.count) return ELF_GetSymLocation(h, pc);
    return ELF_LocToTargetAddr(ELF_GetSymLocation(h, ELF_TargetToFileAddr(pc, 0, 0)));
}

bool ELFW_SymLocationEntrySpans(ELF_SYM_HANDLE h, uint64_t pc, uint64_t later) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_IsLocalSym(h)) return false;
    if (ELF_AddrCorrections.count)
        return ELF_LocationEntrySpans(h, ELF_TargetToFileAddr(pc, 0, 0), ELF_TargetToFileAddr(later, 0, 0));
    return ELF_LocationEntrySpans(h, pc, later);
}

uint64_t ELFW_GetSymAddr(ELF_SYM_HANDLE h, uint8_t staticOnly) {
    if (!h) return ~0ull;
    QMutexLocker lock(&ELFW_Mutex);
    const AddrRange r = ELFW_GetSymAddrRange(h);
    if (r.start != ~0ull && (r.start != 0 || r.size != 0)) return r.start;
    if (!ELFW_IsDataSym(h)) return ~0ull;
    // A local's frame-relative pieces need the selected frame, which the call
    // stack resolves; until it registers, only static locations give an address.
    const bool local = !staticOnly && ELFW_IsLocalSym(h);
    const ELF_SYM_LOC loc = ELFW_GetSymLocation(h, local ? ELFW_GetCurrentFramePC() : 0);
    if (ELF_IsSimpleLocation(loc) && loc.pieces[0].kind == ELF_LOC_ADDRESS) return loc.pieces[0].address;
    return ~0ull;
}

bool ELFW_IsCodeLabelFunc(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return h && ELFW_CodeLabelFuncs.contains(h);
}

ELF_SYM_HANDLE ELFW_FindEnclosingScope(ELF_SYM_HANDLE h, uint32_t count, const uint32_t* kinds,
                                       QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& cache) {
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = cache.constFind(h); it != cache.constEnd()) return *it;
    const QList<ELF_SYM_HANDLE> filtered = ELFW_FilterByKind(ELFW_GetAncestors(h), count, kinds);
    const ELF_SYM_HANDLE result = filtered.isEmpty() ? 0 : filtered.first();
    cache.insert(h, result);
    return result;
}

QList<ELF_SYM_HANDLE> ELFW_GetAncestors(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_IsDieHandle(h)) return {};
    ELF_SYM_HANDLE chain[64];
    const uint32_t n = std::min<uint32_t>(ELF_GetAncestors(h, 0, chain), 63);
    return QList<ELF_SYM_HANDLE>(chain, chain + n);
}

uint32_t ELFW_AncestorCount(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_IsDieHandle(h) ? std::min<uint32_t>(ELF_GetAncestors(h, 0, nullptr), 63) : 0;
}

QList<ELF_SYM_HANDLE> ELFW_GetParentChain(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    const QList<ELF_SYM_HANDLE> ancestors = ELFW_GetAncestors(h);
    QList<ELF_SYM_HANDLE> chain = ELFW_FilterByKind(ancestors, 1, kBlockKinds);
    chain += ELFW_FilterByKind(ancestors, 1, kFunctionKinds);
    // Nearest first across the type kinds: a union in a structure reads
    // Outer::Inner, not Inner::Outer.
    for (ELF_SYM_HANDLE a : ancestors)
        if (std::find(std::begin(kTypeKinds), std::end(kTypeKinds), ELFW_GetSymKind(a)) != std::end(kTypeKinds))
            chain.append(a);
    chain += ELFW_FilterByKind(ancestors, 1, kNamespaceKinds);
    chain += ELFW_FilterByKind(ancestors, 1, kUnitKinds);
    return chain;
}

QList<ELF_SYM_HANDLE> ELFW_FilterByKind(const QList<ELF_SYM_HANDLE>& list, uint32_t count, const uint32_t* kinds) {
    if (count == 0) return list;
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> out;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t want = kinds[k];
        for (ELF_SYM_HANDLE h : list) {
            const uint32_t kind = ELFW_GetSymKind(h);
            const bool match = ELFW_IsElfSymHandle(h)
                                   ? ((kind == 2 || kind == 13) && (want == 46 || want == 29)) ||
                                         (kind == 1 && (want == 5 || want == 13 || want == 39 || want == 52))
                                   : kind == want;
            if (match) out.append(h);
        }
    }
    return out;
}

void ELFW_SortSymList(QList<ELF_SYM_HANDLE>& list) {
    if (list.size() < 2) return;
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> out, tail;
    for (ELF_SYM_HANDLE h : std::as_const(list)) {
        if (ELFW_IsElfSymHandle(h))
            tail.append(h);
        else if (ELFW_GetSymKind(h) == 29)
            out.prepend(h);
        else
            out.append(h);
    }
    list = out + tail;
}

void ELFW_ClearSymPropCaches() {
    g_Kinds.clear();
    g_Sizes.clear();
    g_Access.clear();
    g_Locations.clear();
    g_Ranges.clear();
    g_SeveralPieces.clear();
    g_ExactPieces.clear();
    g_EnclosingFuncs.clear();
    g_EnclosingTypes.clear();
}
