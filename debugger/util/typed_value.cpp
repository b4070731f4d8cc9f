#include "typed_value.h"

#include <QStringList>

#include <cmath>
#include <cstring>

#include "app_log.h"
#include "core_base_type.h"
#include "number_format.h"
#include "util_floatbits.h"
#include "util_printf.h"

namespace {

constexpr int kCodeFloat = 11, kCodeDouble = 12, kCodeBool = 14;

uint64_t LoadLE(const uint8_t* p, int size) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

QByteArray StoreLE(uint64_t v, int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

bool HexSeparatorConfigured() { return UtilHexBlockSeparator() != 0; }

bool FirstCharAllowed(QChar c, bool floatChars) {
    if (c.isDigit() || c == u'x' || c == u'X' || c == u'-') return true;
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')) return true;
    return floatChars && (c == u'.' || c == u',' || c == u'+');
}

bool EndsWithLetter(const QString& text) { return !text.isEmpty() && text.back().isLetter(); }

// Qt's base-16 reading does not take a "0x" prefix; the text may carry one.
QString WithoutHexPrefix(const QString& t) {
    return (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) ? t.mid(2) : t;
}

qulonglong ReadUnsigned(const QString& t, int radix, bool* ok) {
    if (radix == 16) return WithoutHexPrefix(t).toULongLong(ok, 16);
    return t.toULongLong(ok, radix);
}

qlonglong ReadSigned(const QString& t, int radix, bool* ok) {
    if (radix == 16) return WithoutHexPrefix(t).toLongLong(ok, 16);
    return t.toLongLong(ok, radix);
}

// Floating point: the pattern's fields as text ("b'" and sign, exponent, fraction).
QString FloatBitsText(uint64_t pattern, int size) {
    char buffer[2048];
    UTIL_BIT_TEXT t{buffer, 2046, 0, 2045};
    if (size == 4) {
        const auto bits = static_cast<uint32_t>(pattern);
        UTIL_FloatBitsText(&t, static_cast<int>(bits >> 31), (bits >> 23) & 0xFF, bits & 0x7FFFFF);
    } else {
        UTIL_DoubleBitsText(&t, static_cast<int>(pattern >> 63), static_cast<uint32_t>(pattern >> 52) & 0x7FF,
                            pattern & 0xFFFFFFFFFFFFFULL);
    }
    buffer[t.length < 2046 ? t.length : 2045] = 0;
    return QStringLiteral("b'") + QString::fromLatin1(buffer);
}

}  // namespace

QString UtilValueToText(const uint8_t* value, void* context, int code, int format, int digits, bool prefix, bool group) {
    if (!value) return QString();
    if (format == DISPLAY_FORMAT_DEFAULT)
        format = (code == 0 || code == 15) ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
    BASE_TYPE_INFO info{};
    CORE_GetBaseTypeInfo(context, code, &info);
    const int size = info.size;

    if (code == kCodeFloat || code == kCodeDouble) {
        if (size != 4 && size != 8) {
            if (size != 0) LogToFile(QStringLiteral("Core support plugin returns C floating point data type size which is unsupported"));
            return QString();
        }
        const uint64_t pattern = LoadLE(value, size);
        switch (format) {
            case DISPLAY_FORMAT_HEX:
                return UtilFormatHex(pattern, digits, prefix, group && HexSeparatorConfigured(), true);
            case DISPLAY_FORMAT_CHAR:
                return UtilCharLiteral(value[0]);
            case DISPLAY_FORMAT_BINARY:
                return FloatBitsText(pattern, size);
            default: {
                char text[64];
                double d = 0;
                if (size == 4) {
                    float f;
                    std::memcpy(&f, value, 4);
                    d = static_cast<double>(f);
                    UTIL_SNPrintf(text, sizeof text, "%.*g", 9, d);
                } else {
                    std::memcpy(&d, value, 8);
                    UTIL_SNPrintf(text, sizeof text, "%.*g", 17, d);
                }
                // A NaN keeps its sign bit, as a debugger shows it ("-nan").
                if (std::isnan(d) && std::signbit(d)) return QLatin1Char('-') + QString::fromLatin1(text);
                return QString::fromLatin1(text);
            }
        }
    }
    if (code == kCodeBool) return UtilFormatBinary(value[0], 1, false, 4);

    switch (format) {
        case DISPLAY_FORMAT_HEX: {
            if (size != 1 && size != 2 && size != 4 && size != 8) return QString();
            if (digits == 0 && group) digits = 2 * size;
            return UtilFormatHex(LoadLE(value, size), digits, prefix, group && HexSeparatorConfigured(), true);
        }
        case DISPLAY_FORMAT_DEC: {
            const uint64_t raw = (size == 1 || size == 2 || size == 4 || size == 8) ? LoadLE(value, size) : 0;
            if (info.isSigned) {
                switch (size) {
                    case 1: return QString::number(static_cast<int8_t>(raw));
                    case 2: return UtilFormatDecI32(static_cast<int16_t>(raw), group, true, 0);
                    case 4: return UtilFormatDecI32(static_cast<int32_t>(raw), group, true, 0);
                    case 8: return UtilFormatDecI64(static_cast<int64_t>(raw), group, 0, 0);
                    default: return QString();
                }
            }
            switch (size) {
                case 1: return QString::number(static_cast<uint8_t>(raw));
                case 2: return UtilFormatDecI32(static_cast<uint16_t>(raw), group, true, 0);
                case 4: return UtilFormatDecU32(static_cast<uint32_t>(raw), group, 0, 0);
                case 8: return UtilFormatDecU64(raw, group, 0, 0);
                default: return QString();
            }
        }
        case DISPLAY_FORMAT_CHAR:
            return UtilCharLiteral(value[0]);
        case DISPLAY_FORMAT_BINARY: {
            // Only the value's own bytes are read; fewer than four are zero-extended.
            const int n = size < 4 ? (size < 0 ? 0 : size) : 4;
            return UtilFormatBinary(static_cast<uint32_t>(LoadLE(value, n)), digits, prefix, group ? 4 : 0);
        }
        default:
            return QString();
    }
}

QByteArray UtilTextToValue(const QString& text, void* context, int code, int radix) {
    QString t = text.trimmed();
    const bool isFloat = code == kCodeFloat || code == kCodeDouble;
    UtilNormalizeNumberText(t, UTIL_UNIT_COUNT, isFloat);
    if (t.isEmpty()) return QByteArray();
    BASE_TYPE_INFO info{};
    const bool known = CORE_GetBaseTypeInfo(context, code, &info) == 0;
    bool ok = false;

    if (code == 1 || code == 21) {  // char, signed char
        qlonglong v = ReadSigned(t, radix, &ok);
        if (!ok) v = static_cast<qlonglong>(ReadUnsigned(t, radix, &ok));
        if (!ok || v < -128 || v > 127) return QByteArray();
        return StoreLE(static_cast<uint64_t>(v), 1);
    }
    if (code == 2) {
        const qulonglong v = ReadUnsigned(t, radix, &ok);
        if (!ok || v > 255) return QByteArray();
        return StoreLE(v, 1);
    }
    if (code == kCodeBool) {
        const qulonglong v = ReadUnsigned(t, radix, &ok);
        if (!ok || v > 1) return QByteArray();
        return StoreLE(v, 1);
    }
    if (isFloat) {
        const double d = t.toDouble(&ok);
        if (!ok) return QByteArray();
        if (info.size == 8) {
            QByteArray out(8, '\0');
            std::memcpy(out.data(), &d, 8);
            return out;
        }
        if (info.size == 4) {
            const float f = static_cast<float>(d);
            QByteArray out(4, '\0');
            std::memcpy(out.data(), &f, 4);
            return out;
        }
        LogWarning(QStringLiteral("parsing of floating point types < 4 bytes not yet implemented"));
        return QByteArray();
    }

    int size = known ? info.size : 0;
    bool isSigned = known && info.isSigned;
    if (size != 2 && size != 4 && size != 8) {
        // An unknown size reads as the target's unsigned int.
        BASE_TYPE_INFO uint{};
        if (CORE_GetBaseTypeInfo(context, 6, &uint) != 0) return QByteArray();
        size = uint.size;
        isSigned = false;
        if (size != 2 && size != 4 && size != 8) return QByteArray();
    }
    if (isSigned) {
        qlonglong v = ReadSigned(t, radix, &ok);
        if (size == 2) {
            if (!ok) v = static_cast<qlonglong>(ReadUnsigned(t, radix, &ok));
            if (!ok || v < -32768 || v > 32767) return QByteArray();
        } else if (size == 4) {
            if (!ok || v < INT32_MIN || v > INT32_MAX) {
                const qulonglong u = ReadUnsigned(t, radix, &ok);
                if (!ok || u >= 0x80000000ULL) return QByteArray();
                v = static_cast<qlonglong>(u);
            }
        } else if (!ok) {
            v = static_cast<qlonglong>(ReadUnsigned(t, radix, &ok));
            if (!ok) return QByteArray();
        }
        return StoreLE(static_cast<uint64_t>(v), size);
    }
    const qulonglong v = ReadUnsigned(t, radix, &ok);
    const qulonglong limit = size == 8 ? ~0ULL : ((1ULL << (8 * size)) - 1);
    if (!ok || v > limit) return QByteArray();
    return StoreLE(v, size);
}

uint64_t UtilUnitMultiplier(const QString& text, int kind) {
    if (!EndsWithLetter(text)) return 0;
    int count = 0;
    const UTIL_UNIT* table = UtilUnitTable(kind, &count);
    for (int i = 0; i < count; ++i)
        if (text.endsWith(QLatin1String(table[i].suffix), Qt::CaseInsensitive)) return table[i].multiplier;
    return 0;
}

void UtilNormalizeNumberText(QString& text, int kind, bool commaToPoint) {
    if (commaToPoint) text.replace(QLatin1Char(','), QLatin1Char('.'));
    const char16_t hex = UtilHexBlockSeparator(), dec = UtilDecBlockSeparator(), bin = UtilBinBlockSeparator();
    if (hex) text.remove(QChar(hex));
    if (dec && dec != hex) text.remove(QChar(dec));
    if (bin && bin != dec) text.remove(QChar(bin));
    if (text.startsWith(QLatin1String("b'"))) text.remove(0, 2);
    if (EndsWithLetter(text)) {
        int count = 0;
        const UTIL_UNIT* table = UtilUnitTable(kind, &count);
        for (int i = 0; i < count; ++i) {
            const QLatin1String suffix(table[i].suffix);
            if (text.endsWith(suffix, Qt::CaseInsensitive)) text.chop(suffix.size());
        }
    }
    for (int i = 0; i < 3 && !text.isEmpty(); ++i) {
        const QChar c = text.back().toLower();
        if (c != u'u' && c != u'l') break;
        text.chop(1);
    }
}

int64_t UtilTextToInt(const QString& text, int radix, bool* ok) {
    if (ok) *ok = false;
    if (text.isEmpty()) return 0;
    QString t = text.front() == u' ' ? text.trimmed() : text;
    if (t.isEmpty() || !FirstCharAllowed(t.front(), false)) return 0;
    const uint64_t multiplier = UtilUnitMultiplier(t, UTIL_UNIT_COUNT);
    UtilNormalizeNumberText(t, UTIL_UNIT_COUNT, false);
    bool read = false;
    int64_t value;
    if (radix == 2 || radix == 16)
        value = static_cast<int64_t>(ReadUnsigned(t, radix, &read));
    else
        value = ReadSigned(t, 0, &read);
    if (!read) return 0;
    if (ok) *ok = true;
    return multiplier ? static_cast<int64_t>(static_cast<uint64_t>(value) * multiplier) : value;
}

double UtilTextToDouble(const QString& text, int kind, bool* ok) {
    if (ok) *ok = false;
    if (text.isEmpty()) return 0;
    QString t = text.front() == u' ' ? text.trimmed() : text;
    if (t.isEmpty() || !(t.front().isDigit() || t.front() == u'-')) return 0;
    const uint64_t multiplier = UtilUnitMultiplier(t, kind);
    UtilNormalizeNumberText(t, kind, true);
    bool read = false;
    const double value = t.toDouble(&read);
    if (ok) *ok = read;
    if (!read && ok) return 0;
    return multiplier ? value * static_cast<double>(multiplier) : value;
}

int64_t UtilTextToTimeNs(const QString& text) { return static_cast<int64_t>(UtilTextToDouble(text, UTIL_UNIT_TIME, nullptr)); }

int UtilTextToBool(const QString& text, bool* ok) {
    static const QStringList kTrue = {"true", "on", "1", "0x1", "enabled", "active", "yes"};
    static const QStringList kFalse = {"false", "off", "0", "0x0", "disabled", "inactive", "no"};
    const QString t = text.toLower();
    if (ok) *ok = true;
    if (kTrue.contains(t)) return 1;
    if (kFalse.contains(t)) return 0;
    if (ok) *ok = false;
    return 0;
}

int UtilParseCharLiteral(const QString& text, bool* ok) {
    if (ok) *ok = false;
    if (text.size() < 3) return -1;
    const QChar q = u'\'';
    if (text[0] == q && text[1] == u'\\') {
        if (text == QLatin1String("'\\n'")) {
            if (ok) *ok = true;
            return 10;
        }
        if (text == QLatin1String("'\\r'")) {
            if (ok) *ok = true;
            return 13;
        }
        if (text.back() != q || text.size() < 4) return -1;
        QString digits = text.mid(2, text.size() - 3);
        while (digits.size() > 1 && digits.front() == u'0') digits.remove(0, 1);
        bool read = false;
        const int v = digits.toInt(&read, 8);
        if (!read || v < 0 || v > 255) return -1;
        if (ok) *ok = true;
        return v;
    }
    if (text.size() == 3 && text[0] == q && text[2] == q) {
        if (ok) *ok = true;
        return text[1].unicode();
    }
    return -1;
}

bool UtilIsNumber(const QString& text, bool lenient) {
    if (text.isEmpty() || !FirstCharAllowed(text.front(), false)) return false;
    bool ok = false;
    text.toULongLong(&ok, 0);
    if (!ok) text.toDouble(&ok);
    if (ok || !lenient) return ok;
    QString t = text;
    UtilNormalizeNumberText(t, UTIL_UNIT_COUNT, true);
    return UtilIsNumber(t, false);
}

bool UtilIsInteger(const QString& text, bool lenient) {
    if (text.isEmpty() || !FirstCharAllowed(text.front(), false)) return false;
    bool ok = false;
    text.toULongLong(&ok, 0);
    if (ok || !lenient) return ok;
    QString t = text;
    UtilNormalizeNumberText(t, UTIL_UNIT_COUNT, false);
    return UtilIsNumber(t, false);
}

bool UtilIsFloat(const QString& text) {
    if (text.isEmpty() || !FirstCharAllowed(text.front(), true)) return false;
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

bool UtilParseAddrRange(const QString& text, uint64_t* start, uint64_t* end) {
    QChar sep;
    if (text.contains(u','))
        sep = u',';
    else if (text.contains(u'-'))
        sep = u'-';
    else
        return false;
    const QStringList parts = text.split(sep);
    if (parts.size() != 2) return false;
    bool ok = false;
    const uint64_t first = ReadUnsigned(parts[0].trimmed(), 16, &ok);
    if (!ok) return false;
    uint64_t last;
    if (sep == u',') {
        const uint64_t size = parts[1].trimmed().toULongLong(&ok, 0);
        if (!ok) return false;
        last = first + size;
    } else {
        last = ReadUnsigned(parts[1].trimmed(), 16, &ok);
        if (!ok) return false;
    }
    if (start) *start = first;
    if (end) *end = last;
    return true;
}
