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
#include "sarray.h"
#include "sfile.h"
#include "snapshot_progress.h"

namespace {

/// An array of 8-byte keys as the debug-information reader sets one up.
struct Array8 {
    SARRAY a{};
    explicit Array8(uint32_t chunkBytes, uint32_t elemSize = 8) {
        a.chunkBytes = chunkBytes;
        a.elemSize = elemSize;
        a.compare = SARRAY_CompareI64;
        a.floorSlot = &SARRAY_FloorSlot;
    }
    ~Array8() { SARRAY_Free(&a); }
    void Append(std::initializer_list<int64_t> values) {
        for (int64_t v : values) ASSERT_EQ(SARRAY_Append(&a, static_cast<uint64_t>(v)), 0);
    }
    int64_t Find(int64_t key) { return SARRAY_Find(&a, &key, a.compare); }
    std::vector<int64_t> All() {
        std::vector<int64_t> v(static_cast<size_t>(a.count));
        if (!v.empty()) {
            EXPECT_EQ(SARRAY_GetRange(&a, 0, a.count, v.data()), a.count);
        }
        return v;
    }
};

}  // namespace

TEST(SArray, GrowsByWholeChunks) {
    Array8 arr(24);  // three elements per chunk
    arr.Append({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(arr.a.chunkCount, 3u);
    EXPECT_EQ(arr.a.capacity, 9u);
    EXPECT_EQ(arr.a.count, 7);

    EXPECT_EQ(SARRAY_Grow(&arr.a, 5), 0);  // smaller than the capacity: nothing changes
    EXPECT_EQ(arr.a.chunkCount, 3u);
    EXPECT_EQ(SARRAY_Grow(&arr.a, 10), 0);
    EXPECT_EQ(arr.a.chunkCount, 4u);
    EXPECT_EQ(arr.a.capacity, 12u);
    EXPECT_EQ(arr.a.count, 7);

    // A chunk size that is no multiple of the element size leaves its remainder unused.
    Array8 odd(1000, 24);
    EXPECT_EQ(SARRAY_Grow(&odd.a, 42), 0);
    EXPECT_EQ(odd.a.chunkCount, 2u);
    EXPECT_EQ(odd.a.capacity, 82u);

    SARRAY_Free(&arr.a);
    EXPECT_EQ(arr.a.count, 0);
    EXPECT_EQ(arr.a.capacity, 0u);
    EXPECT_EQ(arr.a.chunkCount, 0u);
    EXPECT_EQ(arr.a.chunks, nullptr);
    EXPECT_EQ(arr.a.chunkBytes, 24u) << "settings survive a free";
}

TEST(SArray, RefusesBrokenSettings) {
    Array8 zero(100, 0);
    EXPECT_EQ(SARRAY_Grow(&zero.a, 1), -1);
    EXPECT_EQ(SARRAY_Append(&zero.a, 1), -1);
    Array8 small(4, 8);  // chunk smaller than one element
    EXPECT_EQ(SARRAY_Append(&small.a, 1), -1);
    Array8 wide(160, 16);  // Append takes at most 8 bytes of value
    EXPECT_EQ(SARRAY_Append(&wide.a, 1), -1);
    int64_t key = 1;
    EXPECT_EQ(SARRAY_Find(&small.a, &key, SARRAY_CompareI64), -1);
}

TEST(SArray, FindWithinOneChunk) {
    Array8 arr(1000);
    arr.Append({10, 20, 20, 30});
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
    EXPECT_EQ(arr.Find(35), 2) << "floor found in the first chunk";
    EXPECT_EQ(arr.Find(40), 3) << "first element of the second chunk";
    EXPECT_EQ(arr.Find(45), 3);
    EXPECT_EQ(arr.Find(99), 4);
    EXPECT_EQ(arr.Find(9), -1);
    EXPECT_EQ(SARRAY_Find(&arr.a, nullptr, nullptr), -1);

    // Chunks grown ahead of the count hold zeros; they must not take part.
    ASSERT_EQ(SARRAY_Grow(&arr.a, 30), 0);
    EXPECT_EQ(arr.Find(99), 4);
    EXPECT_EQ(arr.Find(45), 3);

    Array8 empty(24);
    EXPECT_EQ(empty.Find(1), -1);
}

TEST(SArray, FindAgreesWithUpperBoundOnRandomKeys) {
    std::mt19937 rng(42);
    for (uint32_t chunkBytes : {8u, 24u, 800u, 100000u}) {
        Array8 arr(chunkBytes);
        std::vector<int64_t> keys(2000);
        for (auto& k : keys) k = static_cast<int64_t>(rng() % 5000) - 2500;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (int64_t k : keys) arr.Append({k});
        for (int64_t probe = -2600; probe <= 2600; probe += 7) {
            const auto it = std::upper_bound(keys.begin(), keys.end(), probe);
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
    ASSERT_EQ(SARRAY_Insert(&arr.a, 0, 2, front), 0);
    EXPECT_EQ(arr.All(), (std::vector<int64_t>{1, 2, 10, 20, 30, 40, 50}));
    const int64_t tail[] = {60, 70, 80, 90};
    ASSERT_EQ(SARRAY_Insert(&arr.a, arr.a.count, 4, tail), 0);  // at the count: appends
    const int64_t mid[] = {25, 26, 27, 28, 29};
    ASSERT_EQ(SARRAY_Insert(&arr.a, 4, 5, mid), 0);
    EXPECT_EQ(arr.All(), (std::vector<int64_t>{1, 2, 10, 20, 25, 26, 27, 28, 29, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(arr.a.capacity, 18u);

    EXPECT_EQ(SARRAY_Insert(&arr.a, arr.a.count + 1, 1, mid), -1);
    EXPECT_EQ(SARRAY_Insert(&arr.a, -1, 1, mid), -1);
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
        const int64_t n = 1 + rng() % 60;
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
    EXPECT_EQ(SARRAY_Set(&arr.a, 5, &v), -1);
    EXPECT_EQ(SARRAY_Set(&arr.a, -1, &v), -1);
    EXPECT_EQ(SARRAY_GetU64(&arr.a, 5), 0u);
    EXPECT_EQ(SARRAY_GetU64(&arr.a, -1), 0u);

    int64_t out[4] = {};
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 1, 4, out), 4);  // over the chunk border
    EXPECT_EQ((std::vector<int64_t>(out, out + 4)), (std::vector<int64_t>{20, 30, 40, 99}));
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 4, 3, out), 0) << "last element past the last chunk";
    EXPECT_EQ(SARRAY_GetRange(&arr.a, 0, 0, out), 0);
    EXPECT_EQ(SARRAY_GetRange(&arr.a, INT64_MAX, 2, out), 0);
}

// --- session-file section ---------------------------------------------------

namespace {

std::vector<uint32_t> g_percentages;

}  // namespace

TEST(SArraySection, SaveAndLoadThroughASessionFile) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "arrays.hsnap").string();
    Array8 big(800), empty(24), narrow(12, 4);
    for (int64_t i = 0; i < 5000; ++i) big.Append({i * 3 - 7000});
    narrow.Append({1, 2, 3, 4, 5});

    g_percentages.clear();
    SNAP_Progress = {5000 * 8, 0.0, 0, [](uint32_t p) { g_percentages.push_back(p); }};
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SFILE_Open(path.c_str(), SFILE_MODE_WRITE), f) << "the same name gives the same file";
    ASSERT_EQ(SARRAY_Save(&big.a, f), 0);
    ASSERT_EQ(SARRAY_Save(&empty.a, f), 0);
    ASSERT_EQ(SARRAY_Save(&narrow.a, f), 0);
    ASSERT_EQ(SFILE_Close(f), 0);
    SNAP_Progress = {};
    ASSERT_FALSE(g_percentages.empty());
    EXPECT_TRUE(std::is_sorted(g_percentages.begin(), g_percentages.end()));
    EXPECT_GE(g_percentages.back(), 98u);

    f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    Array8 big2(1000), empty2(24), narrow2(400, 4);  // chunk sizes are the reader's own
    ASSERT_EQ(SARRAY_Load(&big2.a, f), 0);
    ASSERT_EQ(SARRAY_Load(&empty2.a, f), 0);
    ASSERT_EQ(SARRAY_Load(&narrow2.a, f), 0);
    EXPECT_EQ(big2.All(), big.All());
    EXPECT_EQ(empty2.a.count, 0);
    EXPECT_EQ(narrow2.a.count, 5);
    EXPECT_EQ(SARRAY_GetU64(&big2.a, 4999), static_cast<uint64_t>(4999 * 3 - 7000));
    EXPECT_EQ(SARRAY_Load(&big2.a, f), -1) << "nothing left";
    SFILE_Close(f);
}

