#include "elfw_scope_names.h"

#include <QMutexLocker>

#include <algorithm>

#include "elf_die.h"
#include "elf_names.h"
#include "elf_sym_attrs.h"
#include "elf_type_text.h"
#include "elfw_addr_ranges.h"
#include "elfw_file_ids.h"
#include "elfw_func_tree.h"
#include "elfw_local_scope.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_names.h"
#include "elfw_sym_props.h"
#include "elfw_sym_search.h"
#include "elfw_sym_src_locs.h"
#include "elfw_symbol_lists.h"
#include "gui_util.h"
#include "string_hash.h"
#include "text_util.h"

int32_t ELFW_PrefPrefixFuncClassNames = 0;
int32_t ELFW_PrefShowFuncTypeSignatures = 0;

namespace {

QHash<ELF_SYM_HANDLE, QString> g_ScopeNames;
QHash<ELF_SYM_HANDLE, QString> g_ParamLists;

// A C++ union is a class too: its static members and methods are named by it.
bool IsScopeKind(uint32_t kind) {
    if (ELFW_SrcLang == ELF_SRC_LANG_CPP) return kind == 2 || kind == 17 || kind == 19 || kind == 23 || kind == 57;
    return kind == 17;
}

// The label of a compile unit in a scope: its file name alone when no other
// program file has that name, else its path; quoted unless it is "<...>".
// How many program files have each file name: counted once for the program's
// files (they are only ever added to), not once per symbol.
QHash<QString, qsizetype> g_FileNameCounts;
qsizetype g_FileNameCountsOf = -1;

qsizetype FilesNamed(const QString& fileName) {
    if (g_FileNameCountsOf != ELFW_FilePaths.size()) {
        g_FileNameCounts.clear();
        g_FileNameCounts.reserve(ELFW_FilePaths.size());
        for (const QString& path : std::as_const(ELFW_FilePaths)) ++g_FileNameCounts[GuiUtil::GetFileName(path)];
        g_FileNameCountsOf = ELFW_FilePaths.size();
    }
    return g_FileNameCounts.value(fileName);
}

QString UnitLabel(const QString& unitName) {
    const QString fileName = GuiUtil::GetFileName(unitName);
    if (fileName.startsWith(QLatin1Char('<')) && fileName.endsWith(QLatin1Char('>'))) return fileName;
    return UtilQuote(FilesNamed(fileName) == 1 ? fileName : unitName);
}

constexpr uint32_t kSubprogramKind = 46, kInlinedSubroutineKind = 29;

// The function an inline expansion is of (its DW_AT_abstract_origin); 0 when unknown.
ELF_SYM_HANDLE InlinedFunction(ELF_SYM_HANDLE expansion) {
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(expansion) ? ELF_GetDieByHandle(expansion, &file) : nullptr;
    DWA_DIE origin = die ? ELF_GetRefDie(file, die, 0x31) : nullptr;
    return origin ? ELF_MakeDieHandle(file, origin) : 0;
}

}  // namespace

QString ELFW_BuildScopeName(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_IsElfSymHandle(h)) return ELFW_GetSymFileName(h);
    // A variable of an inline expansion is the inlined function's: its scope
    // is that function's, not that of the function the expansion lies in.
    for (ELF_SYM_HANDLE a : ELFW_GetAncestors(h)) {
        const uint32_t kind = ELFW_GetSymKind(a);
        if (kind == kSubprogramKind) break;
        if (kind != kInlinedSubroutineKind) continue;
        const ELF_SYM_HANDLE origin = InlinedFunction(a);
        if (!origin) break;
        const QString outer = ELFW_BuildScopeName(origin);
        const QString name = ELFW_GetSymName(origin);
        return outer.isEmpty() ? name : name.isEmpty() ? outer : outer + QStringLiteral("::") + name;
    }
    const QList<ELF_SYM_HANDLE> chain = ELFW_GetParentChain(h);
    bool seen = IsScopeKind(ELFW_GetSymKind(h));
    QString result;
    for (ELF_SYM_HANDLE p : chain) {
        QString name = ELFW_GetSymName(p);
        const uint32_t k = ELFW_GetSymKind(p);
        if (k == 17) {
            if (seen) continue;
            name = UnitLabel(name);
        }
        if (k == 57 && name.isEmpty()) continue;
        if (IsScopeKind(k)) seen = true;
        if (name.isEmpty()) continue;
        result = result.isEmpty() ? name : name + QStringLiteral("::") + result;
    }
    return result;
}

