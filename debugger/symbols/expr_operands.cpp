// Operand resolvers that look names up in the open program file: variables
// (the selected scope's locals first), global names and ELF symbols, type
// names and preprocessor macros; and the scope ranking that orders several
// symbols of one name by how near their scope is to the evaluation's.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

#include "elf_file.h"
#include "elfw_addr_ranges.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_local_scope.h"
#include "elfw_macros.h"
#include "elfw_scope_names.h"
#include "elfw_state.h"
#include "elfw_sym_names.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_symbol_lists.h"
#include "expr_c_types.h"
#include "expr_node.h"
#include "expr_operands.h"
#include "expression.h"
#include "symbol_frame.h"

namespace {

// Lexical blocks, functions, classes, structures, unions, namespaces, compile units.
constexpr uint32_t kScopeTags[7] = {0x0b, 0x2e, 0x02, 0x13, 0x17, 0x39, 0x11};
constexpr uint32_t kKindLexicalBlock = 0x0b;

bool IsValidSrcLoc(const CSrcLoc& loc) { return loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu; }

// Among equally ranked candidates a definition goes before a declaration
// without storage, and a DWARF entry before an ELF symbol-table entry.
void PreferDefinitions(QList<ELF_SYM_HANDLE>& list) {
    auto weight = [](ELF_SYM_HANDLE h) {
        if (ELFW_IsElfSymHandle(h)) return 2;
        if (ELFW_IsDataSym(h) && ELFW_GetSymAddr(h, 1) == ~0ull && ELFW_GetSymLocation(h, ~0ull).count == 0) return 1;
        return 0;
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](ELF_SYM_HANDLE a, ELF_SYM_HANDLE b) { return weight(a) < weight(b); });
}

QList<ELF_SYM_HANDLE> Candidates(const QString& name, uint8_t globals, uint8_t locals, uint8_t types, uint8_t elfSyms,
                                 const CSrcLoc& scope) {
    QList<ELF_SYM_HANDLE> list = ELFW_FindSymsByName(name, globals, locals, types, elfSyms, 1);
    list.removeAll(0);
    PreferDefinitions(list);
    return SelectSymbolsInScope(list, scope);
}

// Answers of the two name tables, positive or negative, once per distinct text
// (the tables are fixed for the life of the process). Keyed by the text itself:
// two names never share an answer.
struct NameTableSource {
    int32_t (*lookup)(const QString&) = nullptr;
    QHash<QString, int32_t> cache;
    int32_t Find(const QString& text) {
        if (!lookup) return -1;
        auto it = cache.constFind(text);
        if (it == cache.constEnd()) it = cache.insert(text, lookup(text));
        return *it;
    }
};
NameTableSource g_sysVars;
ExprSysVarValue g_sysVarValue = nullptr;
NameTableSource g_apiConstants;
ExprApiConstantValue g_apiConstantValue = nullptr;

void MakeConstant(CExprNode* node, uint64_t v) {
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_VALUE;
    loc.pieces[0].value = v;
    node->value = CSymbol(node->text, DataType(int(EXPR_ProgramElfClass()), int(BT_ULONGLONG)), loc);
    node->value.CompareValue(QByteArray(reinterpret_cast<const char*>(&v), 8));
}

QStringList& MacroStack() {
    static QStringList stack;
    return stack;
}

}  // namespace

QString GetScopeText(ELF_SYM_HANDLE h) {
    if (!h) return {};
    if (ELFW_GetSymKind(h) != 0x11) return ELFW_GetSymFullName(h, 1);
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(ELFW_GetSymName(h)));
    const QString file = QFileInfo(path).fileName();
    int same = 0;
    for (const QString& p : ELFW_GetFileList()) same += QFileInfo(QDir::fromNativeSeparators(p)).fileName() == file;
    return same <= 1 ? file : path;
}

QString GetQuotedScopeText(ELF_SYM_HANDLE h) {
    const QString t = GetScopeText(h);
    return h && ELFW_GetSymKind(h) == 0x11 ? QLatin1Char('"') + t + QLatin1Char('"') : t;
}

