/*
 * Finds source positions from declaration and call attributes, with the line table as the other
 * source. The declaration, function and symbol queries each keep a cache by handle and run the
 * matching rule on a miss; the remaining queries combine these answers. A position that
 * ELFW_IsSrcLocValid rejects means nothing was found, and callers use that to move on to their
 * next choice. Rules lock ELFW_Mutex and call each other under it, so it has to be recursive.
 */
#include "elfw_sym_src_locs.h"

#include <QMutexLocker>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_file_ids.h"
#include "elfw_handles.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_cache.h"
#include "elfw_sym_props.h"

namespace {

// Three caches, since one handle can have a different answer for each question: an expansion has
// both a declaration and a call site.
QHash<ELF_SYM_HANDLE, CSrcLoc> g_DeclLocs, g_FuncLocs, g_SymLocs;

}  // namespace

QString ELFW_GetSymFileName(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!h) return QString();
    const CSrcLoc loc = ELFW_GetFuncSrcLoc(h);
    if (ELFW_IsSrcLocValid(loc)) return ELFW_GetPathFileName(ELFW_FilePaths.value(loc.file));
    // The unit's raw name: the compile unit's primary source, or the file
    // symbol in front of a plain ELF symbol.
    const ELF_SYM_HANDLE unit = ELF_GetUnitHandle(h);
    const char* name = unit ? ELF_GetSymName(unit) : nullptr;
    return name ? ELFW_GetPathFileName(QString::fromUtf8(name)) : QString();
}

CSrcLoc ELFW_GetDeclSrcLoc(ELF_SYM_HANDLE h) {
    if (!h) return {};
    return ELFW_Cached(g_DeclLocs, h, [h] {
        ELF_SYM_HANDLE use = h;
        ELF_FILE* file = nullptr;
        // When the entry has a separate declaration, that entry's line is read in place of the
        // handle's own.
        if (DWA_DIE die = ELFW_DieOf(h, &file))
            if (DWA_DIE decl = ELF_GetDeclaration(file, die)) use = ELF_MakeDieHandle(file, decl);
        return ELFW_GetDeclOrCallSrcLoc(use, 0);
    });
}

CSrcLoc ELFW_GetFuncSrcLoc(ELF_SYM_HANDLE h) {
    if (!h) return {};
    return ELFW_Cached(g_FuncLocs, h, [h] { return ELFW_CalcFuncSrcLoc(h); });
}

CSrcLoc ELFW_GetSymSrcLoc(ELF_SYM_HANDLE h) {
    if (!h) return {};
    return ELFW_Cached(g_SymLocs, h, [h] {
        // A call line marks an inlined expansion, placed at its call site; other symbols are
        // placed by the line rows at their address.
        if (ELF_GetSymCallLine(h) != 0) return ELFW_GetDeclOrCallSrcLoc(h, 1);
        return ELFW_GetSymAddrSrcLoc(h);
    });
}

CSrcLoc ELFW_GetSrcLoc(ELF_SYM_HANDLE h) {
    if (!h) return {};
    if (ELFW_IsFunction(h)) return ELFW_GetFuncSrcLoc(h);
    const CSrcLoc decl = ELFW_GetDeclSrcLoc(h);
    if (ELFW_IsSrcLocValid(decl)) return decl;
    // A symbol without a usable declaration takes the position of the first function in its parent
    // chain; handle 0 then yields an empty position.
    const QList<ELF_SYM_HANDLE> funcs = ELFW_FilterByKind(ELFW_GetParentChain(h), 2, ELFW_FUNC_KINDS);
    return ELFW_GetFuncSrcLoc(funcs.isEmpty() ? 0 : funcs.first());
}

CSrcLoc ELFW_GetDeclOrCallSrcLoc(ELF_SYM_HANDLE h, uint32_t selector) {
    QMutexLocker lock(&ELFW_Mutex);
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr;
    if (!die) return {};
    const bool call = selector == 1;
    const uint32_t line = call ? ELF_GetSymCallLine(h) : ELF_GetSymDeclLine(h);
    if (line == 0) return {};
    uint64_t column = 0;
    // The column is optional, and 0 stands for none; a missing line, by contrast, ends the query
    // above.
    if (!ELF_GetAttrValue(file, die, call ? 0x57 : 0x39, &column)) column = 0;
    const QString path = QString::fromUtf8(call ? ELF_GetDieSrcFile(file, die, 0x58) : ELF_GetSymDeclFile(h));
    uint32_t id = ELFW_GetFileIdByPath(path);
    // When the path has no known id, the file is taken from the first line row at the symbol's
    // address while the line stays that of the attribute. Without rows the id remains 0xFFFFFFFF.
    if (id == 0xFFFFFFFFu) {
        const QList<CSrcLoc> entries = ELFW_GetLineEntriesByAddr(ELFW_GetSymAddr(h, 0));
        id = entries.isEmpty() ? 0xFFFFFFFFu : entries.first().file;
    }
    return CSrcLoc{id, line, static_cast<uint32_t>(column), 0};
}

