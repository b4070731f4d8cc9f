/*
 * Answers name and address look-ups from hash indexes, which are filled ahead by the build
 * functions or on first use. An index counts as unbuilt while it is empty, so its source list has
 * to be complete before the first query, and a filled one stays as it is until
 * ELFW_ClearSymSearch. ELFW_ParseLocation builds on the name look-up and the line queries to turn
 * typed text into an address. Queries hold ELFW_Mutex while calling others that lock it again, so
 * the mutex has to be recursive.
 */
#include "elfw_sym_search.h"

#include <QMutexLocker>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_file_ids.h"
#include "elfw_inline_cfi.h"
#include "elfw_line_map.h"
#include "elfw_local_scope.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_names.h"
#include "elfw_sym_props.h"
#include "elfw_sym_src_locs.h"
#include "elfw_symbol_lists.h"
#include "string_hash.h"

namespace {

ELFW_NameHashIndex g_TypeNameIndex, g_ElfSymNameIndex;
// One handle per address: ELFW_IndexSymsByAddr walks its list backwards and overwrites, so of two
// symbols at 0x1000 the earlier in the list stays.
QHash<uint64_t, ELF_SYM_HANDLE> g_GlobalAddrIndex, g_ElfSymAddrIndex;

// The handles of an index under the name's hash whose indexed name is the name:
// names that merely share the hash are left out.
void AppendNamed(QList<ELF_SYM_HANDLE>& out, const QList<ELF_SYM_HANDLE>& candidates, const QString& name) {
    for (ELF_SYM_HANDLE h : candidates) {
        const QString indexed = ELFW_IndexName(h);
        // Units (kind 17) are indexed under both their path and their bare file name, so a unit
        // "src/a.c" must also be accepted for "a.c".
        if (indexed == name || (ELFW_GetSymKind(h) == 17 && ELFW_GetPathFileName(indexed) == name)) out.append(h);
    }
}

QList<ELF_SYM_HANDLE> FromIndex(ELFW_NameHashIndex& index, const QList<ELF_SYM_HANDLE>& source,
                                const QString& name) {
    if (index.isEmpty() && !source.isEmpty()) ELFW_IndexSymsByName(source, index);
    return index.values(UtilHashString(name));
}

ELF_SYM_HANDLE FromAddrIndex(QHash<uint64_t, ELF_SYM_HANDLE>& index, const QList<ELF_SYM_HANDLE>& source,
                             uint64_t addr) {
    if (index.isEmpty() && !source.isEmpty()) ELFW_IndexSymsByAddr(source, index);
    return index.value(addr, 0);
}

// "file:line" or "file:line:column"; false when the text has no such form or
// names no known file.
bool ParseSrcLoc(const QString& text, CSrcLoc* loc) {
    QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2) return false;
    bool ok = false, okColumn = true;
    uint32_t column = 0;
    uint32_t line = parts.last().toUInt(&ok);
    if (ok && parts.size() >= 3) {
        const uint32_t maybeLine = parts[parts.size() - 2].toUInt(&okColumn);
        if (okColumn) {
            column = line;
            line = maybeLine;
            parts.removeLast();
        }
    }
    if (!ok || line == 0) return false;
    parts.removeLast();
    const QString file = parts.join(QLatin1Char(':'));
    const uint32_t id = ELFW_GetFileIdByPath(file);
    if (ELFW_IsFileIdKnown(id)) {
        *loc = CSrcLoc{id, line, column, 0};
        return true;
    }
    // A bare file name: the program may know the file by several paths, of
    // which one holds the code; the first with code at the line wins.
    const QList<uint32_t> ids = ELFW_FindFileIdsByName(file);
    if (ids.isEmpty()) return false;
    *loc = CSrcLoc{ids.first(), line, column, 0};
    // If no path has code at the line, the first id stands and the caller has to test for code
    // itself.
    for (uint32_t candidate : ids) {
        const CSrcLoc other{candidate, line, column, 0};
        if (ELFW_SrcLocHasCode(other)) {
            *loc = other;
            break;
        }
    }
    return true;
}

}  // namespace

QList<ELF_SYM_HANDLE> ELFW_FindSymsByName(const QString& name, uint8_t globals, uint8_t locals, uint8_t types,
                                          uint8_t elfSyms, uint8_t sort) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> out;
    if (name.isEmpty()) return out;
    // Locals come from a look-up of their own and are added as returned; the other groups are hash
    // candidates that AppendNamed still has to compare.
    if (locals) out += ELFW_FindLocalSymsByName(name);
    if (globals) AppendNamed(out, ELFW_FindSymsByNameHash(name), name);
    if (types) AppendNamed(out, FromIndex(g_TypeNameIndex, ELFW_TypeList, name), name);
    if (elfSyms) AppendNamed(out, FromIndex(g_ElfSymNameIndex, ELFW_ElfSymList, name), name);
    if (sort) ELFW_SortSymList(out);
    return out;
}