QString ELFW_GetSymScopeName(ELF_SYM_HANDLE h) {
    if (!h) return QString();
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = g_ScopeNames.constFind(h); it != g_ScopeNames.constEnd()) return *it;
    const QString scope = ELFW_BuildScopeName(h);
    g_ScopeNames.insert(h, scope);
    return scope;
}

namespace {

QHash<ELF_SYM_HANDLE, QString> g_BlockScopeNames;
constexpr uint32_t kScopeLexicalBlockKind = 11;

bool IsFunctionScope(uint32_t kind) { return kind == 29 || kind == 46; }

// The first line a block declares a variable at, else the line where its code
// starts; 0 when neither is known.
uint32_t BlockLine(ELF_SYM_HANDLE block, ELF_SYM_HANDLE scope) {
    uint64_t first = 0;
    const uint32_t n = ELF_GetNumLocals(scope);
    for (uint32_t i = 0; i < n; i++) {
        const ELF_SYM_HANDLE local = ELF_GetLocal(scope, i);
        const QList<ELF_SYM_HANDLE> up = ELFW_GetAncestors(local);
        if (up.isEmpty() || up.first() != block) continue;
        ELF_FILE* file = nullptr;
        DWA_DIE die = ELF_GetDieByHandle(local, &file);
        uint64_t line = 0;
        if (die && ELF_GetAttrValue(file, die, 0x3B, &line) && line && (!first || line < first)) first = line;
    }
    if (first) return uint32_t(first);
    const QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(block);
    if (pieces.isEmpty()) return 0;
    const auto lowest = std::min_element(pieces.begin(), pieces.end(),
                                         [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    return ELFW_GetSrcLocByAddr(lowest->start).line;
}

// Whether a block is an expansion's copy of a block of the inlined function
// (it names that block as its abstract origin).
bool IsCopyOfSourceBlock(ELF_SYM_HANDLE block) {
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(block, &file);
    return die && ELF_GetRefDie(file, die, 0x31);
}

}  // namespace

QString ELFW_GetSymBlockScopeName(ELF_SYM_HANDLE h) {
    if (!h) return QString();
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = g_BlockScopeNames.constFind(h); it != g_BlockScopeNames.constEnd()) return *it;
    QString scope = ELFW_GetSymScopeName(h);
    if (ELFW_IsDieHandle(h)) {
        // The blocks between the symbol and its function, innermost first.
        const QList<ELF_SYM_HANDLE> up = ELFW_GetAncestors(h);
        QList<ELF_SYM_HANDLE> blocks;
        ELF_SYM_HANDLE function = 0;
        for (ELF_SYM_HANDLE a : up) {
            const uint32_t kind = ELFW_GetSymKind(a);
            if (IsFunctionScope(kind)) {
                function = a;
                break;
            }
            if (kind != kScopeLexicalBlockKind) break;
            blocks.append(a);
        }
        // An expansion's body block spans the whole expansion: it tells nothing
        // apart. A block of the source's (one with an abstract origin) does, and
        // so does one without code: two such would read alike.
        if (function && !blocks.isEmpty() && !IsCopyOfSourceBlock(blocks.last())) {
            const QList<AddrRange> body = ELFW_GetSymExactAddrPieces(blocks.last());
            if (!body.isEmpty() && body == ELFW_GetSymExactAddrPieces(function)) blocks.removeLast();
        }
        for (auto it = blocks.crbegin(); function && it != blocks.crend(); ++it) {
            const uint32_t line = BlockLine(*it, function);
            const QString label = line ? QStringLiteral("{block at line %1}").arg(line) : QStringLiteral("{block}");
            scope = scope.isEmpty() ? label : scope + QStringLiteral("::") + label;
        }
    }
    g_BlockScopeNames.insert(h, scope);
    return scope;
}

bool ELFW_GetSymQualifiedName(QString& name, ELF_SYM_HANDLE h, uint8_t force) {
    if (name.isEmpty()) return false;
    QMutexLocker lock(&ELFW_Mutex);
    if (!force && ELFW_FindSymsByName(name, 1, 1, 0, 0, 0).size() < 2) return false;
    const QString scope = ELFW_GetSymScopeName(h);
    if (scope.isEmpty()) return false;
    name = scope + QStringLiteral("::") + name;
    return true;
}

QList<ELF_SYM_HANDLE> ELFW_GetDeclsAtSrcLoc(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_DeclLocIndex.isEmpty() && !ELFW_SymbolList.isEmpty()) ELFW_IndexSymsByDeclLoc(ELFW_SymbolList);
    return ELFW_DeclLocIndex.values((uint64_t{loc.file} << 32) | loc.line);
}

