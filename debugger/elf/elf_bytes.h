#pragma once
/// Bounds-checked reading of ELF fields in the file's byte order. Internal to the
/// parser: every field read from the image goes through a range test first.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace elf_bytes {

/// True when [offset, offset + length) lies inside a buffer of `size` bytes.
inline bool InRange(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

/// offset + index * stride + length stays inside `size`, without overflow.
inline bool EntryInRange(uint64_t offset, uint64_t index, uint64_t stride, uint64_t length, uint64_t size) {
    if (stride != 0 && index > (UINT64_MAX - length) / stride) return false;
    const uint64_t rel = index * stride;
    if (rel > UINT64_MAX - offset) return false;
    return InRange(offset + rel, length, size);
}

inline uint16_t U16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}
constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

inline uint32_t U32(const uint8_t* p, bool bigEndian) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return bigEndian != kHostBigEndian ? __builtin_bswap32(v) : v;
}
inline uint64_t U64(const uint8_t* p, bool bigEndian) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return bigEndian != kHostBigEndian ? __builtin_bswap64(v) : v;
}
/// A word of the file's class: 4 bytes widened without sign extension, or 8 bytes.
inline uint64_t Word(const uint8_t* p, bool is64, bool bigEndian) {
    return is64 ? U64(p, bigEndian) : U32(p, bigEndian);
}

/// A field of `width` bytes (1, 2, 4 or 8), widened without sign extension.
inline uint64_t Sized(const uint8_t* p, size_t width, bool bigEndian) {
    switch (width) {
    case 1: return p[0];
    case 2: return U16(p, bigEndian);
    case 4: return U32(p, bigEndian);
    default: return U64(p, bigEndian);
    }
}

}  // namespace elf_bytes

/// `out->field` = the field of that name of the on-file record type `Rec` at `p`, read in
/// the record's own width and byte order: one reader serves the 32- and 64-bit records.
#define ELF_READ_FIELD(out, p, Rec, field, bigEndian) \
    ((out)->field = static_cast<decltype((out)->field)>( \
         ::elf_bytes::Sized((p) + offsetof(Rec, field), sizeof(Rec::field), (bigEndian))))
