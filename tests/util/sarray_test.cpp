// Sorted chunked array and sorted value list: growth, insertion across chunk
// borders, floor search, range copies and the session-file section.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelvo_test_support.h"
#include "memory_session_stream.h"
#include "sarray.h"
#include "sarray_fixture.h"

using kelvo::test::Array8;

TEST(SArray, GrowsByWholeChunks) {
    Array8 arr(24);  // three elements per chunk
    // Seven elements at three per chunk need three chunks, which gives room for nine. The count
    // stays at seven, as capacity moves in whole chunks only.
    arr.Append({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(arr.a.chunkCount, 3u);
    EXPECT_EQ(arr.a.capacity, 9u);
    EXPECT_EQ(arr.a.count, 7);

    EXPECT_EQ(SARRAY_Grow(&arr.a, 5), 0);  // smaller than the capacity: nothing changes
    EXPECT_EQ(arr.a.chunkCount, 3u);
    // The argument is a total number of elements, not an increment: 10 exceeds the capacity of 9,
    // so one chunk is added and the capacity becomes 12.
    EXPECT_EQ(SARRAY_Grow(&arr.a, 10), 0);
    EXPECT_EQ(arr.a.chunkCount, 4u);
    EXPECT_EQ(arr.a.capacity, 12u);
    EXPECT_EQ(arr.a.count, 7);

    // A chunk size that is no multiple of the element size leaves its remainder unused.
    Array8 odd(1000, 24);
    // 1000 / 24 gives 41 whole elements and 16 spare bytes. The 42nd element therefore needs a
    // second chunk, and the capacity is 2 * 41 = 82.
    EXPECT_EQ(SARRAY_Grow(&odd.a, 42), 0);
    EXPECT_EQ(odd.a.chunkCount, 2u);
    EXPECT_EQ(odd.a.capacity, 82u);

    // The fixture's destructor frees the array once more, so SARRAY_Free has to accept an array
    // that is already empty.
    SARRAY_Free(&arr.a);
    EXPECT_EQ(arr.a.count, 0);
    EXPECT_EQ(arr.a.capacity, 0u);
    EXPECT_EQ(arr.a.chunkCount, 0u);
    EXPECT_EQ(arr.a.chunks, nullptr);
    EXPECT_EQ(arr.a.chunkBytes, 24u) << "settings survive a free";
}

TEST(SArray, RefusesBrokenSettings) {
    Array8 zero(100, 0);
    // An element size of 0 has to be refused before the elements per chunk are worked out, as that
    // would divide by zero.
    EXPECT_EQ(SARRAY_Grow(&zero.a, 1), -1);
    EXPECT_EQ(SARRAY_Append(&zero.a, 1), -1);
    Array8 small(4, 8);  // chunk smaller than one element
    EXPECT_EQ(SARRAY_Append(&small.a, 1), -1);
    Array8 wide(160, 16);  // Append takes at most 8 bytes of value
    // A 160-byte chunk would hold ten such elements, so the element size is the only reason for
    // this refusal.
    EXPECT_EQ(SARRAY_Append(&wide.a, 1), -1);
    int64_t key = 1;
    EXPECT_EQ(SARRAY_Find(&small.a, &key, SARRAY_CompareI64), -1);
}

TEST(SArray, FindWithinOneChunk) {
    Array8 arr(1000);
    arr.Append({10, 20, 20, 30});
    // Find returns the index of the last element that is not above the key. Among equal keys that
    // is the later one, here 2 and not 1; -1 means that every element is above the key.
    EXPECT_EQ(arr.Find(20), 2);
    EXPECT_EQ(arr.Find(25), 2);
    EXPECT_EQ(arr.Find(35), 3);
    EXPECT_EQ(arr.Find(5), -1);
    EXPECT_EQ(arr.Find(10), 0);
    EXPECT_EQ(arr.Find(30), 3);
}

TEST(SArray, FindAcrossChunks) {
    Array8 arr(24);
    arr.Append({10, 20, 30, 40, 50});
    // The chunks hold 10 20 30 and 40 50. The key 35 lies between them, so the search has to
    // settle on the end of the first chunk.
    EXPECT_EQ(arr.Find(35), 2) << "floor found in the first chunk";
    EXPECT_EQ(arr.Find(40), 3) << "first element of the second chunk";
    EXPECT_EQ(arr.Find(45), 3);
    EXPECT_EQ(arr.Find(99), 4);
    EXPECT_EQ(arr.Find(9), -1);
    EXPECT_EQ(SARRAY_Find(&arr.a, nullptr, nullptr), -1);

    // Chunks grown ahead of the count hold zeros; they must not take part.
    ASSERT_EQ(SARRAY_Grow(&arr.a, 30), 0);
    // The array now has ten chunks, and eight of them lie wholly past the five elements. A search
    // that looked at their zeros would take 0 as not above 99 and land there.
    EXPECT_EQ(arr.Find(99), 4);
    EXPECT_EQ(arr.Find(45), 3);

    Array8 empty(24);
    EXPECT_EQ(empty.Find(1), -1);
}

TEST(SArray, FindAgreesWithUpperBoundOnRandomKeys) {
    std::mt19937 rng(42);
    // These sizes give 1, 3, 100 and 12,500 elements per chunk, from a border at every element to
    // all keys in a single chunk.
    for (uint32_t chunkBytes : {8u, 24u, 800u, 100000u}) {
        Array8 arr(chunkBytes);
        std::vector<int64_t> keys(2000);
        // The cast comes before the subtraction so that keys below zero stay signed. Keys run from
        // -2500 to 2499, and the probes go past both ends.
        for (auto& k : keys) k = static_cast<int64_t>(rng() % 5000) - 2500;
        // Append adds at the end without sorting, so the keys must be in order before they go in,
        // or the floor search has no meaning.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (int64_t k : keys) arr.Append({k});
        for (int64_t probe = -2600; probe <= 2600; probe += 7) {
            const auto it = std::upper_bound(keys.begin(), keys.end(), probe);
            // upper_bound gives the first key above the probe, and the one before it is the floor.
            // With no key at or below the probe this becomes -1, the same value Find returns.
            const int64_t expected = (it - keys.begin()) - 1;
            ASSERT_EQ(arr.Find(probe), expected) << "chunk " << chunkBytes << " key " << probe;
        }
    }
}

TEST(SArray, FindWithThirtyTwoBitKeys) {
    SARRAY a{};
    a.chunkBytes = 8;
    a.elemSize = 4;
    a.floorSlot = &SARRAY_FloorSlot;
    // The value travels as unsigned 32 bits, so -5 is stored as 0xFFFFFFFB. Only a signed 32-bit
    // compare, passed to Find below, puts it before 0.
    for (int32_t v : {-5, 0, 7, 100000}) ASSERT_EQ(SARRAY_Append(&a, static_cast<uint32_t>(v)), 0);
    const int32_t keys[] = {-6, -5, -1, 6, 7, 200000};
    const int64_t expected[] = {-1, 0, 0, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(SARRAY_Find(&a, &keys[i], SARRAY_CompareI32), expected[i]) << keys[i];
    SARRAY_Free(&a);
}

TEST(SArray, InsertShiftsAcrossChunkBorders) {
    Array8 arr(24);
    arr.Append({10, 20, 30, 40, 50});
    const int64_t front[] = {1, 2};
    // All five elements move up by two, so 20 leaves slot 1 of the first chunk for slot 3, the
    // start of the second.
    ASSERT_EQ(SARRAY_Insert(&arr.a, 0, 2, front), 0);
    EXPECT_EQ(arr.All(), (std::vector<int64_t>{1, 2, 10, 20, 30, 40, 50}));
    const int64_t tail[] = {60, 70, 80, 90};
    ASSERT_EQ(SARRAY_Insert(&arr.a, arr.a.count, 4, tail), 0);  // at the count: appends
    const int64_t mid[] = {25, 26, 27, 28, 29};
    // The five new values bring the count from 11 to 16. That takes six chunks of three, hence the
    // capacity of 18 below.
    ASSERT_EQ(SARRAY_Insert(&arr.a, 4, 5, mid), 0);
    EXPECT_EQ(arr.All(), (std::vector<int64_t>{1, 2, 10, 20, 25, 26, 27, 28, 29, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(arr.a.capacity, 18u);

    EXPECT_EQ(SARRAY_Insert(&arr.a, arr.a.count + 1, 1, mid), -1);
    EXPECT_EQ(SARRAY_Insert(&arr.a, -1, 1, mid), -1);
    // A count of zero or a null source counts as success with nothing inserted, unlike the bad
    // positions above, which return -1.
    EXPECT_EQ(SARRAY_Insert(&arr.a, 0, 0, mid), 0);
    EXPECT_EQ(SARRAY_Insert(&arr.a, 0, 3, nullptr), 0);
    EXPECT_EQ(arr.a.count, 16);
}

TEST(SArray, InsertMatchesAVectorModel) {
    std::mt19937 rng(9);
    SARRAY a{};
    a.chunkBytes = 1000;  // 41 elements of 24 bytes, 16 bytes unused per chunk
    a.elemSize = 24;
    std::vector<std::array<uint8_t, 24>> model;
    for (int round = 0; round < 300; ++round) {
        // Up to 60 elements go in at once while a chunk holds 41, so some inserts are larger than
        // a whole chunk.
        const int64_t n = 1 + rng() % 60;
        // The + 1 lets the position equal the size, which is an append, and avoids a remainder by
        // zero in the first round, when the model is empty.
        const int64_t at = static_cast<int64_t>(rng() % (model.size() + 1));
        std::vector<std::array<uint8_t, 24>> add(static_cast<size_t>(n));
        for (auto& e : add)
            for (auto& b : e) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(SARRAY_Insert(&a, at, n, add.data()), 0);
        model.insert(model.begin() + at, add.begin(), add.end());
    }
    std::vector<std::array<uint8_t, 24>> all(model.size());
    ASSERT_EQ(SARRAY_GetRange(&a, 0, static_cast<int64_t>(all.size()), all.data()), static_cast<int64_t>(all.size()));
    EXPECT_TRUE(all == model);
    SARRAY_Free(&a);
}

TEST(SArray, SetGetAndRangeBounds) {
    Array8 arr(24);
    arr.Append({10, 20, 30, 40, 50});
    const int64_t v = 99;
    EXPECT_EQ(SARRAY_Set(&arr.a, 4, &v), 0);
    EXPECT_EQ(SARRAY_GetU64(&arr.a, 4), 99u);
    // Set replaces existing elements only. Index 5 equals the count and is refused, although the
    // second chunk still has a free slot there.
    EXPECT_EQ(SARRAY_Set(&arr.a, 5, &v), -1);
    EXPECT_EQ(SARRAY_Set(&arr.a, -1, &v), -1);
    // Outside the array the result is 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(SARRAY_GetU64(&arr.a, 5), 0u);
    EXPECT_EQ(SARRAY_GetU64(&arr.a, -1), 0u);

    int64_t out[4] = {};
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 1, 4, out), 4);  // over the chunk border
    EXPECT_EQ((std::vector<int64_t>(out, out + 4)), (std::vector<int64_t>{20, 30, 40, 99}));
    // Three elements from index 4 would reach index 6, but two chunks hold only 0 to 5. The whole
    // request is refused rather than cut short.
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 4, 3, out), 0) << "last element past the last chunk";
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 0, 0, out), 0);
    // Adding start and count here would overflow a signed 64-bit value, so the bounds check must
    // hold without that sum.
    EXPECT_EQ(SARRAY_GetRange(&arr.a, INT64_MAX, 2, out), 0);
}

