#pragma once
/// Loading and storing integers in either byte order, independent of the host's.
/// A byte-order flag selects big-endian when non-zero, little-endian when 0.
/// All lengths are fixed; no bounds checks.
///
/// UTIL_Load64 with its flag set is not the inverse of UTIL_Store64 with its flag
/// set: the load swaps two little-endian halves, the store writes true big-endian.

#include <cstdint>

uint16_t UTIL_Load16(const void* bytes, int bigEndian);
uint32_t UTIL_Load24(const void* bytes, int bigEndian);
uint32_t UTIL_Load32(const void* bytes, int bigEndian);
/// Flag 0: 64-bit little-endian. Flag non-zero: the first 4 bytes (little-endian)
/// are the high half, the next 4 (little-endian) the low half.
uint64_t UTIL_Load64(const void* bytes, int highWordFirst);
/// 64-bit little-endian.
uint64_t UTIL_LoadU64(const void* bytes);
/// UTIL_Load64 with the flag set.
uint64_t UTIL_LoadU64Swapped(const void* bytes);
/// 32-bit little-endian value at *p; *p moves on by 4.
uint32_t UTIL_ReadU32Advance(const uint8_t** p);
/// 64-bit little-endian value at *p; *p moves on by 8.
uint64_t UTIL_ReadU64Advance(const uint8_t** p);

/// Stores 4 bytes; returns `bytes`.
void* UTIL_Store32(void* bytes, uint32_t value, int bigEndian);
/// Stores 8 bytes (all big-endian when the flag is set); returns `bytes`.
void* UTIL_Store64(void* bytes, uint64_t value, int bigEndian);
void* UTIL_StoreU64BE(void* bytes, uint64_t value);
void* UTIL_StoreU64LE(void* bytes, uint64_t value);

uint32_t UTIL_Swap32(uint32_t value);
uint64_t UTIL_Swap64(uint64_t value);
/// out[i] = UTIL_Swap32(in[i]) for `count` words; out may be in.
void UTIL_Swap32Array(uint32_t* out, const uint32_t* in, uint32_t count);
