#include "bp_locations.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

#include "core_support.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_func_tree.h"
#include "elfw_state.h"
#include "elfw_src_queries.h"
#include "elfw_sym_props.h"
#include "elfw_sym_search.h"
#include "number_format.h"

namespace {

// Two digits per address byte; an address above the target's width keeps all its
// digits rather than losing its top half.
int AddrDigits(uint64_t addr) {
    const int digits = CORE_AddrSize == 8 ? 16 : 8;
    return digits < 16 && (addr >> (4 * digits)) ? 16 : digits;
}

bool IsSymbolName(const QString& text) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_:.]*$"));
    return identifier.match(text).hasMatch() && !ELFW_FindSymsByName(text, 1, 1, 0, 1, 0).isEmpty();
}

bool ParseHex(const QString& text, uint64_t* value) {
    QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    if (t.isEmpty() || t.size() > 16) return false;
    bool ok = false;
    const uint64_t v = t.toULongLong(&ok, 16);
    if (ok && value) *value = v;
    return ok;
}

// The same line of another entry of the file (same path, else same name) when
// the first one has no code there.
CSrcLoc PreferEntryWithCode(const CSrcLoc& loc) {
    if (ELFW_SrcLocHasCode(loc)) return loc;
    const QString path = ELFW_GetFilePath(loc.file), name = ELFW_GetPathFileName(path);
    QList<uint32_t> samePath, sameName;
    {
        QMutexLocker lock(&ELFW_Mutex);
        for (auto it = ELFW_FilePaths.constBegin(); it != ELFW_FilePaths.constEnd(); ++it) {
            if (it.key() == loc.file) continue;
            if (it.value() == path) samePath << it.key();
            else if (ELFW_GetPathFileName(it.value()).compare(name, Qt::CaseInsensitive) == 0) sameName << it.key();
        }
    }
    std::sort(samePath.begin(), samePath.end());
    std::sort(sameName.begin(), sameName.end());
    for (uint32_t id : samePath + sameName) {
        const CSrcLoc other{id, loc.line, loc.column, 0};
        if (ELFW_SrcLocHasCode(other)) return other;
    }
    return loc;
}

}  // namespace

CSrcLoc BpParseSrcLocText(const QString& text) {
    const CSrcLoc loc = CSrcLoc::FromText(text, true);
    return loc.IsValid() ? PreferEntryWithCode(loc) : loc;
}

namespace {

// Where the line's row is followed at the same address by another line's (two
// rows at one address, the later view another line), a halt there shows that
// other line. gdb puts such a line's breakpoint at its first address in the
// function instead: an address of that kind is left out when the line starts
// lower in the same (innermost) function.
QList<uint64_t> WithoutAddrsShowingAnotherLine(const CSrcLoc& loc, const QList<uint64_t>& starts) {
    QList<uint64_t> kept;
    for (uint64_t a : starts) {
        const CSrcLoc shown = ELFW_GetSrcLocByAddr(a);
        if (shown.file != loc.file || shown.line != loc.line) {
            const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, false);
            const bool lower = std::any_of(starts.begin(), starts.end(),
                                           [&](uint64_t b) { return b < a && ELFW_GetFuncByAddr(b, false) == f; });
            if (lower) continue;
        }
        kept.append(a);
    }
    return kept;
}

constexpr uint32_t kKindLexicalBlock = 11;

bool IsLine(const CSrcLoc& entry, const CSrcLoc& loc) { return entry.file == loc.file && entry.line == loc.line; }

// Whether a row of the line shares its address with a row of another line.
bool SharesAnAddr(const CSrcLoc& loc) {
    for (uint64_t a : ELFW_GetAddrsBySrcLoc(loc)) {
        const QList<CSrcLoc> rows = ELFW_GetLineEntriesByAddr(a);
        if (std::any_of(rows.begin(), rows.end(), [&loc](const CSrcLoc& e) { return !IsLine(e, loc); })) return true;
    }
    return false;
}

// Whether the line's row at the address follows a row of the line itself: the
// row before it at the address, else the last row at the line address below.
bool ContinuesTheLine(const CSrcLoc& loc, uint64_t addr) {
    const QList<CSrcLoc> rows = ELFW_GetLineEntriesByAddr(addr);
    const auto own = std::find_if(rows.begin(), rows.end(), [&loc](const CSrcLoc& e) { return IsLine(e, loc); });
    if (own != rows.begin() && own != rows.end()) return IsLine(*(own - 1), loc);
    const uint64_t prev = ELFW_GetPrevLineAddr(addr);
    if (prev == ~0ull) return false;
    const QList<CSrcLoc> before = ELFW_GetLineEntriesByAddr(prev);
    return !before.isEmpty() && IsLine(before.last(), loc);
}

