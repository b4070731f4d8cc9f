// The chip database as generated from its table, and the pure selection rules.
#include "chip_db.h"
#include "core_select.h"
#include "mem_range.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Entries are reached by table position here (1 for the STM32F407 part, 5 for the default) and the
// count is fixed at 6, so adding or moving a table row means updating this test. Pointers and
// counts used for indexing are checked with ASSERT, which ends the test before a null pointer or a
// missing region would be read.
TEST(ChipDatabase, EntriesAndLookup) {
    ASSERT_EQ(ChipDatabaseCount(), 6u);
    const ChipEntry* k66 = FindChip("K66P144M180SF5RMV2");
    ASSERT_NE(k66, nullptr);
    ASSERT_EQ(k66->featureCount, 2u);
    EXPECT_STREQ(k66->features[0], "arm-cortex-m4");
    EXPECT_STREQ(k66->features[1], "vfp4d16sp");
    ASSERT_EQ(k66->regionCount, 4u);
    EXPECT_STREQ(k66->regions[1].name, "FLEXNVM_RAM1");
    EXPECT_EQ(k66->regions[2].base, k66->regions[1].base);  // overlap kept as given

    // Both aliases find the second entry; names compare exactly.
    EXPECT_EQ(FindChip("STM32F407IE"), FindChip("STM32F407VE"));
    // Comparing addresses shows that a lookup hands out the table's own entry, not a copy, so both
    // aliases share one set of regions.
    EXPECT_EQ(FindChip("STM32F407IE"), &ChipDatabase()[1]);
    EXPECT_EQ(FindChip("stm32f407ie"), nullptr);
    EXPECT_EQ(FindChip(""), nullptr);
    EXPECT_EQ(FindChip("Zynq7007S")->vectorAddress, 0xFC010000u);
    EXPECT_EQ(FindChip("Zynq7007S")->regions[1].base, 0x20u);
    // The region starts at 0x20 rather than 0, and its size is shortened to match: 0x20 + 0x2FFE0
    // ends exactly at 0x30000.
    EXPECT_EQ(FindChip("Zynq7007S")->regions[1].size, 0x2FFE0u);

    const ChipEntry* h7 = FindChip("STM32H743ZI");
    ASSERT_EQ(h7->regionCount, 9u);
    EXPECT_STREQ(h7->regions[8].name, "Backup_RAM1");
    EXPECT_EQ(h7->regions[8].base, 0x38800000u);

    const ChipEntry* def = FindChip("default");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def, &ChipDatabase()[5]);
    EXPECT_EQ(def->vectorMode, kVectorAtLowestCode);
    ASSERT_EQ(def->regionCount, 9u);
    const uint64_t bases[] = {0, 0x1000000, 0x2000000, 0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x30000000, 0x40000000};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(def->regions[i].base, bases[i]);
        EXPECT_EQ(def->regions[i].size, 0x200000u);
        // The first five regions (bases 0 to 0x8000000) carry flags 1, the four from 0x10000000
        // upwards carry 3.
        EXPECT_EQ(def->regions[i].flags, i < 5 ? 1u : 3u);
    }
    EXPECT_EQ(FindChip("Cortex-A5-generic")->vectorMode, 1u);
    EXPECT_EQ(FindChip("STM32F407VE")->vectorMode, 3u);
}

TEST(CoreSelect, ArchitectureWords) {
    // Words match exactly and by case: "RV32" is known while "rv32" and "ARM32" are not. In the
    // refused rows type and property are mere fillers.
    struct Case {
        const char* word;
        bool ok;
        uint32_t type;
        bool property;
    } cases[] = {
        {"arm32", true, kSimTypeArm32, false}, {"arm-cortex-m33", true, kSimTypeArm32, true},
        {"armv8", true, kSimTypeArm32, true},  {"RV32", true, kSimTypeRv32, false},
        {"RV64", true, kSimTypeRv64, false},   {"rv32", false, 0, false},
        {"cortex-m4", false, 0, false},        {"", false, 0, false},
        {"ARM32", false, 0, false},
    };
    for (const Case& c : cases) {
        uint32_t type = 99;
        bool property = false;
        EXPECT_EQ(SelectArchitecture(c.word, type, property), c.ok) << c.word;
        // After a refusal the two outputs are not compared, so the test makes no promise about
        // what they hold then.
        if (!c.ok) continue;
        EXPECT_EQ(type, c.type) << c.word;
        EXPECT_EQ(property, c.property) << c.word;
    }
}

