#pragma once
/// Text cursor parsing of the system library (GDB packet arguments, commands).
///
/// A cursor is the address of a pointer into a NUL-terminated text; parsers
/// read at the pointer and move it past what they consumed. Blanks are tab,
/// line feed, carriage return and space. Numbers accumulate in 64 bits without
/// overflow checks (digits beyond the width shift out). On failure a parser
/// leaves its cursor where it was, except UTIL_ParseHexU32 and UTIL_ParseString,
/// which keep the blanks they skipped.

#include <cstdint>

/// Moves the cursor past blanks; returns the new position.
const char* UTIL_SkipBlanks(const char** cursor);

/// 0 and the cursor moved past `c` when it is the next character; -1 otherwise
/// (always for '\0': the cursor never moves past the end of the text).
int UTIL_ExpectChar(const char** cursor, char c);

/// Blanks, an optional '-', then "0x"/"0X" and hex digits, or else hex digits
/// (hexDefault non-zero) or decimal digits (hexDefault 0). The value is negated
/// after '-'. 0 with the value stored and the cursor behind the digits; -1 when
/// no digit follows (cursor and value untouched).
int UTIL_ParseNumber(const char** cursor, int64_t* value, int hexDefault);

/// UTIL_ParseNumber's syntax with hexDefault 0, checked against a field of `bits`
/// bits (1 to 64): 0 with the value stored and the cursor behind the digits; -1 when
/// no digit follows; -2 when the number does not fit (above 2^bits - 1, or a
/// negative one below -2^(bits-1)), which is never wrapped. A negative number is
/// stored as the field's two's complement. Cursor and value are untouched on failure.
int UTIL_ParseNumberInWidth(const char** cursor, uint32_t bits, uint64_t* value);

/// Blanks, an optional "0x"/"0X", then hex digits, checked against a field of `bits`
/// bits (1 to 64), as GDB packets write numbers: 0 with the value stored and the
/// cursor behind the digits; -1 when no digit follows; -2 when the number does not
/// fit (leading zeros do), which is never wrapped. Cursor and value are untouched on
/// failure.
int UTIL_ParseHexInWidth(const char** cursor, uint32_t bits, uint64_t* value);

/// UTIL_ParseNumber with hexDefault 1 into 32 bits; the value is written also on
/// failure (then 0).
int UTIL_ParseHexI32(const char** cursor, int32_t* value);
/// UTIL_ParseNumber with hexDefault 1; the value is written only on success.
int UTIL_ParseHexU64(const char** cursor, uint64_t* value);
/// UTIL_ParseNumber with hexDefault 0 into 32 bits; the value is written also on
/// failure (then 0).
int UTIL_ParseDecU32(const char** cursor, uint32_t* value);
/// UTIL_ParseNumber with hexDefault 0; the value is written also on failure
/// (then 0).
int UTIL_ParseDecU64(const char** cursor, uint64_t* value);

/// Blanks, then one or more hex digits without prefix; `value` may be null.
/// 0, or -1 when no digit follows.
int UTIL_ParseHexU32(const char** cursor, uint32_t* value);

/// The GDB form "address,length" ended by ':' or the end of the text, both in
/// hex. 0 with the cursor behind the ':' (or at the end); -1 for any other
/// character or a missing ',' (the address then holds the digits read so far,
/// the length 0, the cursor is unchanged).
int UTIL_ParseAddrLen(const char** cursor, uint64_t* address, uint32_t* length);

/// Reads one token after blanks: a double-quoted text (may hold spaces; the
/// closing quote is consumed) or a word ended by a space or a quote (which is
/// consumed). CR, LF and the end of the text end any token. At most size - 1
/// characters are stored (the rest is skipped) and the output is terminated;
/// `out` may be null. Afterwards blanks, one ',' and the blanks after it are
/// skipped, so the cursor stands at the next token.
void UTIL_ParseToken(const char** cursor, char* out, uint32_t size);

/// Skips blanks, then copies the characters up to the end, LF, CR, space or
/// `delimiter` (which stays unread). Null on success; "Expected a string" when
/// there is no character, "Maximum string length exceeded" when there are
/// `size` or more (the output is empty then).
const char* UTIL_ParseString(const char** cursor, char* out, uint32_t size, char delimiter);
