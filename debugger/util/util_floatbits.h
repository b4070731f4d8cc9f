#pragma once
/// IEEE 754 fields as text for the base-2 display of floating-point values:
/// sign, exponent and fraction separated by blanks, with the implicit leading bit
/// spelled out ("0 01111111 [1.]0000000 00000000 00000000" for binary32 1.0).

#include <cstdint>

/// Output record. A character is appended only while length + 1 < capacity and
/// length < limit; one that does not fit is dropped.
struct UTIL_BIT_TEXT {
    char* buffer;
    int32_t capacity;
    int32_t length;  ///< characters written so far; the next goes here
    int32_t limit;   ///< highest index that may be written + 1
};

/// binary32: sign (low byte tested), 8 exponent bits, 23 fraction bits (groups of
/// 7, 8, 8). Returns the characters appended, the terminator included.
int UTIL_FloatBitsText(UTIL_BIT_TEXT* out, int sign, uint32_t exponent, uint32_t fraction);

/// binary64: 11 exponent bits, 52 fraction bits (groups of 4 and six of 8).
int UTIL_DoubleBitsText(UTIL_BIT_TEXT* out, int sign, uint32_t exponent, uint64_t fraction);
