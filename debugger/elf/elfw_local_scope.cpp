#include "elfw_local_scope.h"

#include <QMutexLocker>

#include <algorithm>

#include "elf_die.h"
#include "elf_die_size.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_tree.h"
#include "elfw_handles.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "string_hash.h"

ELF_SYM_HANDLE ELFW_LocalScopeFunc = 0;
QList<ELF_SYM_HANDLE> ELFW_LocalScopeList;

namespace {

ELFW_NameHashIndex g_LocalNameIndex;
QHash<uint64_t, ELF_SYM_HANDLE> g_LocalAddrIndex;
uint64_t g_LocalScopePc = ~0ull;  // the pc the scope was selected at

constexpr uint32_t kKindLexicalBlock = 11;

}  // namespace

int ELFW_LocalBlockDepth(ELF_SYM_HANDLE local, uint64_t pc) {
    QMutexLocker lock(&ELFW_Mutex);
    int depth = 0;
    for (ELF_SYM_HANDLE a : ELFW_GetAncestors(local)) {
        if (ELFW_GetSymKind(a) != kKindLexicalBlock) break;
        // A block with no address range at all (GCC leaves one where all of a
        // block's code was optimised away) does not confine its variables: they
        // belong to the enclosing scope, with no location, as gdb reads them.
        if (!ELF_SymHasAddrAttrs(a)) continue;
        const QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(a);
        if (std::none_of(pieces.begin(), pieces.end(),
                         [pc](const AddrRange& r) { return pc >= r.start && pc - r.start < r.size; }))
            return -1;
        ++depth;
    }
    return depth;
}

namespace {

// Whether the frame's function is one at the PC: among the functions and
// expansions there, or the function holding the outermost of them (an
// expansion whose code lies outside the ranges of the function it was
// expanded in).
bool FunctionAtPc(uint64_t pc, ELF_SYM_HANDLE function) {
    const QList<ELF_SYM_HANDLE> at = ELFW_GetFuncsAtAddr(pc);
    if (at.contains(function)) return true;
    return !at.isEmpty() && at.front() && ELFW_GetAncestors(at.front()).contains(function);
}

// The function whose locals a scope at pc shows: the frame's own when given and there.
ELF_SYM_HANDLE ScopeFunction(uint64_t pc, ELF_SYM_HANDLE function) {
    return function && FunctionAtPc(pc, function) ? function : ELFW_GetFuncByAddr(pc, false);
}

}  // namespace

bool ELFW_IsLocalsScope(uint64_t pc, ELF_SYM_HANDLE function) {
    QMutexLocker lock(&ELFW_Mutex);
    return pc == g_LocalScopePc && ScopeFunction(pc, function) == ELFW_LocalScopeFunc;
}

void ELFW_SetLocalsScope(uint64_t pc, ELF_SYM_HANDLE function) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE f = ScopeFunction(pc, function);
    if (!ELFW_File) return;
    g_LocalScopePc = pc;
    if (f == ELFW_LocalScopeFunc) {
        ELFW_ClearLocalAddrIndex();
        return;
    }
    ELFW_BuildLocalSymList(ELFW_LocalScopeList, f);
    ELFW_ClearLocalNameIndex();
    ELFW_ClearLocalAddrIndex();
    ELFW_LocalScopeFunc = f;
}

ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr;
    DWA_DIE target = die ? ELF_GetRefDie(file, die, 0x64) : nullptr;
    return target ? ELF_MakeDieHandle(file, target) : 0;
}

QList<ELF_SYM_HANDLE> ELFW_FindLocalSymsByName(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    if (name == QStringLiteral("this"))
        if (const ELF_SYM_HANDLE self = ELFW_GetObjectPointer(ELFW_LocalScopeFunc)) return {self};
    if (g_LocalNameIndex.isEmpty() && !ELFW_LocalScopeList.isEmpty())
        ELFW_IndexSymsByName(ELFW_LocalScopeList, g_LocalNameIndex);
    // A name declared in several blocks is the variable of the innermost block
    // that holds the pc: those of blocks that do not hold it come only when
    // no block that does declares the name (their locations tell they have
    // no value here).
    QList<std::pair<int, ELF_SYM_HANDLE>> found;
    bool inScope = false;
    for (ELF_SYM_HANDLE h : g_LocalNameIndex.values(UtilHashString(name))) {
        if (ELFW_IndexName(h) != name) continue;
        const int depth = g_LocalScopePc == ~0ull ? 0 : ELFW_LocalBlockDepth(h, g_LocalScopePc);
        inScope = inScope || depth >= 0;
        found.append({depth, h});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<ELF_SYM_HANDLE> out;
    for (const auto& [depth, h] : found)
        if (depth >= 0 || !inScope) out.append(h);
    return out;
}

void ELFW_ClearLocalNameIndex() { g_LocalNameIndex.clear(); }

void ELFW_ClearLocalAddrIndex() { g_LocalAddrIndex.clear(); }

QHash<uint64_t, ELF_SYM_HANDLE>& ELFW_LocalAddrIndex() { return g_LocalAddrIndex; }

void ELFW_ClearLocalScope() {
    ELFW_LocalScopeFunc = 0;
    g_LocalScopePc = ~0ull;
    ELFW_LocalScopeList.clear();
}
