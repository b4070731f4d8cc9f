#pragma once
/// Plain text functions of the debugger's lower layer (no Qt types): time stamps,
/// byte sizes, frequencies, grouped decimals, hexadecimal digit counts, blank and
/// dash runs for column layouts and string operations on fixed-size buffers.
/// The windows line their columns up with this output, so it is exact.
/// UTIL_FormatTimestamp, UTIL_Spaces and UTIL_Dashes return shared storage and
/// belong to the GUI thread; everything else is reentrant.

#include <cstdint>

/// Time text "[[H:]MM:]S.mmm[ ]uuu[[ ]nnn][ s]" in a static 2048-byte buffer.
/// `time` is in nanoseconds with nsResolution, else in microseconds; each flag is
/// tested by its low byte.
const char* UTIL_FormatTimestamp(uint64_t time, int withUnit, int nsResolution, int groupBlank);

/// Column width for UTIL_FormatTimestamp of a time in nanoseconds.
int UTIL_TimestampWidth(uint64_t timeNs);

/// "48 kHz", "8 MHz", "1500 Hz"; "0" for a value that is negative as a signed
/// 32-bit number. `out` holds at least 20 bytes. Returns `out`.
char* UTIL_FormatFrequency(uint32_t hz, int unused, char* out);

/// "1 Byte", "1023 Bytes", "1.5 KB", "512 MB", "2 GB" into `out` of 64 bytes.
void UTIL_FormatByteSize(uint64_t size, char* out);

/// Decimal with a blank between groups of three digits, right-aligned in a field
/// of `width` characters (0: natural width; at most 15), into `out` of 16 bytes.
char* UTIL_FormatGroupedDec(uint64_t value, int width, int unused, char* out);

/// Hexadecimal digits needed for the value, 1 to 16.
int UTIL_NumHexDigits(uint64_t value);

/// n blanks / n dashes; "" for n below 1. Longer runs share one growing buffer,
/// valid until the next call of either function that needs it.
const char* UTIL_Spaces(int n);
const char* UTIL_Dashes(int n);

/// The part after the last '/' or '\\'; the whole path without one; "" for null.
const char* UTIL_GetBaseName(const char* path);

/// Copies at most 255 characters and terminates; the number copied, 0 for null.
int UTIL_CopyString255(char* out, const char* text);

/// Zero-filled heap copy with room for one more character (length + 2 bytes); a
/// 2-byte zero block for null or empty text. Free with free(); null when out of memory.
char* UTIL_StrDup(const char* text);

/// Appends at most n characters of `text` to `buffer` so that it holds at most
/// size-1 characters, and terminates.
void UTIL_AppendStringN(char* buffer, const char* text, int n, int size);

/// Replaces the first occurrence of `pattern` in `buffer`. 0 (also when there is
/// none), -1 for a null pointer or when the result would not fit in `size` bytes.
int UTIL_StrReplaceFirst(int size, char* buffer, const char* pattern, const char* replacement);

/// Replaces every occurrence from left to right, never inside an inserted
/// replacement. 0, or -1 as above (replacements made before the one that would
/// not fit stay).
int UTIL_StrReplace(int size, char* buffer, const char* pattern, const char* replacement);

/// Puts double quotes around the text in its 256-byte buffer. 0, or -1 for null
/// or when length + 2 reaches 256.
int UTIL_QuoteInPlace(int unused, char* buffer);

/// Finds the first run of hex digits (and 'x'/'X') in the text; it must be 1 to
/// 16 characters long. With `out`, the run is read as a signed 32-bit hex number
/// (optional 0x, saturating at 0x7FFFFFFF) and stored sign-extended. 0 or -1.
int UTIL_ParseHexInText(const char* text, int unused, uint64_t* out);

/// Four numbers (blanks before each and "0x" allowed) separated by single '.',
/// each below 256; text after the fourth is ignored. The first number goes to the
/// lowest byte, so the address lies in memory in network order. 0 or -1.
int UTIL_ParseIPv4(const char* text, uint32_t* out);

/// "0x" and hex digits, or decimal digits; no blanks, no sign; wraps at 32 bits.
/// 0, or -1 when no digit comes.
int UTIL_ParseNumber32(const char* text, uint32_t* out);

/// Digits of base 2, 10 or 16 (either case), nothing else, read as an unsigned
/// 128-bit number: bits 0-63 to `low`, 64-127 to `high`. 0, or -1 for no digit,
/// another character or a number of more than 128 bits.
int UTIL_ParseNumber128(const char* digits, int base, uint64_t* low, uint64_t* high);
