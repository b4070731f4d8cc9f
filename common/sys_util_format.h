#pragma once
/// Formatting of addresses, IP addresses and version numbers. Each function
/// takes an output buffer and its size, cuts the text at it (always terminated)
/// and returns the buffer.

#include <cstdint>

/// "0x" and 8 upper-case hex digits for values below 2^32, else 16 digits.
char* UTIL_FormatHex64(char* out, uint32_t size, uint64_t value);
/// As UTIL_FormatHex64; flag bit 0 drops the "0x", bit 1 gives lower case.
char* UTIL_FormatHex64Ex(char* out, uint32_t size, uint64_t value, int flags);

/// Dotted decimal of the address as it lies in memory in network order: the
/// lowest byte of the value is the first number.
char* UTIL_IPv4ToText(uint32_t address, char* out, uint32_t size);
/// All 8 groups of four lower-case hex digits, no zero compression.
char* UTIL_IPv6ToText(const uint8_t address[16], char* out, uint32_t size);

/// major.minor.revision of major * 10000 + minor * 100 + revision, without
/// leading zeros: 21004 gives "2.10.4". The buffer needs 9 bytes while major
/// stays below 100, 13 bytes for any value.
char* UTIL_FormatVersion(char* out, uint32_t version);
