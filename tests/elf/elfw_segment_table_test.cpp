// The program data segment table that opening a program file hands to the
// program-data store of the layer above, and the lowest segment address,
// against readelf's program headers, section headers and file header of the
// cross-built fixtures. The store is a stand-in here (copies of what it is
// given); the snapshot layer's own store: tests/project/snap_segment_store_test.cpp.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elf_test_util.h"
#include "elfw_open.h"
#include "elfw_segment_table.h"

namespace {

using namespace elftest;

// What the store holds: the items, each with a copy of its bytes, and the text.
struct StandInStore {
    std::vector<SNAP_MEM_ITEM> items;
    std::vector<std::string> bytes;
    std::string text;
};
StandInStore g_store;

int SetItems(uint32_t count, const SNAP_MEM_ITEM* items) {
    g_store.items.clear();
    g_store.bytes.clear();
    for (uint32_t i = 0; items && i < count; ++i) {
        const SNAP_MEM_ITEM& item = items[i];
        const uint64_t length = item.dataLength ? item.dataLength : item.size;
        g_store.bytes.emplace_back(item.data ? std::string(reinterpret_cast<const char*>(item.data), length) : std::string());
        g_store.items.push_back(item);
    }
    for (size_t i = 0; i < g_store.items.size(); ++i)
        g_store.items[i].data = g_store.bytes[i].empty() ? nullptr : reinterpret_cast<uint8_t*>(g_store.bytes[i].data());
    return 0;
}

void InstallStandInStore() {
    g_store = {};
    ELFW_SEGMENT_STORE store;
    store.setItems = SetItems;
    store.setText = [](const char* utf8) { g_store.text = utf8 ? utf8 : ""; };
    store.items = [](uint32_t* count) -> const SNAP_MEM_ITEM* {
        *count = uint32_t(g_store.items.size());
        return g_store.items.empty() ? nullptr : g_store.items.data();
    };
    ELFW_SetSegmentStore(store);
}

class ElfwSegmentTable : public ::testing::Test {
protected:
    void SetUp() override { InstallStandInStore(); }
    void TearDown() override {
        ELFW_Close();
        ELFW_SetSegmentStore({});
    }
};

TEST_F(ElfwSegmentTable, LoadableSegmentsEqualReadelf) {
    for (const char* name : {"arm_le", "arm_be", "rv32", "rv64"}) {
        SCOPED_TRACE(name);
        const ElfFixture& fx = Fixture(name);
        ELFTEST_REQUIRE(fx, readelf);
        ParserSession session(fx.codeAlignment);
        const std::vector<LoadableItem> expected = LoadableItemsOf(fx);
        ASSERT_FALSE(expected.empty());
        auto header = ParseHeader(RunPeer({PeersOf(fx).readelf, "-hW", fx.path}));

        ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
        ASSERT_EQ(g_store.items.size(), expected.size());
        uint64_t lowest = ~0ull;
        for (size_t i = 0; i < expected.size(); i++) {
            const SNAP_MEM_ITEM& item = g_store.items[i];
            const LoadableItem& e = expected[i];
            EXPECT_EQ(item.address, e.address) << i;
            EXPECT_EQ(item.virtualAddress, e.virtualAddress) << i;
            EXPECT_EQ(item.size, e.size) << i;
            EXPECT_EQ(item.memorySize, e.memorySize) << i;
            EXPECT_EQ(item.machine, MachineNumber(header["Machine"])) << i;
            EXPECT_EQ(item.itemClass, header["Class"] == "ELF64" ? 2u : 1u) << i;
            if (e.size) {
                ASSERT_NE(item.data, nullptr);
                EXPECT_EQ(g_store.bytes[i], e.bytes) << i;
                lowest = std::min(lowest, e.address);
            }
        }
        EXPECT_EQ(ELFW_GetLowestSegmentAddr(), lowest);
        EXPECT_EQ(g_store.text, fx.path);
    }
}

TEST_F(ElfwSegmentTable, OutlivesCloseAndIsReplacedByTheNextOpen) {
    const ElfFixture& arm = Fixture("arm_le");
    const ElfFixture& rv = Fixture("rv32");
    ELFTEST_REQUIRE(arm, readelf);
    ELFTEST_REQUIRE(rv, readelf);
    ParserSession session(2);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(arm.path)), 0);
    const uint64_t armLowest = ELFW_GetLowestSegmentAddr();
    const size_t armCount = g_store.items.size();
    ELFW_Close();
    EXPECT_EQ(g_store.items.size(), armCount) << "closing keeps the table";
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), armLowest);

    ASSERT_EQ(ELFW_Open(QString::fromUtf8(rv.path)), 0);
    EXPECT_EQ(g_store.text, rv.path);
    ASSERT_FALSE(g_store.items.empty());
    EXPECT_EQ(g_store.items[0].machine, 243u);
    EXPECT_EQ(g_store.items.size(), LoadableItemsOf(rv).size());
}

TEST_F(ElfwSegmentTable, EmptyTableHasNoLowestAddress) {
    SetItems(0, nullptr);
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), ~0ull);
    // Items without bytes do not count; the lowest of the others does.
    SNAP_MEM_ITEM items[3] = {};
    items[0] = {0x100, 0x100, 0, 0x40, 0, 40, 1, nullptr};
    items[1] = {0x8000, 0x8000, 4, 4, 0, 40, 1, nullptr};
    items[2] = {0x2000, 0x2000, 8, 8, 0, 40, 1, nullptr};
    ASSERT_EQ(SetItems(3, items), 0);
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), 0x2000u);
    // Without a store there is no table.
    ELFW_SetSegmentStore({});
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), ~0ull);
}

}  // namespace
