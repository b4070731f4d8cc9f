#pragma once
/// Target values as text and back, and the number readers of settings, script
/// commands and windows: numbers typed with unit suffixes ("5 MHz", "10ms",
/// "4kB"), digit-group separators, integer suffixes ("12UL"), hexadecimal and
/// binary. Failures are reported by the result (empty text or bytes, 0 with a
/// cleared ok flag, -1, false), never by an exception.
///
/// Base-type codes are those of the C type descriptor: 0 void, 1 char, 2 unsigned
/// char, 3 short, 4 unsigned short, 5 int, 6 unsigned int, 7 long, 8 unsigned long,
/// 9 long long, 10 unsigned long long, 11 float, 12 double, 13 long double, 14
/// bool. Their sizes come from the core-support plug-in, else from the built-in
/// table (core_base_type.h).

#include <QByteArray>
#include <QString>

#include <cstdint>

/// Display formats (the script constants of the same names).
enum : int {
    DISPLAY_FORMAT_DEFAULT = 0,  ///< hexadecimal for codes 0 and 15, decimal otherwise
    DISPLAY_FORMAT_BINARY = 2,
    DISPLAY_FORMAT_CHAR = 8,
    DISPLAY_FORMAT_DEC = 10,
    DISPLAY_FORMAT_HEX = 16,
};

/// The value's bytes (little-endian, as many as the type's size) as text in the
/// display format. Empty for a null value or an unsupported size.
QString UtilValueToText(const uint8_t* value, void* context, int code, int format, int digits, bool prefix, bool group);

/// The text as the type's bytes in little-endian order; empty when the text does
/// not fit the type. `radix` 0 reads "0x" as hexadecimal and a leading 0 as octal.
QByteArray UtilTextToValue(const QString& text, void* context, int code, int radix);

/// The multiplier of the first unit of `kind` whose suffix ends the text (without
/// regard to case) when the text ends with a letter; 0 otherwise.
uint64_t UtilUnitMultiplier(const QString& text, int kind);

/// Strips decoration before a number is read: ',' to '.' (with the flag), block
/// separators, a leading "b'", unit suffixes of `kind`, up to three trailing 'u'/'l'.
void UtilNormalizeNumberText(QString& text, int kind, bool commaToPoint);

/// Signed 64-bit value with a count unit ("5k" is 5000) applied; radix 2 and 16
/// read unsigned binary and hexadecimal, any other radix reads automatically.
/// 0 with ok cleared on failure. `ok` may be null.
int64_t UtilTextToInt(const QString& text, int radix, bool* ok);

/// Floating-point value with the unit of `kind` applied; ',' reads as '.'.
double UtilTextToDouble(const QString& text, int kind, bool* ok);

/// A time text ("10ms", "2min", "1m") in whole nanoseconds.
int64_t UtilTextToTimeNs(const QString& text);

/// 1 for true/on/1/0x1/enabled/active/yes, 0 for false/off/0/0x0/disabled/
/// inactive/no (any case), ok cleared and 0 for anything else.
int UtilTextToBool(const QString& text, bool* ok);

/// The code of a quoted character literal as UtilCharLiteral writes it ('A',
/// '\n', '\007'), or -1 with ok cleared.
int UtilParseCharLiteral(const QString& text, bool* ok);

/// True when the text reads as an unsigned 64-bit integer or a floating-point
/// number; lenient also accepts decorated numbers (units, separators, suffixes).
bool UtilIsNumber(const QString& text, bool lenient);
bool UtilIsInteger(const QString& text, bool lenient);
bool UtilIsFloat(const QString& text);

/// "start,size" or "start-end", start and end in hexadecimal (with or without
/// 0x), size read automatically. Writes start and end only on success.
bool UtilParseAddrRange(const QString& text, uint64_t* start, uint64_t* end);