ELF_SYM_HANDLE GetScopeAtSrcLoc(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<ELF_SYM_HANDLE> list = ELFW_FilterByKind(ELFW_GetSrcLocScope(loc), 7, kScopeTags);
    ELFW_SortSymList(list);
    return list.isEmpty() ? 0 : list.first();
}

bool IsSymbolNameAmbiguous(const QString& name) { return ELFW_FindSymsByName(name, 1, 1, 0, 0, 0).size() > 1; }

QString QualifySymbolName(const QString& name, ELF_SYM_HANDLE handle) {
    if (!IsSymbolNameAmbiguous(name)) return name;
    QString scope;
    {
        QMutexLocker lock(&ELFW_Mutex);
        scope = ELFW_GetSymScopeName(handle);
    }
    return scope.isEmpty() ? name : scope + QStringLiteral("::") + name;
}

QString QualifySymbolNameAt(const QString& name, const CSrcLoc& loc) {
    const QList<ELF_SYM_HANDLE> list = ELFW_FindSymsByName(name, 1, 0, 0, 0, 0);
    if (list.size() == 1) return name;
    if (list.isEmpty()) {
        const QString macro = ELFW_GetMacroQualifiedName(name, loc);
        return macro.isEmpty() ? name : macro;
    }
    const QList<ELF_SYM_HANDLE> ranked = RankSymbolsByScope(list, GetScopeAtSrcLoc(loc));
    QString scope;
    {
        QMutexLocker lock(&ELFW_Mutex);
        scope = ELFW_GetSymScopeName(ranked.first());
    }
    if (scope.isEmpty() && IsValidSrcLoc(loc)) scope = QFileInfo(ELFW_GetFilePath(loc.file)).fileName();
    return scope.isEmpty() ? name : scope + QStringLiteral("::") + name;
}

QList<ELF_SYM_HANDLE> RankSymbolsByScope(const QList<ELF_SYM_HANDLE>& list, ELF_SYM_HANDLE scope) {
    if (list.size() < 2) return list;
    const QString scopeText = GetScopeText(scope);
    const qsizetype depth = scopeText.count(QStringLiteral("::"));
    // Equal keys: the less nested scope first (a global before a namespace's
    // symbol of the same name, as C++ finds it from outside); a lexical block
    // nests the other way: its local hides the function's of the same name.
    struct Keyed {
        uint32_t key;
        qsizetype nesting;
        ELF_SYM_HANDLE handle;
    };
    QList<Keyed> keyed;
    {
        QMutexLocker lock(&ELFW_Mutex);
        for (ELF_SYM_HANDLE h : list) {
            const QString name = ELFW_GetSymScopeName(h);
            uint32_t key = 0xFFFFFFFFu;
            if (scope && !name.isEmpty() && scopeText.startsWith(name)) {
                const qsizetype d = depth - name.count(QStringLiteral("::"));
                if (d >= 0) key = uint32_t(d);
            }
            qsizetype nesting = 0;
            for (ELF_SYM_HANDLE p : ELFW_GetParentChain(h)) {
                const uint32_t kind = ELFW_GetSymKind(p);
                nesting += kind == kKindLexicalBlock ? -1 : kind != 0x11;
            }
            keyed.append({key, nesting, h});
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.nesting < b.nesting;
    });
    QList<ELF_SYM_HANDLE> out;
    for (const Keyed& k : keyed) out.append(k.handle);
    return out;
}

QList<ELF_SYM_HANDLE> SelectSymbolsInScope(const QList<ELF_SYM_HANDLE>& list, const CSrcLoc& scope) {
    if (list.size() < 2) return list;
    ELF_SYM_HANDLE scopeHandle = 0;
    if (IsValidSrcLoc(scope)) {
        scopeHandle = GetScopeAtSrcLoc(scope);
    } else {
        // The selected call frame's code: its innermost function.
        const uint64_t pc = ELFW_GetCurrentFramePC();
        if (pc != ~0ull) scopeHandle = ELFW_GetFuncByAddr(pc, false);
    }
    return RankSymbolsByScope(list, scopeHandle);
}