// --- session-file section through a registered stream -----------------------

TEST(SArraySection, WithoutARegisteredStreamNothingIsWrittenOrRead) {
    // The registration is shared by the whole test program, so this test clears it first and does
    // not depend on which test ran before.
    kelvo::test::RemoveSessionStream();
    Array8 arr(24);
    arr.Append({1, 2});
    EXPECT_EQ(SARRAY_Save(&arr.a, nullptr), -1);
    EXPECT_EQ(SARRAY_Load(&arr.a, nullptr), -1);
    EXPECT_EQ(arr.a.count, 2) << "a failed load leaves the array alone";
}

TEST(SArraySection, LayoutThroughARegisteredStream) {
    kelvo::test::MemorySessionStream& stream = kelvo::test::InstallMemorySessionStream();
    // The two arrays use different chunk sizes on purpose: the section stores elements in
    // sequence, so 24-byte chunks can be read back into 800-byte ones.
    Array8 arr(24), back(800);
    arr.Append({-1, 5, 1000});
    ASSERT_EQ(SARRAY_Save(&arr.a, nullptr), 0);
    // tag, length (count * size + 12), count, element size, then the elements.
    ASSERT_EQ(stream.bytes.size(), 8u + 8 + 8 + 4 + 3 * 8);
    uint64_t tag = 0, length = 0;
    std::memcpy(&tag, stream.bytes.data(), 8);
    std::memcpy(&length, stream.bytes.data() + 8, 8);
    EXPECT_EQ(tag, SARRAY_SECTION_TAG);
    // The length covers what follows it: 8 bytes of count, 4 of element size and 24 of elements,
    // 36 in all. Tag and length add 16, which makes the 52 bytes checked above.
    EXPECT_EQ(length, 3u * 8 + 12);
    EXPECT_EQ(stream.progress, 3u * 8) << "each element reports its bytes";

    ASSERT_EQ(SARRAY_Load(&back.a, nullptr), 0);
    EXPECT_EQ(back.All(), arr.All());
    EXPECT_EQ(SARRAY_Load(&back.a, nullptr), -1) << "nothing left";
    kelvo::test::RemoveSessionStream();
}