// The scope at the address a line's breakpoint is placed once in: the
// innermost lexical block holding it that declares a variable (a block without
// one is no scope of its own), else the innermost function or expansion.
ELF_SYM_HANDLE ScopeAt(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(addr, false);
    if (!f) return 0;
    ELF_SYM_HANDLE inner = f;
    int innerDepth = 0;
    const auto holds = [addr](ELF_SYM_HANDLE block) {
        const QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(block);
        return std::any_of(pieces.begin(), pieces.end(),
                           [addr](const AddrRange& r) { return addr >= r.start && addr - r.start < r.size; });
    };
    const uint32_t count = ELF_GetNumLocals(f);
    for (uint32_t i = 0; i < count; ++i) {
        QList<ELF_SYM_HANDLE> blocks;  // innermost first; those without an address range confine nothing
        for (ELF_SYM_HANDLE a : ELFW_GetAncestors(ELF_GetLocal(f, i))) {
            if (ELFW_GetSymKind(a) != kKindLexicalBlock) break;
            if (ELF_SymHasAddrAttrs(a)) blocks.append(a);
        }
        if (blocks.size() > innerDepth && std::all_of(blocks.begin(), blocks.end(), holds)) {
            inner = blocks.front();
            innerDepth = int(blocks.size());
        }
    }
    return inner;
}

// A line whose rows share an address with another line's takes gdb's places:
// each row of the line that does not continue it from the row before it is a
// place (a row after another line's at one address among them: the first row
// of an expansion entered there), and of the places in one scope only the first
// is kept (a line's code cut in two inside one block halts once).
QList<uint64_t> SharedLinePlaces(const CSrcLoc& loc) {
    QList<uint64_t> addrs = ELFW_GetAddrsBySrcLoc(loc);
    std::sort(addrs.begin(), addrs.end());
    addrs.erase(std::unique(addrs.begin(), addrs.end()), addrs.end());
    QList<uint64_t> kept;
    QList<ELF_SYM_HANDLE> scopes;
    for (uint64_t a : addrs) {
        if (ContinuesTheLine(loc, a)) continue;
        const ELF_SYM_HANDLE scope = ScopeAt(a);
        if (scope && scopes.contains(scope)) continue;
        scopes.append(scope);
        kept.append(a);
    }
    return kept;
}

QList<uint64_t> LineStartAddrs(const CSrcLoc& loc) {
    if (SharesAnAddr(loc)) {
        const QList<uint64_t> places = SharedLinePlaces(loc);
        if (!places.isEmpty()) return places;
    }
    QList<uint64_t> starts;
    const QList<uint64_t> addrs = ELFW_GetAddrsBySrcLoc(loc);
    for (uint64_t a : addrs)
        if (ELFW_IsLineStartAddr(a)) starts.append(a);
    if (!starts.isEmpty()) return WithoutAddrsShowingAnotherLine(loc, starts);
    // An address where several lines begin counts as a line start by its first
    // line only: a later line of it (the first statement of a loop's body after
    // the loop's set-up) would stand for no device breakpoint and never halt.
    // Such a line starts where the address before has none of it.
    auto names = [&loc](const QList<CSrcLoc>& entries) {
        return std::any_of(entries.begin(), entries.end(),
                           [&loc](const CSrcLoc& e) { return e.file == loc.file && e.line == loc.line; });
    };
    for (uint64_t a : addrs)
        if (names(ELFW_GetLineEntriesByAddr(a)) && !names(ELFW_GetLineEntriesByAddr(ELFW_GetPrevLineAddr(a))))
            starts.append(a);
    return WithoutAddrsShowingAnotherLine(loc, starts);
}

}  // namespace

QList<uint64_t> BpLineStartAddrs(const CSrcLoc& loc) {
    // A function's opening line (the line of its entry) halts past the
    // prologue, where the arguments are stored, as gdb's break does.
    QList<uint64_t> addrs;
    for (const uint64_t a : LineStartAddrs(loc)) {
        const uint64_t at = ELFW_GetFuncBodyAddr(a);
        if (!addrs.contains(at)) addrs.append(at);
    }
    return addrs;
}

QString BpFullAddrText(uint64_t addr) { return UtilFormatHex(addr, AddrDigits(addr), true, false, false); }

QString BpDisplayAddrText(uint64_t addr) { return UtilFormatHex(addr, AddrDigits(addr), false, true, true); }

QString BpShortLocationText(const CSrcLoc& loc) {
    const QString text = loc.ToDescriptor();
    // A file the program does not list by that name keeps its path.
    return text.isEmpty() ? loc.ToPathString() : text;
}

bool BpParseAddrText(const QString& text, uint64_t* addr) {
    const QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return ParseHex(t, addr);
    return !IsSymbolName(t) && ParseHex(t, addr);
}