// Variables of the selected scope, found by name.
int32_t ResolveProgramVariable(CExprNode* node, bool cppProgram, const CSrcLoc& scope) {
    // Set while "this->name" is evaluated: its member name comes back here as
    // an operand and must not be tried as "this->name" once more.
    static thread_local bool s_inMemberOfThis = false;
    if (!IsValidSrcLoc(scope)) {
        // The locals of the selected frame's function, whichever window chose
        // the scope last: right after a halt no window has updated yet, and
        // the scope is still that of the code the target stood in before.
        const CSymbolFrame frame = SYM_GetSelectedFrame();
        if (frame.IsValid() && !ELFW_IsLocalsScope(frame.pc, frame.function))
            ELFW_SetLocalsScope(frame.pc, frame.function);
    }
    const QList<ELF_SYM_HANDLE> list = Candidates(node->text, 0, 1, 0, 0, scope);
    bool found = false;
    if (!list.isEmpty()) {
        node->value = CSymbol(list.first(), ELFW_GetCurrentFramePC(), 0, nullptr);
        found = true;
        // A local, a function's static too, is no name out of the block that holds
        // the frame's code (as gdb knows none there); "function::name" still
        // reaches a static. A global of the name wins; the local's own entries
        // among the global names and the symbol table ("tag.4") do not.
        const CSymbolFrame frame = IsValidSrcLoc(scope) ? CSymbolFrame{} : SYM_GetSelectedFrame();
        if (!node->value.InScopeOf(frame)) {
            node->value.location = ELF_SYM_LOC{};
            node->value.locationFixed = true;
            node->value.constValue.clear();
            const QList<ELF_SYM_HANDLE> others = Candidates(node->text, 1, 0, 0, 1, scope);
            const bool global = std::any_of(others.begin(), others.end(), [&](ELF_SYM_HANDLE h) {
                return h && SYM_InScopeOf(h, frame) && ELFW_GetSymName(h) == node->text;
            });
            return global ? -1 : 0;
        }
    } else if (cppProgram && !s_inMemberOfThis && node->text != QStringLiteral("this") &&
               !node->text.contains(QStringLiteral("::")) &&
               !ELFW_FindSymsByName(QStringLiteral("this"), 0, 1, 0, 0, 0).isEmpty()) {
        // A member of the object the current method works on.
        CExpression e(QStringLiteral("this->") + node->text);
        s_inMemberOfThis = true;
        const bool evaluated = e.Evaluate(CSrcLoc{}) >= 0;
        s_inMemberOfThis = false;
        if (evaluated && e.GetResult().IsValid()) {
            node->value = e.GetResult();
            found = true;
        }
    }
    // A variable without storage here gives way to a global name.
    if (found && node->value.GetLocation().count == 0 && !node->value.HasConstValue() &&
        !Candidates(node->text, 1, 0, 0, 1, scope).isEmpty()) {
        return -1;
    }
    return found ? 0 : -1;
}

// Global variables, functions, namespaces, compile units and ELF symbols.
int32_t ResolveProgramSymbol(CExprNode* node, bool, const CSrcLoc& scope) {
    QList<ELF_SYM_HANDLE> list = Candidates(node->text, 1, 0, 0, 1, scope);
    // A function's static is among the global names too: out of its block it is none.
    if (!IsValidSrcLoc(scope)) {
        const CSymbolFrame frame = SYM_GetSelectedFrame();
        list.removeIf([&](ELF_SYM_HANDLE h) { return !SYM_InScopeOf(h, frame); });
    }
    if (list.isEmpty()) return -1;
    node->value = CSymbol(list.first(), ~0ull, 0, nullptr);
    return 0;
}

namespace {

// The size of an array type name whose elements the type text alone reads as a
// pointer to an array ("char *[3]": three pointers); 0 for any other text.
uint64_t ArrayOfPointersSize(const QString& text, uint32_t elfClass) {
    if (text.contains(QLatin1Char('('))) return 0;
    const qsizetype bracket = text.indexOf(QLatin1Char('['));
    const QString element = text.left(bracket).trimmed();
    if (bracket < 0 || !element.contains(QLatin1Char('*'))) return 0;
    static const QRegularExpression dims(QStringLiteral("^(\\s*\\[\\s*(\\d+)\\s*\\])+\\s*$"));
    const QString rest = text.mid(bracket);
    if (!dims.match(rest).hasMatch()) return 0;
    uint64_t count = 1;
    static const QRegularExpression dim(QStringLiteral("\\[\\s*(\\d+)\\s*\\]"));
    for (auto it = dim.globalMatch(rest); it.hasNext();) count *= it.next().captured(1).toULongLong();
    return DataType(int(elfClass), element, 0).size * count;
}

}  // namespace

