// The program-data store: copies of the items and their bytes, the summary
// values, refusal of an empty set, and the items of a loaded image.

#include <gtest/gtest.h>

#include <cstring>

#include "file_worker.h"
#include "kelvo_test_support.h"
#include "snap_memitems.h"

namespace {

TEST(SnapMemItems, StoresCopiesAndSummaries) {
    uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[4] = {9, 9, 9, 9};
    SNAP_MEM_ITEM items[3] = {};
    items[0] = {0x08000000, 0x08000000, 8, 8, 0, 40, 1, code};
    items[1] = {0x08000100, 0x20000000, 4, 0x104, 2, 40, 2, data};  // two of its bytes kept
    items[2] = {0x20001000, 0x20001000, 0x400, 0x400, 0, 40, 3, nullptr};  // no bytes
    ASSERT_EQ(SNAP_SetMemItems(3, items), 0);
    const SNAP_MEM_ITEMS& t = SNAP_MemItems;
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.lowestAddress, 0x08000000u);
    EXPECT_EQ(t.highestEnd, 0x20001400u);
    EXPECT_EQ(t.lowestVirtual, 0u);  // a minimum that starts at 0
    EXPECT_EQ(t.highestVirtualEnd, 0x20001400u);
    EXPECT_EQ(t.totalMemorySize, 8u + 0x104 + 0x400);
    EXPECT_EQ(t.items[0].dataLength, 8u);  // 0 stands for the size
    EXPECT_NE(t.items[0].data, code);
    code[0] = 0xFF;
    EXPECT_EQ(t.items[0].data[0], 1);  // a copy
    EXPECT_EQ(std::memcmp(t.items[1].data, data, 2), 0);
    EXPECT_EQ(t.items[2].data, nullptr);
    EXPECT_EQ(t.text[0], 0);

    std::strcpy(SNAP_MemItems.text, "program.elf");
    EXPECT_EQ(SNAP_SetMemItems(0, items), -1);  // empties the store all the same
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.items, nullptr);
    EXPECT_EQ(t.text[0], 0);
    EXPECT_EQ(SNAP_SetMemItems(1, nullptr), -1);
}

// Image bytes by run-time address: found only when an item's bytes hold the
// whole range; stored bytes grow an item with zeros up to its size in memory, and
// an address no item holds becomes an item of its own.
TEST(SnapMemItems, StoresAndFindsBytesByAddress) {
    uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[4] = {9, 9, 9, 9};
    SNAP_MEM_ITEM items[3] = {};
    items[0] = {0x08000000, 0x08000000, 8, 8, 0, 40, 1, code};
    items[1] = {0x08000100, 0x20000000, 4, 0x10, 2, 40, 2, data};  // two bytes kept, 16 in memory
    items[2] = {0x20001000, 0x20001000, 0x40, 0x40, 0, 40, 3, nullptr};  // no bytes
    ASSERT_EQ(SNAP_SetMemItems(3, items), 0);
    struct Find {
        uint64_t address, length;
        int offsetInCode;  // -1: not found
    } finds[] = {
        {0x08000000, 8, 0}, {0x08000003, 2, 3}, {0x08000006, 4, -1},  // crosses the end of the bytes
        {0x07FFFFFF, 2, -1}, {0x20001000, 1, -1},                     // no bytes there
    };
    for (const Find& f : finds) {
        uint8_t copy[8] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        const bool found = SNAP_CopyMemItem(f.address, f.length, copy);
        EXPECT_EQ(found, f.offsetInCode >= 0) << std::hex << f.address;
        if (f.offsetInCode >= 0)
            EXPECT_EQ(std::memcmp(copy, SNAP_MemItems.items[0].data + f.offsetInCode, f.length), 0) << std::hex << f.address;
        else EXPECT_EQ(copy[0], 0x5A) << "untouched when nothing holds the range";
    }
    const uint8_t bytes[3] = {0xA1, 0xA2, 0xA3};
    // Beyond the two kept bytes of item 1: grown to its 16 bytes, zeros between.
    ASSERT_EQ(SNAP_StoreMemData(0x20000008, 3, bytes), 0);
    uint8_t grown[16];
    ASSERT_TRUE(SNAP_CopyMemItem(0x20000000, 16, grown));
    const uint8_t expected[16] = {9, 9, 0, 0, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(grown, expected, 16), 0);
    EXPECT_EQ(SNAP_StoreMemData(0x2000000E, 3, bytes), -1);  // runs past the item
    // An item without bytes gets zeros first.
    ASSERT_EQ(SNAP_StoreMemData(0x20001010, 1, bytes), 0);
    uint8_t zeroed[0x40];
    ASSERT_TRUE(SNAP_CopyMemItem(0x20001000, 0x40, zeroed));
    EXPECT_EQ(zeroed[0x10], 0xA1);
    EXPECT_EQ(zeroed[0x0F], 0);
    // No item holds the address: a new one.
    ASSERT_EQ(SNAP_StoreMemData(0x30000000, 3, bytes), 0);
    EXPECT_EQ(SNAP_MemItems.count, 4u);
    EXPECT_EQ(SNAP_MemItems.totalMemorySize, 8u + 0x10 + 0x40 + 3);
    uint8_t added[3] = {};
    ASSERT_TRUE(SNAP_CopyMemItem(0x30000000, 3, added));
    EXPECT_EQ(std::memcmp(added, bytes, 3), 0);
    EXPECT_EQ(SNAP_StoreMemData(0x30000000, 0, bytes), -1);
    EXPECT_EQ(SNAP_StoreMemData(0x30000000, 1, nullptr), -1);
    SNAP_SetMemItems(0, nullptr);
}

}  // namespace

// The loaders' items of an Intel HEX image, stored and read back as segments.
TEST(SnapMemItems, LoadedImageIntoTheStoreAndBack) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "items.hex").string();
    kelvo::test::WriteFile(path, ":10010000000102030405060708090A0B0C0D0E0F77\n:10012000202122232425262728292A2B2C2D2E2F57\n");
    HFile::CFileWorker* worker = HFile::CFileWorker::GetInstance();
    const DataSegmentList segments = worker->LoadFile(QString::fromStdString(path), HFile::CFileWorker::kNoBase);
    ASSERT_EQ(segments.size(), 2);
    SNAP_MEM_ITEM items[2] = {};
    ASSERT_EQ(worker->SegmentsToItems(segments, 2, items), 2);

    ASSERT_EQ(SNAP_SetMemItems(2, items), 0);
    EXPECT_EQ(SNAP_MemItems.count, 2u);
    EXPECT_EQ(SNAP_MemItems.lowestAddress, 0x100u);
    EXPECT_EQ(SNAP_MemItems.highestEnd, 0x130u);
    EXPECT_EQ(SNAP_MemItems.totalMemorySize, 32u);
    EXPECT_EQ(SNAP_MemItems.items[0].dataLength, 16u);
    EXPECT_NE(SNAP_MemItems.items[0].data, items[0].data);  // the store keeps a copy

    const DataSegmentList back = worker->SegmentsFromItems(static_cast<int>(SNAP_MemItems.count), SNAP_MemItems.items);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1].data.constData(), reinterpret_cast<const char*>(SNAP_MemItems.items[1].data));  // not copied
    for (int i = 0; i < 2; i++) EXPECT_EQ(back[i].data, segments[i].data);
    EXPECT_EQ(SNAP_SetMemItems(0, items), -1);
    EXPECT_EQ(SNAP_MemItems.count, 0u);
}
