// The texts of value objects: the display name, the type text with a
// bit-field's bit range, the location text, the value texts in the display
// formats, the character text of strings, and value text back to bytes.
#include <QMutex>

#include <atomic>
#include <cstring>

#include "core_regs.h"
#include "elf_die.h"
#include "elf_names.h"
#include "elf_sym_attrs.h"
#include "elf_symbols.h"
#include "elfw_func_lookup.h"
#include "elfw_addr_ranges.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "app_log.h"
#include "msg_catalogue.h"
#include "number_format.h"
#include "symbol.h"
#include "type_spelling.h"
#include "text_util.h"
#include "typed_value.h"

namespace {

SymbolTextPrefs g_prefs;
std::atomic<SymbolTextPrefsSource> g_prefsSource{nullptr};

constexpr uint32_t kTagSubroutineType = 0x15;

// Code addresses are multiples of the core's instruction alignment; the bits
// below it (the Thumb bit) do not move the address.
uint64_t InstructionAlignment() {
    const uint32_t a = CORE_GetInfo().instAlign;
    return a ? a : 1;
}

// The formatter's type code for a value of this size and signedness: its own
// table knows the sized codes on every target (plain char's signedness is the
// target's, so a signed byte is a signed char; a 4-byte value takes the sized
// 32-bit codes, since long has 8 bytes in a 64-bit program).
int FormatterCode(uint32_t valueClass, uint64_t size, bool isSigned) {
    if (valueClass == BT_FLOAT || valueClass == BT_DOUBLE || valueClass == BT_BOOL) return int(valueClass);
    switch (size) {
    case 1: return isSigned ? BT_SCHAR : BT_UCHAR;
    case 2: return isSigned ? BT_SHORT : BT_USHORT;
    case 4: return isSigned ? BT_ISIZE32 : BT_USIZE32;
    case 8: return isSigned ? BT_LONGLONG : BT_ULONGLONG;
    default: return 0;
    }
}

}  // namespace

void SYM_SetTextPrefs(const SymbolTextPrefs& prefs) { g_prefs = prefs; }
void SYM_SetTextPrefsSource(SymbolTextPrefsSource source) { g_prefsSource = source; }
SymbolTextPrefs SYM_GetTextPrefs() {
    const SymbolTextPrefsSource source = g_prefsSource.load();
    return source ? source() : g_prefs;
}

uint32_t CSymbol::GetAnonymousOrdinal() const {
    const CSymbol* p = GetParent();
    if (!p) return 0;
    uint32_t n = 0;
    for (int j = 0; j < index; ++j) {
        auto it = p->members.find(j);
        n += it == p->members.end() || it->second->name.isEmpty();
    }
    return n;
}

QString CSymbol::GetDisplayName() const {
    if (!name.isEmpty()) return name;
    return QStringLiteral("<<anonymous>_%1>").arg(GetAnonymousOrdinal());
}

QString CSymbol::GetTypeTextWithBits(int language) const {
    // Rust's names are its own; C's and C++'s as their declarations spell them.
    // A C value the program names, as its declaration writes it (typedef
    // names kept); the others from the compact text.
    const QString kept = type.GetTypeText(language);
    const QString t = language == ELF_SRC_LANG_RUST            ? kept
                      : language == ELF_SRC_LANG_C && !type.declaredText.isEmpty() ? type.declaredText
                                                                                    : SYM_SpellTypeText(kept);
    if (!bitSize) return t;
    return t + QStringLiteral("[%1:%2]").arg(uint32_t(bitOffset + bitSize - 1)).arg(uint32_t(bitOffset));
}

uint32_t CSymbol::GetValueClass() const {
    if (!type.declarators.isEmpty()) {
        const QString& outer = type.declarators.last();
        if (outer == QLatin1String("*") || outer == QLatin1String("&") || outer == QLatin1String("[")) return 15;
    }
    if (type.IsEnum()) return 16;
    if (type.IsBaseType()) return type.baseType;
    return 0;
}

