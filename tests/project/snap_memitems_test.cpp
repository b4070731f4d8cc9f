// The program-data store: copies of the items and their bytes, the summary
// values, and refusal of an empty set.

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
