#pragma once
/// Memory buffer stores: copies of target memory with one state byte per byte
/// (0 valid, 1 not readable, 2 read pending, 3 unknown), grouped by memory
/// zone (the default zone has the empty name). A flat variant serves 32-bit
/// address spaces, a tree variant 64-bit ones. Bytes are kept in blocks of 128
/// made when first written (and the tree's pages in a hash map), so that a store's
/// memory follows the bytes written to it, however far apart their addresses lie. Used from one thread.

#include <cstdint>

constexpr uint8_t kMemValid = 0;
constexpr uint8_t kMemFailed = 1;
constexpr uint8_t kMemPending = 2;
constexpr uint8_t kMemUnknown = 3;
constexpr int kMemZonesMax = 16;

/// The twelve operations (a null zone name is the default zone).
struct MEMBUF_OPS {
    const char* (*Create)(int bigEndian);
    void (*FreeAll)();
    void (*InvalidateAll)();
    void (*InvalidateZone)(const char* zone);
    int (*WriteBytes)(const char* zone, uint64_t addr, uint64_t count, const uint8_t* data, const uint8_t* states);
    int (*WriteValue)(const char* zone, uint64_t addr, int size, uint64_t value);
    int (*SetStates)(const char* zone, uint64_t addr, uint64_t count, uint8_t state);
    int (*ReadBytes)(const char* zone, uint64_t addr, uint64_t count, uint8_t* data, uint8_t* states);
    int (*ReadValue)(const char* zone, uint64_t addr, int size, uint64_t* out);
    int (*CombinedState)(const char* zone, uint64_t addr, uint64_t count);
    int (*FindState)(const char* zone, uint64_t addr, uint64_t count, uint8_t state, uint64_t* outAddr);
    int (*Combine)(int a, int b);
};

const MEMBUF_OPS& MEMBUF_FlatOps();
const MEMBUF_OPS& MEMBUF_TreeOps();
