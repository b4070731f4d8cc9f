#include "number_format.h"

#include <QLocale>

#include <atomic>
#include <cmath>
#include <cstdlib>


namespace {

std::atomic<char16_t> g_HexSeparator{UTIL_HALF_SPACE};
std::atomic<char16_t> g_DecSeparator{UTIL_HALF_SPACE};
std::atomic<char16_t> g_BinSeparator{UTIL_HALF_SPACE};

constexpr uint64_t E3 = 1000ULL, E6 = E3 * E3, E9 = E6 * E3, E12 = E9 * E3, E15 = E12 * E3, E18 = E15 * E3;

const UTIL_UNIT kCount[] = {{"k", E3}, {"M", E6}, {"G", E9}, {"T", E12}, {"P", E15}};
const UTIL_UNIT kTime[] = {{"ns", 1},     {"us", E3},    {"ms", E6},    {"s", E9},     {"min", 60 * E9},
                           {"m", 60 * E9}, {"kSec", E12}, {"MSec", E15}, {"TSec", E18}, {"h", 3600 * E9}};
const UTIL_UNIT kFreq[] = {{"kHz", E3}, {"MHz", E6}, {"GHz", E9}, {"Hz", 1}};
const UTIL_UNIT kSize[] = {{"byte", 1}, {"bytes", 1}, {"kB", E3}, {"MB", E6}, {"GB", E9}, {"TB", E12}, {"PB", E15}};

const char kHexDigits[] = "0123456789ABCDEF";

int HexDigitsNeeded(uint64_t v) {
    int n = 1;
    while (n < 16 && (v >> (4 * n)) != 0) ++n;
    return n;
}


// Thousands groups for an English-formatted decimal text ("1,234,567"), with
// the separator chosen by the caller.
QString ApplyDecimalSeparator(QString english, char16_t sep) {
    if (sep == u',') return english;
    if (sep == 0) return english.remove(QLatin1Char(','));
    return english.replace(QLatin1Char(','), QChar(sep));
}

QString GroupDigits(const QString& digits) {
    QString out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

char16_t DecSeparator(char16_t override) { return override ? override : g_DecSeparator.load(); }

QString FormatDecimal(bool negative, uint64_t magnitude, bool grouped, char16_t sep) {
    QString digits = QString::number(magnitude);
    if (grouped && magnitude >= 1000) digits = ApplyDecimalSeparator(GroupDigits(digits), sep);
    return negative ? QLatin1Char('-') + digits : digits;
}

}  // namespace

char16_t UtilBlockSeparatorForSelection(int selection) {
    switch (selection) {
        case 0: return 0;
        case 2: return u' ';
        case 3: return u',';
        case 4: return u':';
        case 5: return u'_';
        case 6: return u'\'';
        default: return UTIL_HALF_SPACE;
    }
}

char16_t UtilHexBlockSeparator() { return g_HexSeparator.load(); }
char16_t UtilDecBlockSeparator() { return g_DecSeparator.load(); }
char16_t UtilBinBlockSeparator() { return g_BinSeparator.load(); }
void UtilSetHexBlockSeparator(char16_t separator) { g_HexSeparator = separator; }
void UtilSetDecBlockSeparator(char16_t separator) { g_DecSeparator = separator; }
void UtilSetBinBlockSeparator(char16_t separator) { g_BinSeparator = separator; }

const UTIL_UNIT* UtilUnitTable(int kind, int* count) {
    const UTIL_UNIT* table = nullptr;
    int n = 0;
    switch (kind) {
        case UTIL_UNIT_COUNT: table = kCount; n = std::size(kCount); break;
        case UTIL_UNIT_TIME: table = kTime; n = std::size(kTime); break;
        case UTIL_UNIT_FREQ: table = kFreq; n = std::size(kFreq); break;
        case UTIL_UNIT_SIZE: table = kSize; n = std::size(kSize); break;
        default: break;
    }
    if (count) *count = n;
    return table;
}

const char* UtilFormatHexGroup(uint64_t value, int digits, bool prefix) {
    // One buffer per thread: a text stays valid until the same thread asks again.
    thread_local char buffer[32];
    if (digits <= 0) digits = HexDigitsNeeded(value);
    if (digits > 20) digits = 20;
    int pos = 0;
    if (prefix) {
        buffer[pos++] = '0';
        buffer[pos++] = 'x';
    }
    for (int i = digits - 1; i >= 0; --i) buffer[pos++] = i < 16 ? kHexDigits[(value >> (4 * i)) & 0xF] : '0';
    buffer[pos] = 0;
    return buffer;
}

QString UtilFormatHex(uint64_t value, int digits, bool prefix, bool grouped, bool display) {
    if (!grouped) return QString::fromLatin1(UtilFormatHexGroup(value, digits, prefix));
    char16_t sep = g_HexSeparator.load();
    if (!display && sep == UTIL_HALF_SPACE) sep = u' ';
    if (digits <= 0) digits = HexDigitsNeeded(value);
    if (digits > 16) digits = 16;
    QString out;
    if (prefix) out = QStringLiteral("0x");
    for (int i = digits - 1; i >= 0; --i) {
        out += QLatin1Char(kHexDigits[(value >> (4 * i)) & 0xF]);
        if (i > 0 && i % 4 == 0 && sep) out += QChar(sep);
    }
    return out;
}

QString UtilFormatHexMasked(uint64_t value, uint64_t mask, bool prefix, bool grouped) {
    const char16_t sep = g_HexSeparator.load();
    if (mask == ~0ULL) return UtilFormatHex(value, 0, true, grouped && sep != 0, true);
    if (mask == 0) return QString();
    const int digits = value == 0 ? 1 : static_cast<int>(std::floor(std::log2(static_cast<double>(value)))) / 4 + 1;
    QString out;
    for (int i = 0; i < digits && i < 16; ++i) {
        const unsigned m = (mask >> (4 * i)) & 0xF;
        if (m == 0)
            out.prepend(QLatin1Char('X'));
        else if (m == 0xF)
            out.prepend(QLatin1Char(kHexDigits[(value >> (4 * i)) & 0xF]));
        else
            return QString();
        if (grouped && digits > 7 && i == 3 && sep) out.prepend(QChar(sep));
    }
    if (prefix) out.prepend(QStringLiteral("0x"));
    return out;
}

QString UtilFormatBinary(uint32_t value, int digits, bool prefix, int groupSize) {
    QString bits = QString::number(value, 2);
    bool usePrefix = prefix;
    if (digits == 0) {
        usePrefix = prefix && value > 1;
    } else if (digits == 1) {
        usePrefix = false;
    } else if (bits.size() < digits) {
        bits = QString(digits - bits.size(), QLatin1Char('0')) + bits;
    }
    const char16_t sep = g_BinSeparator.load();
    if (groupSize > 0 && sep) {
        QString grouped;
        const int n = static_cast<int>(bits.size());
        for (int i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % groupSize == 0) grouped += QChar(sep);
            grouped += bits[i];
        }
        bits = grouped;
    }
    return usePrefix ? QStringLiteral("b'") + bits : bits;
}