CSrcLoc ELFW_GetSymAddrSrcLoc(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    const uint64_t a = ELFW_GetSymAddr(h, 0);
    if (a == ~0ull) return {};
    const ELF_SYM_HANDLE g = ELFW_GetEnclosingFunc(h);
    if (!g) return {};
    const AddrRange r = ELFW_GetSymAddrRange(g);
    const CSrcLoc first = ELFW_GetSrcLocByAddr(r.start);
    const uint64_t end = r.size > ~r.start ? ~0ull : r.start + r.size;
    const uint32_t lastLine = ELFW_GetSrcLocByAddr(ELFW_GetPrevLineAddr(end)).line;
    const QList<CSrcLoc> entries = ELFW_GetLineEntriesByAddr(a);
    for (qsizetype i = entries.size() - 1; i >= 0; i--)
        if (entries[i].file == first.file && entries[i].line >= first.line && entries[i].line <= lastLine)
            return entries[i];
    return {};
}

CSrcLoc ELFW_CalcFuncSrcLoc(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!h) return {};
    ELF_FILE* file = nullptr;
    // A declaration is swapped for its definition first, since the address and line look-ups below
    // need the entry that has the code.
    if (DWA_DIE die = ELFW_IsDieHandle(h) ? ELF_GetDieByHandle(h, &file) : nullptr)
        if (DWA_DIE def = ELF_GetDefinition(file, die)) h = ELF_MakeDieHandle(file, def);
    if (ELFW_GetSymKind(h) == 29) {
        const CSrcLoc site = ELFW_GetSymSrcLoc(h);
        if (ELFW_IsSrcLocValid(site)) return site;
    }
    const uint64_t a = ELFW_GetSymAddr(h, 0);
    const CSrcLoc code = a != ~0ull && ELFW_HasLineInfo(a) ? ELFW_GetSrcLocByAddr(a) : CSrcLoc{};
    const CSrcLoc decl = ELFW_GetDeclOrCallSrcLoc(h, 0);
    // The declaration is preferred only in the file that holds the code: declared in file 4 but
    // with code in file 9, the function is placed at its code.
    if (ELFW_IsSrcLocValid(decl) && decl.file == code.file) return decl;
    if (ELFW_IsSrcLocValid(code)) return code;
    // Last resort: the declaration of the enclosing function.
    if (const ELF_SYM_HANDLE e = ELFW_GetEnclosingFunc(h)) {
        const CSrcLoc outer = ELFW_GetDeclOrCallSrcLoc(e, 0);
        if (ELFW_IsSrcLocValid(outer)) return outer;
    }
    return {};
}

ELFW_FUNC_SRC_RANGE ELFW_GetFuncSrcRange(ELF_SYM_HANDLE function) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_IsFunction(function)) return {};
    const AddrRange r = ELFW_GetSymAddrRange(function);
    CSrcLoc first = ELFW_GetDeclSrcLoc(function);
    // A start address without a line row moves on to the next row.
    if (!ELFW_IsSrcLocValid(first))
        first = ELFW_GetSrcLocByAddr(ELFW_HasLineInfo(r.start) ? r.start : ELFW_GetNextLineAddr(r.start));
    if (!ELFW_IsSrcLocValid(first)) return {};
    const uint64_t end = r.size > ~r.start ? ~0ull : r.start + r.size;
    const uint64_t f = ELFW_GetPrevLineAddr(end), g = ELFW_GetPrevLineAddr(f);
    const uint64_t lastAddr = ELFW_GetSrcLocByAddr(g).line > ELFW_GetSrcLocByAddr(f).line ? g : f;
    // With no row before the end, the range shrinks to its first position.
    CSrcLoc last = lastAddr != ~0ull ? ELFW_GetSrcLocByAddr(lastAddr) : first;
    last.file = first.file;
    return {first, last};
}

// The cached positions hold file ids that index the open program's ELFW_FilePaths, so they must
// not outlive it.
void ELFW_ClearSymSrcLocCaches() {
    g_DeclLocs.clear();
    g_FuncLocs.clear();
    g_SymLocs.clear();
}
