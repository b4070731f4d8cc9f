#pragma once
/// Numbers as the windows show them: hexadecimal with digit groups, binary,
/// decimal with thousands groups, values scaled to unit prefixes, percentages,
/// dates and character literals. Digit groups are separated by three
/// process-wide block separators that the user picks in the preferences; the
/// default, the punctuation space U+2008, becomes an ordinary space where a text
/// leaves the display (display flag clear).

#include <QDate>
#include <QString>

#include <cstdint>

/// The default block separator, U+2008 (punctuation space).
constexpr char16_t UTIL_HALF_SPACE = 0x2008;

/// Separator preference selections: None=0, Half Space=1, Space=2, Comma=3,
/// Colon=4, Underscore=5, Tick=6. Returns the character (0 for None; U+2008 for
/// Half Space and any unknown value).
char16_t UtilBlockSeparatorForSelection(int selection);

/// The current separators; 0 means None (no character anywhere).
char16_t UtilHexBlockSeparator();
char16_t UtilDecBlockSeparator();
char16_t UtilBinBlockSeparator();

/// Set by the preference handler when the user changes a separator (GUI thread).
void UtilSetHexBlockSeparator(char16_t separator);
void UtilSetDecBlockSeparator(char16_t separator);
void UtilSetBinBlockSeparator(char16_t separator);

/// Unit kinds of the scaled formats and the number readers.
enum : int {
    UTIL_UNIT_COUNT = 1,  ///< plain count: k, M, G, T, P
    UTIL_UNIT_TIME = 2,   ///< nanoseconds: ns, us, ms, s, min, m, kSec, MSec, TSec, h
    UTIL_UNIT_FREQ = 3,   ///< hertz: kHz, MHz, GHz, Hz
    UTIL_UNIT_SIZE = 4,   ///< bytes: byte, bytes, kB, MB, GB, TB, PB
};

/// One unit: a suffix (compared without regard to case) and its multiplier.
struct UTIL_UNIT {
    const char* suffix;
    uint64_t multiplier;
};

/// The units of a kind in search order; null with count 0 for another kind.
const UTIL_UNIT* UtilUnitTable(int kind, int* count);

/// "0x" (with prefix) and the low `digits` hex digits of the value (0: as many as
/// it needs, at most 16; at most 20). Upper case. The text lives in a buffer of
/// the calling thread until its next call.
const char* UtilFormatHexGroup(uint64_t value, int digits, bool prefix);

/// Hexadecimal, in groups of 4 digits (from the right) when grouped.
QString UtilFormatHex(uint64_t value, int digits, bool prefix, bool grouped, bool display);

/// Hexadecimal with unknown digits (mask nibble 0) shown as "X"; empty for a mask
/// of 0 or a mask nibble that is neither 0 nor F.
QString UtilFormatHexMasked(uint64_t value, uint64_t mask, bool prefix, bool grouped);

/// Binary digits (prefix "b'"), zero-padded to `digits` from 2 on, grouped every
/// `groupSize` digits from the right when groupSize > 0.
QString UtilFormatBinary(uint32_t value, int digits, bool prefix, int groupSize);

/// Decimal, with thousands groups when grouped and the magnitude is at least
/// 1,000. A non-zero `separator` overrides the decimal block separator.
QString UtilFormatDecI32(int32_t value, bool grouped, bool display, char16_t separator);
QString UtilFormatDecU32(uint32_t value, bool grouped, int unused, char16_t separator);
QString UtilFormatDecI64(int64_t value, bool grouped, int unused, char16_t separator);
QString UtilFormatDecU64(uint64_t value, bool grouped, int unused, char16_t separator);

/// 'g' with 6 significant digits, thousands groups from 1,000 on.
QString UtilFormatDouble(char16_t separator, double value);

/// The value scaled by a power of 1,000 with the unit of `kind` ("1.5 kB",
/// "2 TB", "1.5 ms"); `precision` -1 gives 9 significant digits.
QString UtilFormatScaled(uint64_t value, int precision, bool isSigned, bool space, int kind);

/// Fixed-point percentage padded on the left to a common width ("  5.5%").
QString UtilFormatPercent(int precision, float value);

/// YYMMDD.
QString UtilFormatDate(const QDate& date);

/// The byte as a C character literal in single quotes: '\n', '\r', '\0', the
/// character itself when printable (0x20-0x7E), else a backslash and its three
/// octal digits, as C writes it ('\007', '\020' for 16).
QString UtilCharLiteral(uint8_t byte);