// Type names, for casts and sizeof: a written type ("unsigned int",
// "struct point *") or a type of the program by name.
int32_t ResolveTypeName(CExprNode* node, bool, const CSrcLoc& scope) {
    const uint32_t cls = EXPR_ProgramElfClass();
    const DataType type(int(cls), node->text, 0);
    // An enumeration is as large as the program made it (ARM's may be a byte).
    const bool tagged = type.baseType == 0 || (type.IsEnum() && type.declarators.isEmpty());
    if (!type.declarators.isEmpty() || !tagged) {
        if (type.text.isEmpty()) return -1;
        node->value = CSymbol(type.text, type, ELF_SYM_LOC{});
        if (const uint64_t n = ArrayOfPointersSize(type.text, cls)) node->value.size = n;
        // An array of the program's structures, enumerations or typedefs: of their size.
        if (type.IsArray() && (type.baseType == 0 || type.baseType == BT_ENUM) && type.elementCount) {
            const QList<ELF_SYM_HANDLE> element = Candidates(type.baseName, 0, 0, 1, 0, scope);
            if (!element.isEmpty())
                node->value.size = CSymbol(element.first(), ~0ull, 0, nullptr).size * type.elementCount;
        }
        return 0;
    }
    const QString name = type.baseName.isEmpty() ? node->text : type.baseName;
    const QList<ELF_SYM_HANDLE> list = Candidates(name, 0, 0, 1, 0, scope);
    if (list.isEmpty()) return -1;
    node->value = CSymbol(list.first(), ~0ull, 0, nullptr);
    return 0;
}

// Preprocessor macros visible at the scope: the value of their definition.
int32_t EXPR_ExpandMacro(const QString& name, const QString& definition, CSymbol* value) {
    // A macro that expands to itself, directly or through others, is not
    // expanded again; nor is one nested deeper than any program's would be,
    // each level being an evaluation of its own on the stack.
    if (MacroStack().contains(name) || MacroStack().size() >= EXPR_MAX_MACRO_DEPTH) return 1;
    CExpression e(definition);
    MacroStack().append(name);
    const int32_t r = e.Evaluate(CSrcLoc{});
    MacroStack().removeLast();
    if (r < 0) return -1;
    *value = e.GetResult();
    return 0;
}

int32_t ResolveMacro(CExprNode* node, bool, const CSrcLoc& scope) {
    const QString definition = ELFW_GetMacroValue(node->text, scope);
    if (definition.trimmed().isEmpty()) return -1;
    CSymbol v;
    if (EXPR_ExpandMacro(node->text, definition, &v) < 0) return -1;
    v.SetName(node->text);
    node->value = v;
    return 0;
}

void EXPR_SetSystemVariableSource(ExprSysVarIdLookup lookup, ExprSysVarValue value) {
    g_sysVars.lookup = lookup;
    g_sysVars.cache.clear();
    g_sysVarValue = value;
}

void EXPR_SetApiConstantSource(ExprApiConstantLookup lookup, ExprApiConstantValue value) {
    g_apiConstants.lookup = lookup;
    g_apiConstants.cache.clear();
    g_apiConstantValue = value;
}

// System variables of the debugger: their current value.
int32_t ResolveSystemVariable(CExprNode* node, bool, const CSrcLoc&) {
    if (node->value.IsValid()) return 0;
    const int32_t id = g_sysVars.Find(node->text);
    if (id < 0 || id > 127 || !g_sysVarValue) return -1;
    MakeConstant(node, g_sysVarValue(id));
    return 0;
}

// Named constants of the command API.
int32_t ResolveApiConstant(CExprNode* node, bool, const CSrcLoc&) {
    if (node->value.IsValid()) return 0;
    const int32_t index = g_apiConstants.Find(node->text);
    int64_t v = 0;
    if (index < 0 || !g_apiConstantValue || !g_apiConstantValue(index, &v)) return -1;
    MakeConstant(node, uint64_t(v));
    return 0;
}