QList<ELF_SYM_HANDLE> ELFW_GetSrcLocScope(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    const CSrcLoc stop = ELFW_GetPrevCodeLine(loc);
    QList<ELF_SYM_HANDLE> result;
    for (uint32_t i = loc.line;; i--) {
        const CSrcLoc at{loc.file, i, 0, 0};
        result = ELFW_GetDeclsAtSrcLoc(at);
        if (!result.isEmpty()) break;
        if (ELFW_SrcLocHasCode(at)) {
            const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(ELFW_GetAddrBySrcLoc(at), false);
            if (f && !ELFW_IsElfSymHandle(f)) {
                result = {f};
                break;
            }
        }
        if (i <= stop.line) break;
    }
    if (!result.isEmpty()) result += ELFW_GetParentChain(result.first());
    return result;
}

QString ELFW_GetParamTypeList(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    if (auto it = g_ParamLists.constFind(h); it != g_ParamLists.constEnd()) return *it;
    QString out;
    const uint32_t n = ELF_GetNumLocals(h);
    for (uint32_t i = 0; i < n; i++) {
        const ELF_SYM_HANDLE local = ELF_GetLocal(h, i);
        if (ELF_GetSymKind(local) != 5) continue;
        // The compiler's own parameters (a method's this) are no part of the
        // signature the user wrote, as in the function's type text.
        if (ELF_IsSymArtificial(local)) continue;
        const char* text = ELF_GetSymTypeText(local);
        if (!text || !*text) continue;
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += QString::fromUtf8(text);
    }
    g_ParamLists.insert(h, out);
    return out;
}

QString ELFW_BuildFuncDisplayName(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    QString name = ELFW_GetSymName(h);
    if (ELFW_PrefPrefixFuncClassNames && !ELFW_IsElfSymHandle(h) && ELFW_GetEnclosingType(h))
        ELFW_GetSymQualifiedName(name, h, 1);
    if (ELFW_PrefShowFuncTypeSignatures && !ELFW_IsElfSymHandle(h))
        name += QLatin1Char('(') + ELFW_GetParamTypeList(h) + QLatin1Char(')');
    return name;
}

void ELFW_ClearScopeNames() {
    ELFW_NameCachesChanged();
    g_ScopeNames.clear();
    g_BlockScopeNames.clear();
    g_FileNameCounts.clear();
    g_FileNameCountsOf = -1;
    g_ParamLists.clear();
    ELFW_ClearLocalNameIndex();
}
