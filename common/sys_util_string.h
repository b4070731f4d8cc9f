#pragma once
/// NUL-terminated texts with size limits, and character classes. Case folding
/// maps 'A'-'Z' to 'a'-'z' and leaves every other byte unchanged.

#include <cstddef>
#include <cstdint>

size_t UTIL_StrLen(const char* text);

/// Copies at most size - 1 characters and always terminates. Returns the
/// source length + 1 (also when the copy was cut), or -1 (nothing copied) when
/// a pointer is null or size is 0.
int UTIL_CopyString(char* out, const char* text, uint32_t size);

/// Appends as much of `text` as fits behind the current text of `out` within
/// `size` bytes and terminates; nothing when `out` holds no terminator within
/// `size`.
void UTIL_AppendString(char* out, const char* text, uint32_t size);

/// Copies `count` bytes; 1.
int UTIL_MemCopy(void* out, const void* in, uint32_t count);

/// Difference of the first pair of folded characters that differ (as signed
/// bytes); 0 when equal.
int UTIL_CompareNoCase(const char* a, const char* b);
/// As UTIL_CompareNoCase over at most n characters.
int UTIL_CompareNoCaseN(const char* a, const char* b, uint32_t n);

/// 1 for '0'-'9', else 0.
int UTIL_IsDigit(int c);
/// 1 for 0-9, A-Z, a-z and '_', else 0.
int UTIL_IsIdentChar(int c);
/// 1 for 0x20-0x7E, else 0.
int UTIL_IsPrintable(int c);

/// The distance between two pointers in bytes, as an unsigned 32-bit value.
uint32_t UTIL_PtrDiff(const void* a, const void* b);
