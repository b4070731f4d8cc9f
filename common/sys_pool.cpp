/*
 * Cuts pieces from a chain of zeroed heap blocks, appending a block when no existing one has room.
 * Pieces are never returned singly, so the clearing done at block creation is enough to hand them
 * out zero-filled.
 */
#include "sys_pool.h"

#include <cstring>

#include "sys_mem.h"

static_assert(sizeof(POOL_BLOCK) == 24, "the payload follows a 24-byte header");

namespace {

POOL_BLOCK* NewBlock(uint32_t capacity) {
    const uint64_t total = uint64_t{capacity} + sizeof(POOL_BLOCK);
    // The allocator takes a 32-bit size, so a larger total would be truncated.
    if (total > 0xFFFFFFFFull) return nullptr;
    auto* raw = static_cast<uint8_t*>(SYS_MEM_AllocEx(static_cast<uint32_t>(total), "OTALLOC block"));
    if (!raw) return nullptr;
    std::memset(raw, 0, static_cast<size_t>(total));
    auto* block = reinterpret_cast<POOL_BLOCK*>(raw);
    block->payload = raw + sizeof(POOL_BLOCK);
    block->capacity = capacity;
    return block;
}

void Append(POOL_BLOCK* pool, POOL_BLOCK* block) {
    while (pool->next) pool = pool->next;
    pool->next = block;
}

}  // namespace

POOL_BLOCK* POOL_Create() { return NewBlock(POOL_BLOCK_SIZE); }

void* POOL_Alloc(POOL_BLOCK* pool, uint32_t size) {
    // A block made without a pool would belong to no chain and never be freed.
    if (!pool) return nullptr;
    // Rounds up to a multiple of 8 in 64 bits, so sizes near the 32-bit limit cannot wrap: 13
    // gives 20, masked to 16.
    const uint64_t aligned64 = (uint64_t{size} + 7) & ~uint64_t{7};
    if (aligned64 > 0xFFFFFFFFull) return nullptr;  // would not fit the 32-bit fields
    const auto aligned = static_cast<uint32_t>(aligned64);

    if (aligned >= POOL_BLOCK_SIZE) {
        POOL_BLOCK* block = NewBlock(aligned);
        if (!block) return nullptr;
        // Marked full at once, so later non-empty requests skip this block.
        block->used = aligned;
        Append(pool, block);
        return block->payload;
    }
    for (POOL_BLOCK* b = pool; b; b = b->next) {
        // used never exceeds capacity, so the unsigned difference cannot wrap.
        if (b->capacity - b->used >= aligned) {
            uint8_t* piece = b->payload + b->used;
            b->used += aligned;
            return piece;
        }
    }
    POOL_BLOCK* block = NewBlock(POOL_BLOCK_SIZE);
    if (!block) return nullptr;
    block->used = aligned;
    Append(pool, block);
    return block->payload;
}

POOL_BLOCK* POOL_FreeAll(POOL_BLOCK* pool) {
    while (pool) {
        // Read before the free, because the link lies inside the block being released.
        POOL_BLOCK* next = pool->next;
        SYS_MEM_Free(pool);
        pool = next;
    }
    return nullptr;
}