// --- sorted value list ------------------------------------------------------

namespace {

// Fills the one global list that all these tests share. The values are stored as given, so callers
// must pass them sorted in the chosen order and no more of them than capacity.
void SetList(std::initializer_list<uint64_t> values, bool signedOrder, uint64_t capacity = 16) {
    SLIST& l = SLIST_TimeRefs;
    // Emptied before the resize, because SLIST_Grow refuses a capacity below the current count and
    // an earlier test may have left more values.
    l.count = 0;
    ASSERT_EQ(SLIST_Grow(&l, capacity), 0);
    for (uint64_t v : values) l.items[l.count++] = v;
    l.signedOrder = signedOrder;
}

}  // namespace

TEST(SList, FindFloorInBothOrders) {
    SetList({10, 20, 30}, false);
    EXPECT_EQ(SLIST_Find(20, nullptr), 1);
    EXPECT_EQ(SLIST_Find(25, nullptr), 1);
    EXPECT_EQ(SLIST_Find(5, nullptr), -1);
    EXPECT_EQ(SLIST_Find(~0ull, nullptr), 2);

    SetList({static_cast<uint64_t>(-50), static_cast<uint64_t>(-2), 7}, true);
    // With a null compare the list's own signedOrder decides. -3 lies between -50 and -2, so the
    // floor is index 0.
    EXPECT_EQ(SLIST_Find(static_cast<uint64_t>(-3), nullptr), 0);
    EXPECT_EQ(SLIST_Find(0, nullptr), 1);
    EXPECT_EQ(SLIST_Find(static_cast<uint64_t>(-100), nullptr), -1);
    EXPECT_EQ(SLIST_Find(0, SLIST_CompareUnsigned), -1) << "unsigned order sees the negatives as huge";

    SetList({}, false);
    EXPECT_EQ(SLIST_Find(1, nullptr), -1);
}

