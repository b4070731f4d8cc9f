// The program data segment table that opening a program file fills in the
// snapshot layer's program-data store, and the lowest segment address, against
// readelf's program headers, section headers and file header of the
// cross-built fixtures.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "elf_test_util.h"
#include "elfw_open.h"
#include "elfw_segment_table.h"
#include "snap_memitems.h"

namespace {

using namespace elftest;

// What one stored item should hold; address comes from the segment's physical address,
// virtualAddress from its virtual one.
struct ExpectedItem {
    uint64_t address, virtualAddress, size, memorySize;
    std::string bytes;
};

// What the loader should keep of each loadable segment: it starts at the first
// allocated, non-empty section that lies within the segment's file bytes, so a
// segment that also carries the ELF and program headers loses that front.
std::vector<ExpectedItem> ExpectedItems(const ElfFixture& fx) {
    const Peers peers = PeersOf(fx);
    const auto segments = ParseSegments(RunPeer({peers.readelf, "-lW", fx.path}));
    const auto sections = ParseSections(RunPeer({peers.readelf, "-SW", fx.path}));
    const std::string file = Bytes(fx.path);
    std::vector<ExpectedItem> items;
    for (const SegmentRow& s : segments) {
        if (s.type != "LOAD") continue;
        uint64_t skip = 0;
        bool found = false;
        for (const SectionRow& c : sections) {
            // Only sections that take up memory and have a size can mark the start; debug
            // sections, for example, lack the A flag.
            if (c.flags.find('A') == std::string::npos || c.size == 0) continue;
            // The section must lie wholly within the file bytes, which rules out .bss behind them.
            // With a segment at 0x8000 of 0x200 file bytes and its first section at 0x8094, skip
            // is 0x94 and 0x16C bytes remain.
            if (c.addr < s.vaddr || c.addr + c.size > s.vaddr + s.filesz) continue;
            // Sections need not come in address order, so the smallest distance wins. If none
            // fits, skip stays 0 and the segment is kept whole.
            if (!found || c.addr - s.vaddr < skip) skip = c.addr - s.vaddr;
            found = true;
        }
        ExpectedItem e{s.paddr, s.vaddr, s.filesz, s.memsz, {}};
        if (skip <= s.filesz) {
            e.address += skip;
            e.virtualAddress += skip;
            e.size -= skip;
            e.memorySize = e.memorySize > skip ? e.memorySize - skip : 0;
        }
        // A segment that takes no memory gets no item, so it must not count in the comparison
        // either.
        if (e.memorySize == 0) continue;
        // The address moved by skip, so the file offset moves by the same amount.
        e.bytes = file.substr(s.offset + (e.address - s.paddr), e.size);
        items.push_back(e);
    }
    return items;
}

// The machine numbers of the ELF header for the names readelf prints; 0 for a name not known here.
uint32_t MachineNumber(const std::string& readelfMachine) {
    if (readelfMachine == "ARM") return 40;
    if (readelfMachine == "RISC-V") return 243;
    return 0;
}

class ElfwSegmentTable : public ::testing::Test {
protected:
    void SetUp() override { SNAP_RegisterSegmentStore(); }
    // Closing the file keeps the segment table, so the table is emptied separately to leave
    // nothing for the next test.
    void TearDown() override {
        ELFW_Close();
        SNAP_SetMemItems(0, nullptr);
    }
};

TEST_F(ElfwSegmentTable, LoadableSegmentsEqualReadelf) {
    // Both ARM byte orders and both RISC-V word sizes, so that byte order and ELF class are each
    // covered.
    for (const char* name : {"arm_le", "arm_be", "rv32", "rv64"}) {
        SCOPED_TRACE(name);
        const ElfFixture& fx = Fixture(name);
        ELFTEST_REQUIRE(fx, readelf);
        ParserSession session(fx.codeAlignment);
        const std::vector<ExpectedItem> expected = ExpectedItems(fx);
        ASSERT_FALSE(expected.empty());
        auto header = ParseHeader(RunPeer({PeersOf(fx).readelf, "-hW", fx.path}));

        ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
        ASSERT_EQ(SNAP_MemItems.count, expected.size());
        // Starts at the value that the loader returns when no item has bytes.
        uint64_t lowest = ~0ull;
        // Items are compared by index, so the store must keep the order of the program headers.
        for (size_t i = 0; i < expected.size(); i++) {
            const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
            const ExpectedItem& e = expected[i];
            EXPECT_EQ(item.address, e.address) << i;
            EXPECT_EQ(item.virtualAddress, e.virtualAddress) << i;
            EXPECT_EQ(item.size, e.size) << i;
            EXPECT_EQ(item.memorySize, e.memorySize) << i;
            EXPECT_EQ(item.machine, MachineNumber(header["Machine"])) << i;
            EXPECT_EQ(item.itemClass, header["Class"] == "ELF64" ? 2u : 1u) << i;
            // A segment without file bytes has no data to compare and does not count towards the
            // lowest address.
            if (e.size) {
                ASSERT_NE(item.data, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data), item.size), e.bytes) << i;
                lowest = std::min(lowest, e.address);
            }
        }
        EXPECT_EQ(ELFW_GetLowestSegmentAddr(), lowest);
        EXPECT_STREQ(SNAP_MemItems.text, fx.path);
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
    // Kept as plain values, since the table itself is compared with them after the close.
    const uint32_t armCount = SNAP_MemItems.count;
    ELFW_Close();
    EXPECT_EQ(SNAP_MemItems.count, armCount) << "closing keeps the table";
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), armLowest);

    ASSERT_EQ(ELFW_Open(QString::fromUtf8(rv.path)), 0);
    EXPECT_STREQ(SNAP_MemItems.text, rv.path);
    EXPECT_EQ(SNAP_MemItems.items[0].machine, 243u);
    EXPECT_EQ(SNAP_MemItems.count, ExpectedItems(rv).size());
}

TEST_F(ElfwSegmentTable, EmptyTableHasNoLowestAddress) {
    SNAP_SetMemItems(0, nullptr);
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), ~0ull);
    // Items without bytes do not count; the lowest of the others does.
    SNAP_MEM_ITEM items[3] = {};
    // This item has the lowest address, 0x100, but no bytes, so its memory size of 0x40 does not
    // make it count. Of the other two the lower comes last, so the result cannot depend on their
    // order.
    items[0] = {0x100, 0x100, 0, 0x40, 0, 40, 1, nullptr};
    items[1] = {0x8000, 0x8000, 4, 4, 0, 40, 1, nullptr};
    items[2] = {0x2000, 0x2000, 8, 8, 0, 40, 1, nullptr};
    ASSERT_EQ(SNAP_SetMemItems(3, items), 0);
    EXPECT_EQ(ELFW_GetLowestSegmentAddr(), 0x2000u);
}

}  // namespace
