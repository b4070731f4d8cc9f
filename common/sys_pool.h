#pragma once
/// Memory pool: a chain of 4 MiB blocks from which small, 8-byte-aligned,
/// zero-filled pieces are cut by bumping a pointer, released only as a whole.
/// Built for the many small records of an XML tree. One thread at a time.

#include <cstdint>

/// One block of a pool; a pool is a pointer to its first block. The payload
/// lies directly behind this 24-byte header.
struct POOL_BLOCK {
    uint8_t* payload;    ///< start of the payload
    POOL_BLOCK* next;    ///< next block of the chain, null for the last
    uint32_t used;       ///< payload bytes handed out
    uint32_t capacity;   ///< payload bytes: 4 MiB, or the aligned request of a dedicated block
};

/// Payload size of a standard block.
constexpr uint32_t POOL_BLOCK_SIZE = 0x400000;

/// A new pool (its first, empty standard block), or null when memory runs out.
POOL_BLOCK* POOL_Create();

/// A zero-filled piece of `size` bytes rounded up to a multiple of 8, cut from
/// the first block with room; requests of 4 MiB or more get a dedicated block
/// at the end of the chain. Null when memory runs out or the pool is null.
void* POOL_Alloc(POOL_BLOCK* pool, uint32_t size);

/// Frees every block of the pool; returns null for the caller to store over
/// its pool pointer.
POOL_BLOCK* POOL_FreeAll(POOL_BLOCK* pool);
