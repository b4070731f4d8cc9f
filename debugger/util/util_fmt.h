#pragma once
/// The compact formatter: integers, characters and strings only, no floating
/// point and no locale. It differs from the printf engine (util_printf.h): x and X
/// both print upper-case digits, p prints the low 32 bits as 8 digits, c ignores
/// the width, a precision without a width pads a string to that length, and the
/// '0' flag pads with zeros also when a precision is given. Length letters 'h' and
/// 'l' may repeat; an 'l' reads a 64-bit argument.

#include <cstdint>

/// Output record: characters go to `buffer` while pos + 1 < capacity.
struct UTIL_FMT_OUT {
    char* buffer;
    int32_t capacity;  ///< terminator included
    int32_t pos;       ///< characters produced so far (counts on past the capacity)
};

/// Flag bits of UTIL_FmtUnsigned and UTIL_FmtSigned.
enum : unsigned {
    UTIL_FMT_LEFT = 0x01,   ///< '-'
    UTIL_FMT_PLUS = 0x02,   ///< '+'
    UTIL_FMT_SPACE = 0x04,  ///< ' '
    UTIL_FMT_ALT = 0x08,    ///< '#', accepted without effect
    UTIL_FMT_ZERO = 0x10,   ///< '0'
    UTIL_FMT_NEG = 0x20,    ///< internal: the value is negative
};

/// Formats into `buffer` (at most capacity-1 characters and a NUL; nothing for
/// capacity 0). Returns the length of the complete text.
int UTIL_FormatText(char* buffer, int capacity, const char* format, ...);

/// Writes an unsigned number in `base` (2..16) with the flags, width (-1 none) and
/// precision (-1 none). Returns the number of characters produced.
int UTIL_FmtUnsigned(UTIL_FMT_OUT* out, uint64_t value, unsigned base, unsigned flags, int width, int precision);

/// As UTIL_FmtUnsigned; a negative value prints as its magnitude with a '-'.
int UTIL_FmtSigned(UTIL_FMT_OUT* out, int64_t value, unsigned base, unsigned flags, int width, int precision);