TEST(CoreSelect, EndiannessAndMachine) {
    int e = 0;
    EXPECT_TRUE(ParseEndianness("little", e));
    EXPECT_EQ(e, kEndianLittle);
    EXPECT_TRUE(ParseEndianness("big", e));
    EXPECT_EQ(e, kEndianBig);
    EXPECT_FALSE(ParseEndianness("Big", e));
    EXPECT_FALSE(ParseEndianness("", e));

    // 40 is ARM and 243 is RISC-V in the ELF header's machine field. RV32 and RV64 share 243, so
    // the second argument, true for a 64-bit file, has to tell them apart.
    EXPECT_TRUE(ElfMachineFits(40, false, kSimTypeArm32));
    EXPECT_FALSE(ElfMachineFits(40, false, kSimTypeRv32));
    EXPECT_TRUE(ElfMachineFits(243, true, kSimTypeRv64));
    EXPECT_FALSE(ElfMachineFits(243, true, kSimTypeRv32));
    EXPECT_TRUE(ElfMachineFits(243, false, kSimTypeRv32));
    EXPECT_FALSE(ElfMachineFits(243, false, kSimTypeArm32));
    EXPECT_FALSE(ElfMachineFits(62, true, kSimTypeRv64));  // x86-64 fits nothing
}

// Numbers are hexadecimal with or without 0x. After a comma the second number is a size, after a
// dash it is the last address included: 20000000-2000FFFF gives 2000FFFF - 20000000 + 1 = 0x10000.
// The size must fit 32 bits, so 0-FFFFFFFE is the longest range from 0. A size of 0 is accepted in
// the comma form, but a dash range needs its end above its start.
TEST(MemRange, Syntax) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t start;
        uint32_t size;
        // X counts 1 and W counts 2, while R adds nothing: "RWX" gives 3, "RX" 1 and "R" 0. An
        // unknown letter is passed over if a known one is present, so "RZW" gives 2.
        uint8_t flags;
    } cases[] = {
        {"RWX,20000000-2000FFFF", true, 0x20000000, 0x10000, 3},
        {"RX,8000000,100000", true, 0x8000000, 0x100000, 1},
        {"R,0,0", true, 0, 0, 0},
        {"rw,0x20000000,0x100", true, 0x20000000, 0x100, 2},
        {"RZW,0,100", true, 0, 0x100, 2},
        {"RW,20000000,0", true, 0x20000000, 0, 2},
        {"R,0,FFFFFFFF", true, 0, 0xFFFFFFFF, 0},
        {"R,0-FFFFFFFE", true, 0, 0xFFFFFFFF, 0},
        {"R,0-FFFFFFFF", false, 0, 0, 0},                  // a size of 2^32 does not fit
        {"R,0,100000000", false, 0, 0, 0},
        {"RW,20000000-1FFFFFFF", false, 0, 0, 0},          // end below start
        {"RW,20000000-20000000", false, 0, 0, 0},          // end equal to start
        {"Z,0,100", false, 0, 0, 0},                       // no flag letter
        {"RW", false, 0, 0, 0},                            // no ","
        {"", false, 0, 0, 0},
        {"RW,", false, 0, 0, 0},
        {"RW,20000000", false, 0, 0, 0},                   // no size or end
        {"RW,2000000G,10", false, 0, 0, 0},
        {"RW,20000000,10 ", false, 0, 0, 0},               // trailing blank
        {"RW,20000000,1x", false, 0, 0, 0},
        {"RW,-5,10", false, 0, 0, 0},
        {"RW,0x,10", false, 0, 0, 0},
        {"RW,FFFFFFFFFFFFFFF0,100", false, 0, 0, 0},       // runs past the top of the address space
        {"RW,10000000000000000,10", false, 0, 0, 0},       // start beyond 64 bits
    };
    for (const Case& c : cases) {
        // A fresh range for each row keeps the result of one text from passing for that of the
        // next.
        MemRange r;
        EXPECT_EQ(ParseMemRange(c.text, r), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r.start, c.start) << c.text;
        EXPECT_EQ(r.size, c.size) << c.text;
        EXPECT_EQ(r.flags, c.flags) << c.text;
    }
}

TEST(MemRange, HexNumbers) {
    uint64_t v = 0;
    EXPECT_TRUE(ParseHexNumber("2000FFFC", v));
    EXPECT_EQ(v, 0x2000FFFCu);
    EXPECT_TRUE(ParseHexNumber("0x8000000", v));
    EXPECT_EQ(v, 0x8000000u);
    // Sixteen digits fill the 64 bits completely. The seventeen digits tested below must be
    // refused, not wrapped to a smaller number.
    EXPECT_TRUE(ParseHexNumber("FFFFFFFFFFFFFFFF", v));
    EXPECT_EQ(v, ~0ull);
    EXPECT_FALSE(ParseHexNumber("12G", v));
    EXPECT_FALSE(ParseHexNumber("", v));
    EXPECT_FALSE(ParseHexNumber("0x", v));
    EXPECT_FALSE(ParseHexNumber("1FFFFFFFFFFFFFFFF", v));
}

}  // namespace