namespace {

/// Writes raw body bytes through the session layer.
void WriteBody(const std::string& path, const std::vector<uint8_t>& body) {
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SFILE_Write(f, body.data(), static_cast<uint32_t>(body.size())), 0);
    ASSERT_EQ(SFILE_Close(f), 0);
}

void Put(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

TEST(SArraySection, EmptyArrayWritesOnlyTheHeader) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "e.hsnap").string();
    Array8 empty(24);
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_EQ(SARRAY_Save(&empty.a, f), 0);
    ASSERT_EQ(SFILE_Close(f), 0);

    f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    uint8_t body[28];
    ASSERT_EQ(SFILE_Read(f, body, 28), 0);
    std::vector<uint8_t> expected;
    Put(expected, SARRAY_SECTION_TAG, 8);
    Put(expected, 12, 8);
    Put(expected, 0, 8);
    Put(expected, 8, 4);
    EXPECT_EQ(std::vector<uint8_t>(body, body + 28), expected);
    uint8_t more;
    EXPECT_EQ(SFILE_Read(f, &more, 1), -1);
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_PAST_END);
    SFILE_Close(f);
}

TEST(SArraySection, ForeignOrDamagedSections) {
    kelvo::test::TempDir dir;
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int result;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b;
        Put(b, 0x1122334455667788ull, 8);
        cases.push_back({"another tag", b, -2});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 12 + 4, 8), Put(b, 1, 8), Put(b, 4, 4), Put(b, 7, 4);
        cases.push_back({"element size differs", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 8), Put(b, 10000000001ull, 8), Put(b, 8, 4);
        cases.push_back({"count above the limit", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 8), Put(b, 1000000000ull, 8), Put(b, 8, 4), Put(b, 5, 8);
        cases.push_back({"count larger than the data", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 4);
        cases.push_back({"cut inside the header", b, -1});
    }
    cases.push_back({"tag cut short", {0xAA, 0xEB, 0x6D}, -1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "s.hsnap").string();
        WriteBody(path, c.body);
        SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
        ASSERT_NE(f, nullptr);
        Array8 arr(24);
        EXPECT_EQ(SARRAY_Load(&arr.a, f), c.result);
        if (c.result == -2) {
            uint8_t first;
            ASSERT_EQ(SFILE_Read(f, &first, 1), 0) << "the foreign section stays unread";
            EXPECT_EQ(first, 0x88);
        }
        SFILE_Close(f);
    }
}

// --- sorted value list ------------------------------------------------------

namespace {

void SetList(std::initializer_list<uint64_t> values, bool signedOrder, uint64_t capacity = 16) {
    SLIST& l = SLIST_TimeRefs;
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
    EXPECT_EQ(SLIST_Find(static_cast<uint64_t>(-3), nullptr), 0);
    EXPECT_EQ(SLIST_Find(0, nullptr), 1);
    EXPECT_EQ(SLIST_Find(static_cast<uint64_t>(-100), nullptr), -1);
    EXPECT_EQ(SLIST_Find(0, SLIST_CompareUnsigned), -1) << "unsigned order sees the negatives as huge";

    SetList({}, false);
    EXPECT_EQ(SLIST_Find(1, nullptr), -1);
}

TEST(SList, RemoveShrinksAtAQuarter) {
    SetList({1, 2, 3, 4, 5}, false, 16);
    EXPECT_EQ(SLIST_RemoveAt(0), 1u);
    EXPECT_EQ(SLIST_TimeRefs.count, 4);
    EXPECT_EQ(SLIST_TimeRefs.capacity, 8u);
    EXPECT_EQ(SLIST_RemoveAt(3), 5u);
    EXPECT_EQ(SLIST_RemoveAt(3), 0u) << "index not below the count";
    EXPECT_EQ(SLIST_RemoveAt(-1), 0u);
    EXPECT_EQ(SLIST_TimeRefs.count, 3);
    EXPECT_EQ(std::vector<uint64_t>(SLIST_TimeRefs.items, SLIST_TimeRefs.items + 3), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 2), -1) << "shrinking below the count would lose values";
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 0), -1);
    SLIST_TimeRefs.count = 0;
    EXPECT_EQ(SLIST_Grow(&SLIST_TimeRefs, 0), 0);
    EXPECT_EQ(SLIST_TimeRefs.items, nullptr);
}
