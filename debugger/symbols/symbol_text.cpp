// The texts of value objects: the display name, the type text with a
// bit-field's bit range, the location text, the value texts in the display
// formats, the character text of strings, and value text back to bytes.
#include <QMutex>

#include <cstring>

#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "number_format.h"
#include "symbol.h"
#include "text_util.h"
#include "typed_value.h"

namespace {

SymbolTextPrefs g_prefs;

// The formatter's type code for a value of this size and signedness: its own
// table knows the sized codes on every target.
int FormatterCode(uint32_t valueClass, uint64_t size, bool isSigned) {
    if (valueClass == BT_FLOAT || valueClass == BT_DOUBLE || valueClass == BT_BOOL) return int(valueClass);
    switch (size) {
    case 1: return isSigned ? BT_CHAR : BT_UCHAR;
    case 2: return isSigned ? BT_SHORT : BT_USHORT;
    case 4: return isSigned ? BT_LONG : BT_ULONG;
    case 8: return isSigned ? BT_LONGLONG : BT_ULONGLONG;
    default: return 0;
    }
}

}  // namespace

void SYM_SetTextPrefs(const SymbolTextPrefs& prefs) { g_prefs = prefs; }
const SymbolTextPrefs& SYM_GetTextPrefs() { return g_prefs; }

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
    const QString t = type.GetTypeText(language);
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
    switch (type.baseType) {
    case BT_CHAR: case BT_UCHAR: asPointer = g_prefs.charPointerText, asValue = g_prefs.charText; break;
    case BT_SHORT: case BT_USHORT: asPointer = g_prefs.shortPointerText, asValue = g_prefs.shortText; break;
    case BT_INT: case BT_UINT: case BT_LONG: case BT_ULONG:
        asPointer = g_prefs.intPointerText, asValue = g_prefs.intText;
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
    if (size < 1 || size > 8 || uint64_t(b.size()) < size) return false;
    return typeTag != 2 && typeTag != 19 && typeTag != 23 && typeTag != 46;
}

void CSymbol::FormatCharText(const QByteArray& bytes) {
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

QString CSymbol::GetPlainValueText(int format) const {
    if (!HasValue()) return {};
    if (typeTag == 1) {
        const QByteArray& t = text.isEmpty() ? constValue : text;
        return !t.isEmpty() && ShowsText() ? QString::fromUtf8(t) : QString();
    }
    bool ok = false;
    const uint64_t v = format == 10 ? uint64_t(ReadRawValue(&ok, true)) : ReadValue(&ok, true);
    if (!ok) return {};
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
    if (typeTag == 1) {
        const QByteArray& t = text.isEmpty() ? constValue : text;
        return !t.isEmpty() && ShowsText() ? UtilQuote(QString::fromUtf8(t)) : QString();
    }
    // Decimal texts of signed bit-fields are signed; the other formats show the bits.
    bool ok = false;
    const uint64_t v = format == 10 ? uint64_t(ReadRawValue(&ok, true)) : ReadValue(&ok, true);
    if (!ok) return {};
    const int addrDigits = elfClass == ELF_CLASS_64 ? 16 : 8;
    if (symbolic && typeTag == 15 && v != 0) {
        // A pointer to a function or an object names it.
        ELF_SYM_HANDLE target = 0;
        const QList<ELF_SYM_HANDLE> at = ELFW_FindSymsByAddr(v & ~1ull, 1, 0, 1);
        if (!at.isEmpty()) target = at.first();
        const QString targetName = target ? ELFW_GetSymName(target) : QString();
        if (!targetName.isEmpty() && !targetName.startsWith('.') && !targetName.startsWith('$') &&
            !targetName.startsWith('?')) {
            return targetName + QLatin1Char(' ') + UtilParenthesize(NumberText(v, format, addrDigits, prefix, grouping));
        }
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
    if (withText && format != 8 && ShowsText()) {
        if (!text.isEmpty()) number += QLatin1Char(' ') + UtilQuote(QString::fromUtf8(text));
        else if (!bitSize) number += QStringLiteral(" (") + NumberText(v, 8, 3, false, grouping) + QLatin1Char(')');
    }
    return number;
}

QString CSymbol::GetLocationText(bool grouping, bool prefix) const {
    const ELF_SYM_LOC l = GetLocation();
    if (l.count == 0) {
        if (!constValue.isEmpty()) return QStringLiteral("const");
        if (GetParent() && GetParent()->typeTag == 15) return QStringLiteral("<null>");
        return QStringLiteral("<outofscope>");
    }
    const int digits = elfClass == ELF_CLASS_64 ? 16 : 8;
    if (handle && !(handle & ELF_HANDLE_ELFSYM_BIT) && ELFW_IsFunction(handle)) {
        const uint64_t a = GetAddress();
        return a == ~0ull ? QString() : UtilFormatHex(a, digits, prefix, grouping, true);
    }
    const ELF_LOC_PIECE& p = l.pieces[0];
    auto regName = [&] { return QString::fromUtf8(ELFW_GetRegisterName(p.reg)); };
    auto signedOffset = [&] {
        const uint64_t magnitude = p.offset < 0 ? uint64_t(-p.offset) : uint64_t(p.offset);
        return QString(p.offset < 0 ? u'-' : u'+') + QString::number(magnitude, 16);
    };
    switch (p.kind) {
    case ELF_LOC_VALUE: case 7: case 8: case ELF_LOC_CFA_VALUE: return QStringLiteral("const");
    case ELF_LOC_ADDRESS: case ELF_LOC_MEMORY: {
        const uint64_t a = GetAddress();
        return a == ~0ull ? QString() : UtilFormatHex(a, digits, prefix, grouping, true);
    }
    case ELF_LOC_REGISTER: return regName();
    case ELF_LOC_REG_OFFSET: return regName() + signedOffset();
    case ELF_LOC_REG_INDIRECT: return QLatin1Char('[') + regName() + QLatin1Char(']') + signedOffset();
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
