#pragma once
/// Hex text, raw bytes and the GDB remote protocol's escaping of binary data.
///
/// Escape set: 0x23 '#', 0x24 '$', 0x2A '*' and 0x7D '}'. An escaped byte is
/// sent as '}' followed by the byte XOR 0x20. Callers provide room: 2n + 1
/// characters for the hex text of n bytes, 2n bytes for escaped data.

#include <cstdint>

/// 0-15 for a hex digit of either case, -1 otherwise.
int UTIL_HexCharToVal(int c);

/// The hex digit of the low 4 bits; flag bit 0 gives 'a'-'f', else 'A'-'F'.
char UTIL_HexDigitChar(unsigned value, int flags);

/// Converts 2n hex characters into n bytes; flag bit 0 appends a zero byte.
/// 0, or -1 when a pair held a non-hex character (that byte becomes 0; the
/// conversion goes on, but stops reading at the end of the text and clears the
/// bytes that are left).
int UTIL_HexToBin(void* out, const char* hex, uint32_t n, int flags);

/// Writes 2n upper-case hex characters, the first byte first, and a terminator
/// when `terminate` is non-zero; 0. `out` may be `bytes` itself: the text is
/// written from the end, so a buffer expands into its own hex text.
int UTIL_BinToHex(char* out, const void* bytes, uint32_t n, int terminate);

/// As UTIL_BinToHex; flag bit 0 terminates, bit 1 selects lower-case digits.
int UTIL_BinToHexEx(char* out, const void* bytes, uint32_t n, int flags);

/// Clears `size` output bytes, then converts pairs of hex characters into
/// consecutive bytes (at most `size`), stopping at the first pair that is not
/// two hex digits; when bigEndian is exactly 1 the `size` bytes are reversed.
void UTIL_HexStrToBytes(const char* hex, void* out, uint32_t size, int bigEndian);

/// Escapes `count` bytes; the output length (at most 2 * count).
uint32_t UTIL_EscapeBin(void* out, const void* data, uint32_t count);

/// Undoes the escaping of `count` input bytes; the output length. `out` may be
/// `data`. A '}' that is the last input byte has no partner: the data are malformed
/// (both sides of the GDB protocol refuse such a packet), the '}' is not written and
/// `*loneEscape`, when given, is set (cleared otherwise).
uint32_t UTIL_UnescapeBin(void* out, const void* data, uint32_t count, bool* loneEscape = nullptr);

/// Reverses `count` bytes in place.
void UTIL_ReverseBytes(void* bytes, uint32_t count);