QString UtilFormatDecI32(int32_t value, bool grouped, bool display, char16_t separator) {
    char16_t sep = DecSeparator(separator);
    if (!display && sep == UTIL_HALF_SPACE) sep = u' ';
    const uint64_t mag = value < 0 ? 0ULL - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    return FormatDecimal(value < 0, mag, grouped, sep);
}

QString UtilFormatDecU32(uint32_t value, bool grouped, int, char16_t separator) {
    return FormatDecimal(false, value, grouped, DecSeparator(separator));
}

QString UtilFormatDecI64(int64_t value, bool grouped, int, char16_t separator) {
    const uint64_t mag = value < 0 ? 0ULL - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatDecimal(value < 0, mag, grouped, DecSeparator(separator));
}

QString UtilFormatDecU64(uint64_t value, bool grouped, int, char16_t separator) {
    return FormatDecimal(false, value, grouped, DecSeparator(separator));
}

QString UtilFormatDouble(char16_t separator, double value) {
    if (!(std::fabs(value) >= 1000.0) || std::isinf(value)) return QString::number(value, 'g', 6);
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return ApplyDecimalSeparator(english.toString(value, 'g', 6), DecSeparator(separator));
}

QString UtilFormatScaled(uint64_t value, int precision, bool isSigned, bool space, int kind) {
    const bool negative = isSigned && static_cast<int64_t>(value) < 0;
    const uint64_t f = negative ? 0ULL - value : value;
    uint64_t h = 1;
    if (f >= E15) h = E15;
    else if (f >= E12) h = E12;
    else if (f >= E9) h = E9;
    else if (f >= E6) h = E6;
    else if (f >= E3) h = E3;

    QString unit;
    int count = 0;
    const UTIL_UNIT* table = UtilUnitTable(kind, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        if (table[i].multiplier == h) {
            unit = QString::fromLatin1(table[i].suffix);
            found = true;
        }
    if (!found) {
        // Beyond the table (10^12 Hz and up): the table's largest unit below the
        // scale, so the number keeps its meaning ("5000000 GHz", never "5 Hz").
        const UTIL_UNIT* best = nullptr;
        for (int i = 0; i < count; ++i)
            if (table[i].multiplier < h && (!best || table[i].multiplier > best->multiplier)) best = &table[i];
        if (best && best->multiplier > 1) {
            h = best->multiplier;
            unit = QString::fromLatin1(best->suffix);
            found = true;
        }
    }
    if (!found) {
        if (kind == UTIL_UNIT_TIME) unit = QStringLiteral("s");
        if (kind == UTIL_UNIT_FREQ) unit = QStringLiteral("Hz");
        if (kind == UTIL_UNIT_SIZE) unit = QStringLiteral("byte");
    }

    QString number;
    if (f % h == 0) {
        number = isSigned ? QString::number(static_cast<int64_t>(value) / static_cast<int64_t>(h)) : QString::number(value / h);
    } else {
        const double scaled = isSigned ? static_cast<double>(static_cast<int64_t>(value)) / static_cast<double>(h)
                                       : static_cast<double>(value) / static_cast<double>(h);
        number = precision < 0 ? QString::number(scaled, 'g', 9) : QString::number(scaled, 'f', precision);
    }
    if (space && kind >= UTIL_UNIT_COUNT && kind <= UTIL_UNIT_SIZE) number += QLatin1Char(' ');
    return number + unit;
}

QString UtilFormatPercent(int precision, float value) {
    QString text = QString::number(static_cast<double>(value), 'f', precision < 0 ? 0 : precision) + QLatin1Char('%');
    if (value < 10.0f) return QStringLiteral("  ") + text;
    if (value < 100.0f) return QLatin1Char(' ') + text;
    return text;
}

QString UtilFormatDate(const QDate& date) {
    return QStringLiteral("%1%2%3")
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString UtilCharLiteral(uint8_t byte) {
    QString body;
    if (byte == 10)
        body = QStringLiteral("\\n");
    else if (byte == 13)
        body = QStringLiteral("\\r");
    else if (byte == 0)
        body = QStringLiteral("\\0");
    else if (byte >= 0x20 && byte <= 0x7E)
        body = QChar(byte);
    else
        body = QStringLiteral("\\%1").arg(byte, 3, 8, QLatin1Char('0'));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}
