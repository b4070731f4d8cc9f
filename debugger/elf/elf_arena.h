#pragma once
/// The parser's arena: zeroed memory for the records that live exactly as long as
/// an open program file (file record and image, normalized headers and symbols,
/// side records), released all at once when the file is closed.
///
/// Requests below 500,000 bytes are carved from blocks of 1,000,000 bytes; larger
/// requests (file images, symbol arrays) get an allocation of their own kept in a
/// list, so they never waste a block. Nothing is reused before a reset, so every
/// allocation is zero. Sizes are rounded up to 8 bytes so that records placed
/// after an odd-sized one stay aligned.
///
/// There is one arena per parser file slot. ELF_ArenaAlloc serves the current
/// arena, which ELF_Open points at the slot it fills; closing a file resets the
/// arena of its own slot only, so closing one file never frees the records of
/// the other open file, and a file opened for a moment without debugging data
/// gives its memory back when it is closed.
///
/// Not locked: the parser's callers serialise their calls.

#include <cstdint>
#include <vector>

constexpr uint32_t ELF_ARENA_BLOCK_SIZE = 1000000;
constexpr uint32_t ELF_ARENA_LARGE_SIZE = 500000;
constexpr uint32_t ELF_ARENA_MAX_BLOCKS = 1000000;

/// One arena.
struct ELF_ARENA {
    std::vector<uint8_t*> blocks;  ///< block table; entries 0..blockIndex are allocated
    int64_t blockIndex = -1;       ///< current block, -1 before the first
    uint32_t used = ELF_ARENA_BLOCK_SIZE;  ///< bytes used in the current block
    void** large = nullptr;        ///< allocations of their own
    uint32_t largeCount = 0;
    uint32_t largeCapacity = 0;
};

/// Number of arenas: one per parser file slot.
constexpr int ELF_ARENA_COUNT = 2;

/// Index of the arena that ELF_ArenaAlloc serves (0 at start).
extern int ELF_ArenaSlot;

/// The arena of a slot (0 or 1); the current one for any other value.
ELF_ARENA* ELF_GetArena(int slot = -1);

/// `size` zeroed bytes from the current arena, or null when the system
/// allocation fails (the block index has moved on all the same).
void* ELF_ArenaAlloc(uint32_t size);

/// Frees everything the current arena handed out.
void ELF_ArenaReset();

/// Frees everything the arena of a slot handed out.
void ELF_ArenaResetSlot(int slot);

/// Bytes the arenas hold from the system (blocks and large allocations).
uint64_t ELF_ArenaBytesInUse();
