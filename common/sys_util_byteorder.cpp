/*
 * Assembles and splits integers byte by byte with shifts, so neither the host's byte order nor the
 * pointer's alignment matters to the loads and stores. These share LoadN and StoreN, and the
 * public functions choose width and order. The swap functions work on whole integers instead.
 */
#include "sys_util_byteorder.h"

namespace {

uint64_t LoadN(const void* bytes, int n, bool bigEndian) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    uint64_t v = 0;
    // i counts from the least significant byte, which stands last in big-endian order: the bytes
    // 12 34 give 0x1234 with the flag set and 0x3412 without.
    for (int i = 0; i < n; ++i) v |= uint64_t{b[bigEndian ? n - 1 - i : i]} << (8 * i);
    return v;
}

void StoreN(void* bytes, uint64_t v, int n, bool bigEndian) {
    auto* b = static_cast<uint8_t*>(bytes);
    // Mirrors the index as LoadN does, so a value stored and loaded with the same order comes back
    // unchanged.
    for (int i = 0; i < n; ++i) b[bigEndian ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint16_t UTIL_Load16(const void* bytes, int bigEndian) {
    return static_cast<uint16_t>(LoadN(bytes, 2, bigEndian != 0));
}
uint32_t UTIL_Load24(const void* bytes, int bigEndian) {
    return static_cast<uint32_t>(LoadN(bytes, 3, bigEndian != 0));
}
uint32_t UTIL_Load32(const void* bytes, int bigEndian) {
    return static_cast<uint32_t>(LoadN(bytes, 4, bigEndian != 0));
}

uint64_t UTIL_Load64(const void* bytes, int highWordFirst) {
    if (!highWordFirst) return LoadN(bytes, 8, false);
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The bytes 01 to 08 give 0x0403020108070605 here, where a true big-endian load would give
    // 0x0102030405060708.
    return LoadN(b, 4, false) << 32 | LoadN(b + 4, 4, false);
}

uint64_t UTIL_LoadU64(const void* bytes) { return LoadN(bytes, 8, false); }
uint64_t UTIL_LoadU64Swapped(const void* bytes) { return UTIL_Load64(bytes, 1); }

uint32_t UTIL_ReadU32Advance(const uint8_t** p) {
    const auto v = static_cast<uint32_t>(LoadN(*p, 4, false));
    *p += 4;
    return v;
}

uint64_t UTIL_ReadU64Advance(const uint8_t** p) {
    const uint64_t v = LoadN(*p, 8, false);
    *p += 8;
    return v;
}

void* UTIL_Store32(void* bytes, uint32_t value, int bigEndian) {
    StoreN(bytes, value, 4, bigEndian != 0);
    return bytes;
}

void* UTIL_Store64(void* bytes, uint64_t value, int bigEndian) {
    StoreN(bytes, value, 8, bigEndian != 0);
    return bytes;
}

void* UTIL_StoreU64BE(void* bytes, uint64_t value) { return UTIL_Store64(bytes, value, 1); }
void* UTIL_StoreU64LE(void* bytes, uint64_t value) { return UTIL_Store64(bytes, value, 0); }

uint32_t UTIL_Swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t UTIL_Swap64(uint64_t v) { return __builtin_bswap64(v); }

void UTIL_Swap32Array(uint32_t* out, const uint32_t* in, uint32_t count) {
    // Each word is read before its own slot is written, which is what makes swapping in place
    // work.
    for (uint32_t i = 0; i < count; ++i) out[i] = __builtin_bswap32(in[i]);
}