bool CSymbol::ShowsText() const {
    const QStringList& d = type.declarators;
    const bool onePointer = d.size() == 1 && d[0] == QLatin1String("*");
    const bool oneArray = d.size() == 1 && d[0] == QLatin1String("[");
    bool onlyRefs = type.baseType != 0;
    for (const QString& x : d) onlyRefs = onlyRefs && x == QLatin1String("&");
    bool asPointer = false, asValue = false;
    const SymbolTextPrefs prefs = SYM_GetTextPrefs();
    switch (type.baseType) {
    case BT_CHAR: case BT_UCHAR: case BT_SCHAR: asPointer = prefs.charPointerText, asValue = prefs.charText; break;
    case BT_SHORT: case BT_USHORT: asPointer = prefs.shortPointerText, asValue = prefs.shortText; break;
    case BT_INT: case BT_UINT: case BT_LONG: case BT_ULONG:
        asPointer = prefs.intPointerText, asValue = prefs.intText;
        break;
    default: return false;
    }
    if (onePointer || oneArray) return asPointer;
    return onlyRefs && asValue;
}

bool CSymbol::HasValue() const {
    if (GetLocation().count == 0 && !HasConstValue()) return false;
    if (typeTag == 1) return !text.isEmpty() || !constValue.isEmpty();
    const QByteArray& b = value.isEmpty() ? constValue : value;
    if (IsQuad()) return b.size() >= 16;
    if (size < 1 || size > 8 || uint64_t(b.size()) < size) return false;
    return typeTag != 2 && typeTag != 19 && typeTag != 23 && typeTag != 46;
}

void CSymbol::FormatCharText(const QByteArray& bytes) {
    textRead = !bytes.isEmpty();
    if (bytes.isEmpty()) {
        text.clear();
        return;
    }
    QByteArray out;
    for (char c : bytes) {
        const uint8_t b = uint8_t(c);
        if (b == 0) break;
        if ((b < 0x20 && b != 9 && b != 10 && b != 13) || b >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%.3o", b);
            out += esc;
        } else if (b == '\\') {
            out += "\\\\";  // the escape's own character, so that a byte after it reads as itself
        } else if (b == 10) {
            out += "\\n";
        } else if (b == 13) {
            out += "\\r";
        } else {
            out += char(b);
        }
    }
    if (!bytes.contains('\0')) out += "...";  // the string goes on beyond the bytes read
    text = out;
}

QString CSymbol::NumberText(uint64_t bits, int format, int digits, bool prefix, bool grouping) const {
    const uint32_t valueClass = GetValueClass();
    if (format == 0) format = valueClass == 15 || valueClass == 0 ? 16 : 10;
    const uint64_t n = typeTag == 1 || size == 0 || size > 8 ? (elfClass == ELF_CLASS_64 ? 8 : 4) : size;
    const bool isSigned = type.isSigned && valueClass != 15;
    const int code = FormatterCode(valueClass == 16 ? BT_INT : valueClass, n, isSigned);
    uint8_t bytes[8];
    std::memcpy(bytes, &bits, 8);
    return UtilValueToText(bytes, nullptr, code, format, digits, prefix, grouping);
}

// Decimal texts (also the default one of numbers) are signed by the type,
// signed bit-fields too; the other formats show the bits.
uint64_t CSymbol::ReadForFormat(int format, bool* ok) const {
    const uint32_t valueClass = GetValueClass();
    const bool decimal = format == 10 || (format == 0 && valueClass != 15 && valueClass != 0);
    return decimal ? uint64_t(ReadRawValue(ok, true)) : ReadValue(ok, true);
}

QString CSymbol::EnumeratorName(uint64_t bits) const {
    if (!enumerators) return {};
    auto it = enumerators->find(int64_t(bits));
    // Enumerators of negative value may be stored sign-extended or in the value's width.
    const uint64_t width = size >= 1 && size < 8 ? size * 8 : 64;
    if (it == enumerators->end() && width < 64 && ((bits >> (width - 1)) & 1))
        it = enumerators->find(int64_t(bits | ~0ull << width));
    if (it == enumerators->end() && width < 64) it = enumerators->find(int64_t(bits & ((1ull << width) - 1)));
    return it == enumerators->end() ? QString() : it->second;
}

