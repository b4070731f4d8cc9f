#pragma once
/// The built-in chip database of kelvo-sim: the chips that `--chip` selects,
/// each with its core and properties, vector-table placement and memory.
/// The rows live in chips.tsv; gen_chipdb.py turns them into this table.

#include <cstddef>
#include <cstdint>

/// One memory region of a chip.
struct ChipRegion {
    const char* name;
    uint64_t base;
    uint64_t size;
    uint32_t flags;  ///< bit 0 executable, bit 1 writable; every region is readable
};

/// Vector-mode bits of a chip.
enum : uint32_t {
    kVectorAtLowestCode = 1u << 0,  ///< the table lies at the lowest executable segment
    kVectorAtAddress = 1u << 1,     ///< the table lies at the chip's vector address
};

/// One chip of the database.
struct ChipEntry {
    const char* const* aliases;  ///< names under which `--chip` finds the chip
    size_t aliasCount;
    const char* const* features;  ///< the first one is the core and the architecture word
    size_t featureCount;
    uint32_t vectorMode;
    uint64_t vectorAddress;
    const ChipRegion* regions;
    size_t regionCount;
};

/// The database, in table order; it never changes.
const ChipEntry* ChipDatabase();
size_t ChipDatabaseCount();

/// The chip with this alias (exact, case-sensitive comparison), or null.
const ChipEntry* FindChip(const char* name);
