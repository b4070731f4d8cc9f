// The parser's arena and its hash map with prime bucket counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "elf_arena.h"
#include "elf_hashmap.h"

namespace {

// Each test starts and ends with the arena of slot 0 reset, because the arenas are global state
// that outlives a test: a block left open by one test would upset the next one's checks on
// blockIndex and used.
class Arena : public ::testing::Test {
protected:
    void SetUp() override {
        // The slot comes first: ELF_ArenaAlloc and ELF_GetArena without an argument work on the
        // slot selected here.
        ELF_ArenaSlot = 0;
        ELF_ArenaReset();
    }
    void TearDown() override { ELF_ArenaReset(); }
};

TEST_F(Arena, BlocksAndLargeAllocations) {
    ELF_ARENA* a = ELF_GetArena();
    EXPECT_EQ(a->blockIndex, -1);
    uint8_t* first = static_cast<uint8_t*>(ELF_ArenaAlloc(16));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->blockIndex, 0);
    EXPECT_EQ(first, a->blocks[0]);  // the first request opens block 0 and gets its start
    EXPECT_EQ(a->used, 16u);

    // 600,000 bytes are kept apart: the block position does not move.
    void* big = ELF_ArenaAlloc(600000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(a->blockIndex, 0);
    EXPECT_EQ(a->used, 16u);
    EXPECT_EQ(a->largeCount, 1u);
    EXPECT_EQ(a->largeCapacity, 10u);
    ELF_ArenaAlloc(600000);
    EXPECT_EQ(a->largeCount, 2u);
    EXPECT_EQ(a->largeCapacity, 10u);

    // 400,000 bytes after 700,000 used open the next block.
    ELF_ArenaAlloc(300000);
    // 16 + 300,000 + 399,984 = 700,000. All three sizes are multiples of 8, so alignment adds
    // nothing to the sum. The next 400,000 do not fit in what is left of block 0, and used starts
    // again from the new block's beginning.
    ELF_ArenaAlloc(400000 - 16);
    EXPECT_EQ(a->used, 700000u);
    uint8_t* next = static_cast<uint8_t*>(ELF_ArenaAlloc(400000));
    EXPECT_EQ(a->blockIndex, 1);
    EXPECT_EQ(next, a->blocks[1]);
    EXPECT_EQ(a->used, 400000u);
}

TEST_F(Arena, EveryAllocationIsZeroAndAlignedAndResetFreesAll) {
    for (uint32_t size : {1u, 3u, 24u, 499999u, 500000u, 700000u}) {
        uint8_t* p = static_cast<uint8_t*>(ELF_ArenaAlloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
        for (uint32_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size;
        // The pattern makes the zero check above catch overlaps too: a later allocation that
        // shared bytes with this one would read 0xAB instead of 0.
        std::memset(p, 0xAB, size);
    }
    EXPECT_GT(ELF_ArenaBytesInUse(), 0u);
    ELF_ArenaReset();
    ELF_ARENA* a = ELF_GetArena();
    EXPECT_EQ(a->blockIndex, -1);
    // With no block open, used stands at the full block size, so a fresh arena looks full and the
    // first request of even one byte has to open block 0.
    EXPECT_EQ(a->used, ELF_ARENA_BLOCK_SIZE);
    EXPECT_EQ(a->largeCount, 0u);
    EXPECT_EQ(a->largeCapacity, 0u);
    EXPECT_EQ(ELF_ArenaBytesInUse(), 0u);
}

// An empty request on a fresh arena once read before the block table.
TEST_F(Arena, EmptyRequestsAreValid) {
    ELF_ARENA* a = ELF_GetArena();
    ASSERT_EQ(a->blockIndex, -1);
    void* empty = ELF_ArenaAlloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(a->blockIndex, 0);
    EXPECT_EQ(a->used, 0u);
    void* next = ELF_ArenaAlloc(8);
    EXPECT_EQ(next, empty) << "an empty request takes no room";
    EXPECT_NE(ELF_ArenaAlloc(0), nullptr);
}

TEST_F(Arena, SlotsHaveArenasOfTheirOwn) {
    ELF_ArenaSlot = 1;
    void* one = ELF_ArenaAlloc(32);
    ELF_ArenaSlot = 0;
    void* zero = ELF_ArenaAlloc(32);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(zero, nullptr);
    // Slot 0 is still the selected one here; the reset goes by its argument, not by ELF_ArenaSlot.
    ELF_ArenaResetSlot(1);
    EXPECT_EQ(ELF_GetArena(1)->blockIndex, -1);
    EXPECT_EQ(ELF_GetArena(0)->blockIndex, 0);
    std::memset(zero, 1, 32);  // still ours (ASan would object otherwise)
}

// ---------------------------------------------------------------------------

struct MapDeleter {
    // Frees the map on every way out of a test, also when an ASSERT returns early.
    void operator()(ELF_HASHMAP* m) const { HMAP_Free(m); }
};
using MapPtr = std::unique_ptr<ELF_HASHMAP, MapDeleter>;

TEST(HashMap, CreationDefaults) {
    MapPtr a(HMAP_Create(0, 0, false));
    EXPECT_EQ(a->bucketCount, 1021u);
    EXPECT_EQ(a->bucketLimit, 10u);
    MapPtr b(HMAP_Create(2, 3, true));
    EXPECT_EQ(b->bucketCount, 4u);
    EXPECT_EQ(b->bucketLimit, 3u);
    EXPECT_EQ(b->allowDuplicates, 1);
    // 0 is the answer for "not found" as well as for a null map, so a stored value of 0 could not
    // be told from a missing key. The tests here store values from 1 up.
    EXPECT_EQ(HMAP_Find(nullptr, 5), 0u);
    EXPECT_EQ(HMAP_Find(a.get(), 5), 0u);
    EXPECT_EQ(HMAP_Insert(nullptr, 1, 2), 0);
}

TEST(HashMap, GrowsToPrimeSizes) {
    MapPtr m(HMAP_Create(97, 1, false));
    // The value comes before the key: key k holds k * 10. With one entry allowed per bucket, 97
    // buckets are full after 97 entries and the 98th makes the map grow.
    for (uint64_t k = 1; k <= 97; k++) ASSERT_EQ(HMAP_Insert(m.get(), k * 10, k), 0);
    EXPECT_EQ(m->bucketCount, 97u);  // full, not yet grown
    EXPECT_EQ(m->count, 97u);
    ASSERT_EQ(HMAP_Insert(m.get(), 980, 98), 0);
    EXPECT_EQ(m->bucketCount, 997u);  // 2 x 97 = 194, below 1,000
    for (uint64_t k = 1; k <= 98; k++) EXPECT_EQ(HMAP_Find(m.get(), k), k * 10) << k;

    const struct {
        uint64_t from, to;
    } steps[] = {{4, 97}, {49, 97}, {50, 997}, {997, 9967}, {9967, 99991}, {99991, 999983}, {999983, 2666614}};
    for (const auto& s : steps) {
        MapPtr g(HMAP_CreateExact(s.from, 1, false));
        ASSERT_EQ(HMAP_Grow(g.get()), 0);
        EXPECT_EQ(g->bucketCount, s.to) << s.from;
    }
}

TEST(HashMap, ReplaceOrKeepDuplicates) {
    MapPtr unique(HMAP_Create(0, 0, false));
    HMAP_Insert(unique.get(), 1, 42);
    // Same key, new value: the entry is overwritten and the count stays at 1.
    HMAP_Insert(unique.get(), 2, 42);
    EXPECT_EQ(unique->count, 1u);
    EXPECT_EQ(HMAP_Find(unique.get(), 42), 2u);

    MapPtr dup(HMAP_Create(0, 0, true));
    HMAP_Insert(dup.get(), 1, 42);
    HMAP_Insert(dup.get(), 2, 42);
    EXPECT_EQ(dup->count, 2u);
    EXPECT_EQ(HMAP_Find(dup.get(), 42), 1u);  // the first one inserted
}

TEST(HashMap, ReservedKeyIsDroppedAtGrowth) {
    MapPtr m(HMAP_CreateExact(5, 1, false));
    HMAP_Insert(m.get(), 7, ELF_HASHMAP_RESERVED_KEY);
    HMAP_Insert(m.get(), 8, 1);
    EXPECT_EQ(HMAP_Find(m.get(), ELF_HASHMAP_RESERVED_KEY), 7u);
    // Two entries do not fill five buckets, so growth is forced by hand. Until then the reserved
    // key is found like any other; moving to the new buckets leaves it out and the count falls
    // from 2 to 1.
    ASSERT_EQ(HMAP_Grow(m.get()), 0);
    EXPECT_EQ(HMAP_Find(m.get(), ELF_HASHMAP_RESERVED_KEY), 0u);
    EXPECT_EQ(HMAP_Find(m.get(), 1), 8u);
    EXPECT_EQ(m->count, 1u);
}

TEST(HashMap, ManyKeysWithCollidingResiduesAllFound) {
    // Keys that share their residue modulo the bucket count probe the same first
    // buckets; with bucket limit 1 every one must still be found after growths.
    MapPtr m(HMAP_CreateExact(1021, 1, false));
    const uint64_t n = 30000;
    // Every key is 3 modulo 1021 (3, 1024, 2045, ...), so all of them start out competing for the
    // same buckets.
    for (uint64_t i = 0; i < n; i++) ASSERT_EQ(HMAP_Insert(m.get(), i + 1, i * 1021 + 3), 0);
    EXPECT_EQ(m->count, n);
    for (uint64_t i = 0; i < n; i++) ASSERT_EQ(HMAP_Find(m.get(), i * 1021 + 3), i + 1) << i;
    // Key 5 has residue 5 and was never inserted: a crowded map must still report a missing key as
    // 0.
    EXPECT_EQ(HMAP_Find(m.get(), 5), 0u);
}

}  // namespace