namespace {

// A constant character array's text: its bytes up to the terminating zero.
QByteArray ConstArrayText(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

}  // namespace

ELF_SYM_HANDLE CSymbol::FunctionTypeHandle() const {
    if (typeTag != 15 || !handle || (handle & ELF_HANDLE_ELFSYM_BIT)) return 0;
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_SYM_HANDLE target = ELF_GetDieRef(ELF_GetDieRef(handle, true), false);
    return target && ELF_GetSymKind(target) == kTagSubroutineType ? target : 0;
}

bool CSymbol::IsQuad() const { return type.IsBaseType() && type.baseType == BT_LONGDOUBLE && size == 16; }

// A binary128's text: its number as gdb prints it, or its 128 bits in hexadecimal.
QString CSymbol::QuadText(int format, bool prefix) const {
    const QByteArray& b = value.isEmpty() ? constValue : value;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b.constData());
    if (format != 16) return UtilQuadText(UtilQuadFromBytes(bytes));
    QString hex;
    for (int i = 15; i >= 0; --i) hex += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return (prefix ? QStringLiteral("0x") : QString()) + hex.toUpper();
}

QString CSymbol::GetPlainValueText(int format) const {
    if (!HasValue()) return {};
    if (IsQuad()) return QuadText(format, false);
    if (typeTag == 1) {
        const QByteArray t = text.isEmpty() ? ConstArrayText(constValue) : text;
        return !t.isEmpty() && ShowsText() ? QString::fromUtf8(t) : QString();
    }
    bool ok = false;
    const uint64_t v = ReadForFormat(format, &ok);
    if (!ok) return {};
    if (FunctionTypeHandle()) {
        // The text a user edits for a function pointer is the function's name.
        if ((v & ~uint64_t(InstructionAlignment() - 1)) == 0) return {};
        const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(v, true);
        return f ? ELFW_GetSymName(f) : QString();
    }
    const int addrDigits = elfClass == ELF_CLASS_64 ? 16 : 8;
    if (typeTag == 15) {
        const QByteArray& t = text.isEmpty() ? constValue : text;
        if (ShowsText() && !t.isEmpty()) return QString::fromUtf8(t);
        return NumberText(v, format, addrDigits, false, false);
    }
    if (format == 8) return !text.isEmpty() ? QString::fromUtf8(text) : NumberText(v, 8, 3, false, false);
    return NumberText(v, format, 0, true, false);
}

QString CSymbol::FormatValueText(int format, bool prefix, bool withText, bool grouping, bool symbolic) const {
    if (!HasValue()) return {};
    if (IsQuad()) return QuadText(format, prefix);
    if (typeTag == 1) {
        const QByteArray t = text.isEmpty() ? ConstArrayText(constValue) : text;
        return !t.isEmpty() && ShowsText() ? UtilQuote(QString::fromUtf8(t)) : QString();
    }
    bool ok = false;
    const uint64_t v = ReadForFormat(format, &ok);
    if (!ok) return {};
    const int addrDigits = elfClass == ELF_CLASS_64 ? 16 : 8;
    if (symbolic && typeTag == 15) {
        // A pointer to a function names the function that holds the address
        // (Thumb addresses have the low bit set); any other pointer the
        // symbol at its address.
        QString targetName;
        if (FunctionTypeHandle()) {
            const uint64_t t = v & ~uint64_t(InstructionAlignment() - 1);
            const ELF_SYM_HANDLE f = t ? ELFW_GetFuncByAddr(t, true) : 0;
            if (f) targetName = ELFW_GetSymName(f);
        } else if (v != 0) {
            const QList<ELF_SYM_HANDLE> at = ELFW_FindSymsByAddr(v, 1, 1, 1);
            if (!at.isEmpty()) targetName = ELFW_GetSymName(at.first());
            if (targetName.startsWith('.') || targetName.startsWith('$') || targetName.startsWith('?'))
                targetName.clear();
        }
        if (!targetName.isEmpty())
            return targetName + QLatin1Char(' ') + UtilParenthesize(NumberText(v, format, addrDigits, prefix, grouping));
    }
    QString number;
    if (format == 8) {
        const QByteArray& t = text.isEmpty() ? constValue : text;
        number = !t.isEmpty() && typeTag == 15 ? UtilQuote(QString::fromUtf8(t)) : NumberText(v, 8, 3, false, grouping);
    } else {
        const uint32_t valueClass = GetValueClass();
        const bool bitDigits = symTag == 0x0d && bitSize &&
                               (format == 16 || (format == 0 && (valueClass == 15 || valueClass == 0)));
        number = NumberText(v, format, bitDigits ? int((bitSize + 3) / 4) : 0, prefix, grouping);
    }
    if (const QString enumerator = EnumeratorName(v); !enumerator.isEmpty())
        return enumerator + QLatin1Char(' ') + UtilParenthesize(number);
    if (withText && format != 8 && ShowsText()) {
        // A pointer shows the string it points to (an empty one for a NUL);
        // only a character value shows itself as a character.
        if (!text.isEmpty() || (typeTag == 15 && textRead)) number += QLatin1Char(' ') + UtilQuote(QString::fromUtf8(text));
        else if (!bitSize && typeTag != 15) number += QStringLiteral(" (") + NumberText(v, 8, 3, false, grouping) + QLatin1Char(')');
    }
    return number;
}