void ELFW_BuildNameIndexes() {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_NameIndex.isEmpty() && !ELFW_SymbolList.isEmpty()) ELFW_IndexSymsByName(ELFW_SymbolList, ELFW_NameIndex);
}

void ELFW_BuildTypeNameIndex() {
    QMutexLocker lock(&ELFW_Mutex);
    if (g_TypeNameIndex.isEmpty() && !ELFW_TypeList.isEmpty()) ELFW_IndexSymsByName(ELFW_TypeList, g_TypeNameIndex);
}

// ELFW_IndexElfSymsByName demangles into its own buffer and takes no lock, unlike the
// ELFW_IndexSymsByName that a first look-up would run. Filling the index here makes FromIndex skip
// that build.
void ELFW_BuildElfSymNameIndex() {
    if (g_ElfSymNameIndex.isEmpty() && !ELFW_ElfSymList.isEmpty())
        ELFW_IndexElfSymsByName(ELFW_ElfSymList, g_ElfSymNameIndex);
}

// Each group adds at most one handle, the one its address index kept, so this does not list every
// symbol sharing the address.
QList<ELF_SYM_HANDLE> ELFW_FindSymsByAddr(uint64_t addr, uint8_t globals, uint8_t locals, uint8_t elfSyms) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> out;
    if (locals)
        if (const ELF_SYM_HANDLE h = FromAddrIndex(ELFW_LocalAddrIndex(), ELFW_LocalScopeList, addr)) out.append(h);
    if (globals)
        if (const ELF_SYM_HANDLE h = FromAddrIndex(g_GlobalAddrIndex, ELFW_SymbolList, addr)) out.append(h);
    if (elfSyms)
        if (const ELF_SYM_HANDLE h = FromAddrIndex(g_ElfSymAddrIndex, ELFW_ElfSymList, addr)) out.append(h);
    ELFW_SortSymList(out);
    return out;
}

ELFW_LOCATION ELFW_ParseLocation(const QString& text, int32_t* status) {
    QMutexLocker lock(&ELFW_Mutex);
    int32_t dummy = 0;
    int32_t& st = status ? *status : dummy;
    st = -1;
    bool ok = false;
    // Hexadecimal is tried before names: "add" resolves to address 0xadd with status 0, and a
    // symbol called add is not looked up.
    const uint64_t number = text.toULongLong(&ok, 16);
    if (ok) {
        st = 0;
        return {number, 0};
    }
    const QList<ELF_SYM_HANDLE> handles = ELFW_FindSymsByName(text, 1, 1, 0, 1, 1);
    // The first symbol in sorted order that has an address wins; ~0 marks a symbol without one.
    for (ELF_SYM_HANDLE h : handles) {
        const uint64_t a = ELFW_GetSymAddr(h, 0);
        if (a == ~0ull) continue;
        const uint64_t size = ELFW_GetSymSize(h);
        st = 2;
        // A size that would wrap past the top of the address space is reported as 0:
        // 0xFFFFFFFFFFFFFFF0 plus 0x20 gives 0x10, which is below the start.
        return {a, a + size > a ? size : 0};
    }
    // Reached when no match has an address; the declaration line can still stand for the symbol if
    // code was generated for it.
    for (ELF_SYM_HANDLE h : handles) {
        const CSrcLoc decl = ELFW_GetDeclSrcLoc(h);
        if (ELFW_IsSrcLocValid(decl) && ELFW_SrcLocHasCode(decl)) {
            st = 3;
            return {ELFW_GetAddrBySrcLoc(decl), 0};
        }
    }
    CSrcLoc loc;
    if (ParseSrcLoc(text, &loc) && ELFW_SrcLocHasCode(loc)) {
        st = 1;
        return {ELFW_GetAddrBySrcLoc(loc), 0};
    }
    // Address 0 is also a valid result, so only the status of -1 tells a failure;
    // ELFW_GetLocationAddr turns it into ~0.
    return {};
}

uint64_t ELFW_GetLocationAddr(const QString& text) {
    int32_t status = -1;
    const ELFW_LOCATION loc = ELFW_ParseLocation(text, &status);
    return status < 0 ? ~0ull : loc.address;
}