TEST(SList, RemoveShrinksAtAQuarter) {
    SetList({1, 2, 3, 4, 5}, false, 16);
    // The count drops from 5 to 4, a quarter of 16, and the capacity is halved to 8. The return
    // value is the removed element.
    EXPECT_EQ(SLIST_RemoveAt(0), 1u);
    EXPECT_EQ(SLIST_TimeRefs.count, 4);
    EXPECT_EQ(SLIST_TimeRefs.capacity, 8u);
    EXPECT_EQ(SLIST_RemoveAt(3), 5u);
    // A refused index also returns 0, so the count is checked below to show that nothing was
    // removed.
    EXPECT_EQ(SLIST_RemoveAt(3), 0u) << "index not below the count";
    EXPECT_EQ(SLIST_RemoveAt(-1), 0u);
    EXPECT_EQ(SLIST_TimeRefs.count, 3);
    EXPECT_EQ(std::vector<uint64_t>(SLIST_TimeRefs.items, SLIST_TimeRefs.items + 3), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 2), -1) << "shrinking below the count would lose values";
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 0), -1);
    // Capacity 0 was refused while three values remained. Once the list is empty the same call
    // succeeds and leaves items null.
    SLIST_TimeRefs.count = 0;
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 0), 0);
    EXPECT_EQ(SLIST_TimeRefs.items, nullptr);
}