QString CSymbol::GetLocationText(bool grouping, bool prefix) const {
    const ELF_SYM_LOC l = GetLocation();
    if (l.count == 0) {
        if (!constValue.isEmpty()) return QStringLiteral("const");
        // A member of what a null pointer points at has no location either.
        if (IsPointerTarget()) return QStringLiteral("<null>");
        return QStringLiteral("<outofscope>");
    }
    const int digits = elfClass == ELF_CLASS_64 ? 16 : 8;
    if (handle && ELFW_IsFunction(handle)) {
        const uint64_t a = GetAddress();
        return a == ~0ull ? QString() : UtilFormatHex(a, digits, prefix, grouping && SYM_GetTextPrefs().hexBlockSeparator, true);
    }
    // An object of pieces is named by its first piece that holds a value.
    uint32_t first = 0;
    while (first + 1 < l.count && first + 1 < ELF_LOC_MAX_PIECES && l.pieces[first].kind == ELF_LOC_NONE) ++first;
    const ELF_LOC_PIECE& p = l.pieces[first];
    auto regName = [&] { return QString::fromUtf8(ELFW_GetRegisterName(p.reg)); };
    auto signedOffset = [&] {
        const uint64_t magnitude = p.offset < 0 ? uint64_t(-p.offset) : uint64_t(p.offset);
        return QString(p.offset < 0 ? u'-' : u'+') + QString::number(magnitude, 16);
    };
    switch (p.kind) {
    case ELF_LOC_VALUE: case 7: case 8: case ELF_LOC_CFA_VALUE: return QStringLiteral("const");
    case ELF_LOC_ADDRESS: case ELF_LOC_MEMORY: {
        // An object of several pieces has no one address: its first piece's is shown.
        const uint64_t a = l.count == 1 ? GetAddress()
                           : p.kind == ELF_LOC_ADDRESS ? p.address
                                                       : p.address + uint64_t(p.offset);
        return a == ~0ull ? QString() : UtilFormatHex(a, digits, prefix, grouping && SYM_GetTextPrefs().hexBlockSeparator, true);
    }
    case ELF_LOC_REGISTER: return regName();
    case ELF_LOC_REG_OFFSET: return regName() + signedOffset();
    case ELF_LOC_REG_INDIRECT: return QLatin1Char('[') + regName() + QLatin1Char(']') + signedOffset();
    case ELF_LOC_NONE:
        // In scope, without a value: why.
        if (p.value == ELF_NONE_TOO_MANY_PIECES) return QStringLiteral("<not read: more pieces than a location holds>");
        if (p.value == ELF_NONE_SPLIT_BITS) return QStringLiteral("<not read: bits in two pieces>");
        return QStringLiteral("<optimized out>");
    default: return QStringLiteral("<outofscope>");
    }
}

QByteArray CSymbol::TextToValueBytes(const QString& s, int format, bool* isText) const {
    if (isText) *isText = false;
    bool ok = false;
    if (bitSize) {
        uint64_t container = ReadValue(&ok, false);
        if (ok) {
            const QByteArray parsed = UtilTextToValue(s, nullptr, BT_LONGLONG, format == 16 ? 16 : 0);
            if (parsed.isEmpty()) return {};
            uint64_t n = 0;
            std::memcpy(&n, parsed.constData(), size_t(std::min<qsizetype>(parsed.size(), 8)));
            const uint64_t mask = bitSize >= 64 ? ~0ull : (1ull << bitSize) - 1;
            container = (container & ~(mask << bitOffset)) | ((n & mask) << bitOffset);
            return QByteArray(reinterpret_cast<const char*>(&container), 8);
        }
    }
    if (FunctionTypeHandle()) return ParseFunctionPointerText(s);
    if (IsQuad()) {
        // The nearest binary128, as gdb reads a long double; no number, no value.
        UtilQuad q = 0;
        QString t = s.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        if (!UtilQuadFromText(t, &q)) return {};
        QByteArray out(16, '\0');
        UtilQuadToBytes(q, reinterpret_cast<uint8_t*>(out.data()));
        return out;
    }
    const uint32_t valueClass = GetValueClass();
    const uint64_t n = size >= 1 && size <= 8 ? size : 4;
    const int code = FormatterCode(valueClass == 16 ? BT_INT : valueClass, n, type.isSigned && valueClass != 15);
    QByteArray r = UtilTextToValue(s, nullptr, code, format == 0 ? 0 : format);
    if (r.isEmpty()) {
        if (isText) *isText = true;
        r = s.toLatin1();
    }
    return r;
}

