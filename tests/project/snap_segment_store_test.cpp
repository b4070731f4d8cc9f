// The snapshot layer's program-data store as the project's services register it
// with the program-file layer: opening a program file leaves its loadable segments,
// as readelf gives them, and its path in the snapshot's memory items.

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "elf_test_util.h"
#include "elfw_open.h"
#include "project_services.h"
#include "snap_memitems.h"

namespace {

using namespace elftest;

TEST(SnapSegmentStore, MemoryItemsAreTheProgramsLoadableSegments) {
    PROJECT_RegisterServices();
    for (const char* name : {"arm_le", "rv64"}) {
        SCOPED_TRACE(name);
        const ElfFixture& fx = Fixture(name);
        ELFTEST_REQUIRE(fx, readelf);
        ParserSession session(fx.codeAlignment);
        const std::vector<LoadableItem> expected = LoadableItemsOf(fx);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
        ASSERT_EQ(SNAP_MemItems.count, expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
            EXPECT_EQ(item.address, expected[i].address) << i;
            EXPECT_EQ(item.memorySize, expected[i].memorySize) << i;
            ASSERT_EQ(item.size, expected[i].bytes.size()) << i;
            if (item.size) EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data), item.size), expected[i].bytes) << i;
        }
        EXPECT_STREQ(SNAP_MemItems.text, fx.path);
        ELFW_Close();
    }
    SNAP_SetMemItems(0, nullptr);
}

}  // namespace
