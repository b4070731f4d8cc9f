#include "elf_arena.h"

#include <cstdlib>
#include <cstring>

namespace {

ELF_ARENA g_Arenas[ELF_ARENA_COUNT];
uint64_t g_LargeBytes[ELF_ARENA_COUNT];

int CurrentSlot() { return (ELF_ArenaSlot >= 0 && ELF_ArenaSlot < ELF_ARENA_COUNT) ? ELF_ArenaSlot : 0; }

void* AllocLarge(ELF_ARENA* a, uint32_t size, int slot) {
    if (a->largeCount >= a->largeCapacity) {
        const uint32_t wanted = (2 * a->largeCapacity < 9) ? 10 : 2 * a->largeCapacity;
        void** grown = static_cast<void**>(std::realloc(a->large, wanted * sizeof(void*)));
        if (!grown) {
            a->largeCapacity = 0;
            return nullptr;
        }
        a->large = grown;
        a->largeCapacity = wanted;
    }
    void* p = std::calloc(1, size);
    if (!p) return nullptr;
    a->large[a->largeCount++] = p;
    g_LargeBytes[slot] += size;
    return p;
}

}  // namespace

int ELF_ArenaSlot = 0;

ELF_ARENA* ELF_GetArena(int slot) {
    if (slot < 0 || slot >= ELF_ARENA_COUNT) slot = CurrentSlot();
    return &g_Arenas[slot];
}

void* ELF_ArenaAlloc(uint32_t size) {
    const int slot = CurrentSlot();
    ELF_ARENA* a = &g_Arenas[slot];
    if (size >= ELF_ARENA_LARGE_SIZE) return AllocLarge(a, size, slot);
    size = (size + 7u) & ~7u;
    // A fresh arena has no current block (index -1): even an empty request
    // opens the first block rather than reading before the table.
    if (a->blockIndex >= 0 && a->used + size <= ELF_ARENA_BLOCK_SIZE) {
        uint8_t* p = a->blocks[static_cast<size_t>(a->blockIndex)] + a->used;
        a->used += size;
        // Zero already, and written so that the first touch of a block's page is a
        // write: a page first read maps the zero page, and the write after it costs
        // a second fault and a TLB flush on every core the process runs on.
        std::memset(p, 0, size);
        return p;
    }
    if (a->blockIndex + 1 >= static_cast<int64_t>(ELF_ARENA_MAX_BLOCKS)) return nullptr;
    a->blockIndex++;
    if (a->blocks.size() <= static_cast<size_t>(a->blockIndex)) a->blocks.resize(a->blockIndex + 1, nullptr);
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, ELF_ARENA_BLOCK_SIZE));
    a->blocks[static_cast<size_t>(a->blockIndex)] = block;
    if (!block) {
        // The index has moved on: the next request opens a further block, and the
        // empty entry is skipped by the reset.
        a->used = ELF_ARENA_BLOCK_SIZE;
        return nullptr;
    }
    a->used = size;
    std::memset(block, 0, size);
    return block;
}

void ELF_ArenaResetSlot(int slot) {
    if (slot < 0 || slot >= ELF_ARENA_COUNT) return;
    ELF_ARENA* a = &g_Arenas[slot];
    for (uint32_t i = 0; i < a->largeCount; i++) std::free(a->large[i]);
    std::free(a->large);
    a->large = nullptr;
    a->largeCount = 0;
    a->largeCapacity = 0;
    for (int64_t i = 0; i <= a->blockIndex && i < static_cast<int64_t>(a->blocks.size()); i++) std::free(a->blocks[i]);
    a->blocks.clear();
    a->blocks.shrink_to_fit();
    a->used = ELF_ARENA_BLOCK_SIZE;
    a->blockIndex = -1;
    g_LargeBytes[slot] = 0;
}

void ELF_ArenaReset() { ELF_ArenaResetSlot(CurrentSlot()); }

uint64_t ELF_ArenaBytesInUse() {
    uint64_t total = 0;
    for (int s = 0; s < ELF_ARENA_COUNT; s++)
        total += g_LargeBytes[s] + static_cast<uint64_t>(g_Arenas[s].blockIndex + 1) * ELF_ARENA_BLOCK_SIZE;
    return total;
}