namespace {

// "int(int, char*)": the return type and the parameter types of a function or
// of the function type a pointer points to.
QString SignatureText(ELF_SYM_HANDLE h) {
    const char* t = ELF_GetSymTypeText(h);
    return QString::fromUtf8(t ? t : "");
}

QByteArray AddressBytes(uint64_t a) { return QByteArray(reinterpret_cast<const char*>(&a), 8); }

// The value a pointer to the function at `start` holds: the symbol table's
// value, which keeps the Thumb bit of ARM Thumb functions (a call through an
// even address would switch the core to the ARM state it does not have).
uint64_t FunctionPointerValue(ELF_SYM_HANDLE function) {
    const uint64_t start = ELFW_GetSymAddr(function, 0);
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File || start == ~0ull) return start;
    // The symbol's value lies within the instruction alignment above the start.
    for (uint64_t k = 0; k < InstructionAlignment(); ++k) {
        const int64_t i = ELF_FindElfSymByAddr(ELFW_File, start + k, 1);
        if (i < 0 || uint64_t(i) >= ELFW_File->elfSymCount) continue;
        const Elf64_Sym& sym = ELFW_File->symbols[i];
        const unsigned kind = sym.st_info & 0xF;
        if ((kind == STT_FUNC || kind == ELF_STT_THUMB_FUNC) && sym.st_value - start < InstructionAlignment())
            return sym.st_value;
    }
    return start;
}

}  // namespace

QByteArray CSymbol::ParseFunctionPointerText(const QString& s) const {
    const ELF_SYM_HANDLE fnType = FunctionTypeHandle();
    const QString trimmed = s.trimmed();
    // A name is a function's name even where it also reads as hexadecimal
    // digits ("add"); a number names the function that holds it.
    QList<ELF_SYM_HANDLE> candidates = ELFW_FindSymsByName(trimmed, 1, 0, 0, 1, 0);
    candidates.removeIf([](ELF_SYM_HANDLE h) { return !ELFW_IsFunction(h); });
    if (candidates.isEmpty()) {
        const QByteArray number = UtilTextToValue(trimmed, nullptr, BT_ULONGLONG, 16);
        if (!number.isEmpty()) {
            uint64_t a = 0;
            std::memcpy(&a, number.constData(), size_t(std::min<qsizetype>(number.size(), 8)));
            // An address in no function (null among them) is taken as it is.
            const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(a, true);
            if (!f) return AddressBytes(a);
            candidates = {f};
        }
    }
    if (candidates.isEmpty()) {
        char buffer[512];
        LogWarning(QString::fromUtf8(MSG_GetText(173, buffer, sizeof buffer, GetDisplayName().toUtf8().constData(),
                                                 trimmed.toUtf8().constData())));
        return {};
    }
    QString wanted;
    {
        QMutexLocker lock(&ELFW_Mutex);
        wanted = SignatureText(fnType);
    }
    for (ELF_SYM_HANDLE f : candidates) {
        if (f & ELF_HANDLE_ELFSYM_BIT) continue;
        QString signature;
        {
            QMutexLocker lock(&ELFW_Mutex);
            signature = SignatureText(f);
        }
        if (signature == wanted) return AddressBytes(FunctionPointerValue(f));
    }
    char buffer[512];
    LogWarning(QString::fromUtf8(MSG_GetText(174, buffer, sizeof buffer, GetDisplayName().toUtf8().constData())));
    return AddressBytes(FunctionPointerValue(candidates.first()));
}
