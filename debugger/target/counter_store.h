#pragma once
/// Address-indexed stores that grow page by page: the counter stores (one
/// 64-bit counter per halfword of target address, for the code profile and
/// snapshots) and the two back-ends of the instruction cache (one 112-byte
/// instruction record per halfword). Each has a flat paged variant for 32-bit
/// address spaces and a sparse variant for 64-bit ones, built on the sparse
/// index table. No store is locked: one thread owns each.

#include <cstdint>
#include <iosfwd>
#include <vector>

// ---- sparse index table ----------------------------------------------------------
constexpr int kSptabSlots = 10;
constexpr uint8_t kSptabNoSlot = 255;
enum SPTAB_MODE { SPTAB_READ = 0, SPTAB_WRITE = 1 };
/// Takes a free slot (capacity 2^63, fan-out 0x200000, entry size 8): the slot
/// number, or 255 when none is free. With `ownedPointers` the entries are heap
/// records that the table frees with its tree.
uint8_t SPTAB_CreateSlot(bool ownedPointers);
/// Copies `count` entries from or into `buffer`: the number transferred.
uint64_t SPTAB_AccessRange(uint8_t slot, SPTAB_MODE mode, uint64_t first, uint64_t count, void* buffer);
/// Frees the slot's tree but keeps the slot.
void SPTAB_FreeSlotTree(uint8_t slot);
void SPTAB_ReleaseSlot(uint8_t slot);
/// Running count of entries written into the slot.
uint64_t SPTAB_WrittenCount(uint8_t slot);

// ---- counter stores -----------------------------------------------------------------
using MEMBE_STORE = void*;

/// The ten counter-store operations; MEMBE_SelectOps installs one set.
struct MEMBE_OPS {
    void (*Clear)(MEMBE_STORE store);
    MEMBE_STORE (*Create)();
    void (*Destroy)(MEMBE_STORE store);
    void (*Set)(MEMBE_STORE store, uint64_t addr, uint64_t value);
    void (*Increment)(MEMBE_STORE store, uint64_t addr);
    void (*Add)(MEMBE_STORE store, uint64_t addr, uint64_t delta);
    void (*Merge)(MEMBE_STORE dst, MEMBE_STORE src);
    uint64_t (*Get)(MEMBE_STORE store, uint64_t addr);
    void (*WriteRange)(MEMBE_STORE store, uint64_t addr, uint64_t count, const uint64_t* values);
    void (*ReadRange)(MEMBE_STORE store, uint64_t addr, uint64_t count, uint64_t* out);
};
extern MEMBE_OPS g_MembeOps;

constexpr uint64_t kMembeMagic = 0xCBC123CDA32102ABull;
constexpr int kMembeMaxStores = 8;

/// A new store for the address size (up to 4 bytes: flat), or null when 8
/// stores are registered or creation failed.
MEMBE_STORE MEMBE_SelectOps(uint32_t addrSize);
void MEMBE_Release(MEMBE_STORE store);
void MEMBE_SetTag(MEMBE_STORE store, uint64_t tag);
/// One program region to save: target address and memory size.
struct MEMBE_REGION {
    uint64_t addr;
    uint64_t size;
};
/// Writes the store's counters over the regions: 0, -1.
int MEMBE_Save(MEMBE_STORE store, std::ostream& out, const std::vector<MEMBE_REGION>& regions);
/// Reads a saved section: 0; -1 short or failed read; -2 no magic (nothing read).
int MEMBE_Load(MEMBE_STORE store, std::istream& in);
/// Text of the last failure ("out of memory").
const char* MEMBE_LastError();

// ---- instruction-cache back-ends ------------------------------------------------------
constexpr uint32_t kInstRecordSize = 112;
struct ICACHE_BACKEND {
    int (*Create)();
    void (*Free)();
    void (*Clear)();
    /// Stores a record (its second 32-bit word is its size).
    int (*Store)(uint64_t addr, const void* record);
    /// Loads the record at addr: its size, or -2/-1 when none is stored.
    int (*Load)(void* record, uint64_t addr);
};
const ICACHE_BACKEND& ICACHE_FlatBackend();
const ICACHE_BACKEND& ICACHE_SparseBackend();