QList<ELF_SYM_HANDLE> ELFW_FilterByScopeName(const QList<ELF_SYM_HANDLE>& list, ELF_SYM_HANDLE scope) {
    // No scope means no filtering.
    if (!scope) return list;
    QMutexLocker lock(&ELFW_Mutex);
    const QString name = ELFW_GetSymName(scope);
    QList<ELF_SYM_HANDLE> out;
    for (ELF_SYM_HANDLE h : list) {
        const QList<ELF_SYM_HANDLE> ancestors = ELFW_GetAncestors(h);
        // Scopes are matched by name and not by handle, so a namespace that has a separate entry
        // in each unit matches through all of them.
        if (std::any_of(ancestors.begin(), ancestors.end(),
                        [&](ELF_SYM_HANDLE a) { return ELFW_GetSymName(a) == name; }))
            out.append(h);
    }
    return out;
}

ELF_SYM_HANDLE ELFW_FindMainFunc() {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File) return 0;
    const ELF_SYM_HANDLE e = ELF_GetEntryFuncHandle();
    if (e && ELFW_GetSymName(e) == QStringLiteral("main")) return e;
    for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(QStringLiteral("main"), 1, 0, 0, 1, 1)) {
        if (!ELFW_IsFunction(h)) continue;
        const QList<ELF_SYM_HANDLE> chain = ELFW_GetParentChain(h);
        // Only a main at the outermost level counts: it has no parent, or just its unit (kind 17).
        // One inside a namespace or class is passed over.
        if (chain.isEmpty() || (chain.size() == 1 && ELFW_GetSymKind(chain.first()) == 17)) return h;
    }
    return 0;
}

uint64_t ELFW_GetEntryPoint() {
    QMutexLocker lock(&ELFW_Mutex);
    const uint64_t entry = ELF_GetEntryAddr(ELFW_File);
    // ~0 means there is no entry address and must not go through the address correction.
    if (entry == ~0ull) return entry;
    return ELF_AddrCorrections.count ? ELF_FileToTargetAddr(entry, 1, 0) : entry;
}

QList<ELF_SYM_HANDLE> ELFW_GetFuncList() {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FuncList;
}

QList<ELF_SYM_HANDLE> ELFW_GetFuncsWithoutSource() {
    QMutexLocker lock(&ELFW_Mutex);
    // The list is kept after the first call and emptied by ELFW_ClearSymbolLists. The loop
    // appends, so it may run only while the list is empty.
    if (!ELFW_FuncsWithoutSource.isEmpty()) return ELFW_FuncsWithoutSource;
    for (ELF_SYM_HANDLE f : std::as_const(ELFW_FuncList)) {
        const AddrRange r = ELFW_GetSymAddrRange(f);
        // The end is capped at ~0 when start plus size would overflow: for start
        // 0xFFFFFFFFFFFFFF00 the room left is 0xFF, so a size of 0x200 gives ~0.
        const uint64_t end = r.size > ~r.start ? ~0ull : r.start + r.size;
        const bool lines = ELFW_HasLineInfo(r.start) || ELFW_GetNextLineAddr(r.start) < end;
        // A function has source only if a line row lies at its start or before its end and its
        // start address also maps to a known file.
        if (!(lines && ELFW_GetFileIdByAddr(r.start) != 0xFFFFFFFFu)) ELFW_FuncsWithoutSource.append(f);
    }
    return ELFW_FuncsWithoutSource;
}

QList<ELF_SYM_HANDLE> ELFW_GetInlineExpansions(ELF_SYM_HANDLE function) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_InlineExpansions.values(function);
}

QList<ELF_SYM_HANDLE> ELFW_GetLocalScopeSyms(uint8_t all) {
    QMutexLocker lock(&ELFW_Mutex);
    if (all) return ELFW_LocalScopeList;
    QList<ELF_SYM_HANDLE> out;
    // Without `all`, locals that have no address are dropped.
    for (ELF_SYM_HANDLE h : std::as_const(ELFW_LocalScopeList))
        if (ELFW_GetSymAddr(h, 0) != ~0ull) out.append(h);
    return out;
}

// Has to run when the program is closed: a filled index is not rebuilt, and its handles could
// match symbols of the next program.
void ELFW_ClearSymSearch() {
    g_TypeNameIndex.clear();
    g_ElfSymNameIndex.clear();
    g_GlobalAddrIndex.clear();
    g_ElfSymAddrIndex.clear();
    ELFW_ClearLocalAddrIndex();
}
