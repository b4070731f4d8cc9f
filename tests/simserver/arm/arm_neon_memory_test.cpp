// Advanced SIMD element and structure transfers where Unicorn's Cortex-A15 cannot be the
// reference: big-endian data and a core with strict alignment. The expected values follow
// the architecture: on a big-endian core every element is byte-reversed within its own
// size and the order of the elements in memory stays; with strict alignment an element
// address that is not a multiple of the element size (4 for 64-bit elements) halts before
// any register or memory changes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arm_core_fixture.h"

using namespace armtest;

namespace {

constexpr u32 kNeonMemoryCode = 0x1000;
constexpr u32 kSource = kDataBase + 0x100;
constexpr u32 kTarget = kDataBase + 0x200;

// A32 words (Rn = R0 for the loads, R1 for the stores; no write-back).
constexpr u32 kVld1_8 = 0xF420070F, kVld1_16 = 0xF420074F, kVld1_32 = 0xF420078F, kVld1_64 = 0xF42007CF;
constexpr u32 kVst1_8 = 0xF401070F, kVst1_16 = 0xF401074F, kVst1_32 = 0xF401078F, kVst1_64 = 0xF40107CF;
constexpr u32 kVld2_16 = 0xF420084F;      // VLD2.16 {D0, D1}, [R0]
constexpr u32 kVst2_16 = 0xF401084F;      // VST2.16 {D0, D1}, [R1]
constexpr u32 kVld1Lane16 = 0xF4A0044F;   // VLD1.16 {D0[1]}, [R0]
constexpr u32 kVld1Dup32 = 0xF4A00C8F;    // VLD1.32 {D0[]}, [R0]

// Runs one A32 instruction with R0 = load base, R1 = store base; false when it halted.
bool RunOne(Core& core, u32 word, u32 load, u32 store, bool bigEndian) {
    core.A32(kNeonMemoryCode, {bigEndian ? __builtin_bswap32(word) : word});
    core.At(kNeonMemoryCode, false);
    core.a->r[0] = load;
    core.a->r[1] = store;
    return !core.Step();
}

std::vector<u8> NeonMemoryBytes(Core& core, u32 address, u32 size) {
    std::vector<u8> out(size);
    SIM_ReadMemory(core.inst, address, static_cast<int>(size), out.data());
    return out;
}

// Bytes 00 01 02 ... at the source, from an aligned base and from one byte above it (the
// byte-by-byte path): each element size gives its own register value.
TEST(ArmNeonMemory, BigEndianLoadsTurnEachElement) {
    const struct {
        const char* what;
        u32 word;
        u64 aligned, unaligned;  // D0 from bytes 00..07, and from 01..08
    } cases[] = {
        {"VLD1.8", kVld1_8, 0x0706050403020100ull, 0x0807060504030201ull},
        {"VLD1.16", kVld1_16, 0x0607040502030001ull, 0x0708050603040102ull},
        {"VLD1.32", kVld1_32, 0x0405060700010203ull, 0x0506070801020304ull},
        {"VLD1.64", kVld1_64, 0x0001020304050607ull, 0x0102030405060708ull},
    };
    u8 pattern[16];
    for (u32 i = 0; i < 16; ++i) pattern[i] = static_cast<u8>(i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core core("arm-cortex-a15", true);
        ASSERT_EQ(SIM_WriteMemory(core.inst, kSource, 16, pattern), 0);
        ASSERT_TRUE(RunOne(core, c.word, kSource, kTarget, true)) << core.HaltText();
        EXPECT_EQ(core.a->d[0], c.aligned);
        ASSERT_TRUE(RunOne(core, c.word, kSource + 1, kTarget, true)) << core.HaltText();
        EXPECT_EQ(core.a->d[0], c.unaligned);
    }
}

// One register value stored with each element size, aligned and not: the element bytes
// turn, the element order does not. VST1.8 and VST1.64 of one register differ.
TEST(ArmNeonMemory, BigEndianStoresTurnEachElement) {
    const struct {
        const char* what;
        u32 word;
        std::vector<u8> bytes;  // memory after storing D0 = 0x0706050403020100
    } cases[] = {
        {"VST1.8", kVst1_8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"VST1.16", kVst1_16, {1, 0, 3, 2, 5, 4, 7, 6}},
        {"VST1.32", kVst1_32, {3, 2, 1, 0, 7, 6, 5, 4}},
        {"VST1.64", kVst1_64, {7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases)
        for (u32 offset : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(c.what) + " at +" + std::to_string(offset));
            Core core("arm-cortex-a15", true);
            core.a->d[0] = 0x0706050403020100ull;
            const std::vector<u8> before = NeonMemoryBytes(core, kTarget, 16);
            ASSERT_TRUE(RunOne(core, c.word, kSource, kTarget + offset, true)) << core.HaltText();
            std::vector<u8> expected = before;
            std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + offset);
            EXPECT_EQ(NeonMemoryBytes(core, kTarget, 16), expected);
        }
}

// Interleaving, single lanes and all lanes on a big-endian core: VLD2.16 de-interleaves
// big-endian halfwords, VST2.16 puts them back as they were; one lane and all lanes load
// one element in big-endian order.
TEST(ArmNeonMemory, BigEndianStructuresAndLanes) {
    const u8 pattern[8] = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
    Core core("arm-cortex-a15", true);
    ASSERT_EQ(SIM_WriteMemory(core.inst, kSource, 8, pattern), 0);
    ASSERT_TRUE(RunOne(core, kVld2_16, kSource, kTarget, true)) << core.HaltText();
    EXPECT_EQ(core.a->d[0] & 0xFFFFFFFFu, 0x30311011u);  // structures 0 and 1, member 0
    EXPECT_EQ(core.a->d[1] & 0xFFFFFFFFu, 0x40412021u);  // member 1
    ASSERT_TRUE(RunOne(core, kVst2_16, kSource, kTarget, true)) << core.HaltText();
    const std::vector<u8> stored = NeonMemoryBytes(core, kTarget, 8);
    EXPECT_EQ(std::memcmp(stored.data(), pattern, 8), 0);

    core.a->d[0] = 0;
    ASSERT_TRUE(RunOne(core, kVld1Lane16, kSource + 2, kTarget, true)) << core.HaltText();
    EXPECT_EQ(core.a->d[0], 0x0000000020210000ull);
    ASSERT_TRUE(RunOne(core, kVld1Dup32, kSource + 4, kTarget, true)) << core.HaltText();
    EXPECT_EQ(core.a->d[0], 0x3031404130314041ull);
}

// With strict alignment an element address that misses the element size (4 for 64-bit
// elements) halts as an unaligned access of the right kind, and neither D0, the memory nor
// the base changes; without it every one of these runs.
TEST(ArmNeonMemory, StrictAlignmentHaltsMisalignedElements) {
    const struct {
        const char* what;
        u32 word;
        u32 offset;
        bool halts;
        bool store;
    } cases[] = {
        {"VLD1.8 odd", kVld1_8, 1, false, false},       {"VLD1.16 odd", kVld1_16, 1, true, false},
        {"VLD1.16 at +2", kVld1_16, 2, false, false},   {"VLD1.32 at +2", kVld1_32, 2, true, false},
        {"VLD1.64 at +4", kVld1_64, 4, false, false},   {"VLD1.64 at +2", kVld1_64, 2, true, false},
        {"VST1.8 odd", kVst1_8, 3, false, true},        {"VST1.16 odd", kVst1_16, 3, true, true},
        {"VST1.32 at +6", kVst1_32, 6, true, true},     {"VST1.64 at +4", kVst1_64, 4, false, true},
        {"VLD1.16 lane odd", kVld1Lane16, 1, true, false},
        {"VLD1.32 all lanes at +2", kVld1Dup32, 2, true, false},
        {"VST2.16 odd", kVst2_16, 1, true, true},
    };
    for (const auto& c : cases)
        for (bool strict : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (strict ? " strict" : " unchecked"));
            Core core("arm-cortex-a15");
            if (strict) ASSERT_EQ(core.a->SetArchProperty("strict-align", true), 0);
            core.a->d[0] = 0x1122334455667788ull;
            const u32 load = kSource + (c.store ? 0 : c.offset), store = kTarget + (c.store ? c.offset : 0);
            const std::vector<u8> before = NeonMemoryBytes(core, kTarget, 32);
            const bool ran = RunOne(core, c.word, load, store, false);
            if (!(strict && c.halts)) {
                EXPECT_TRUE(ran) << core.HaltText();
                continue;
            }
            ASSERT_FALSE(ran);
            EXPECT_EQ(core.Halt().code, HALT_UNALIGNED_MEMORY) << core.HaltText();
            EXPECT_EQ(core.Halt().accessKind, c.store ? ACCESS_WRITE : ACCESS_READ);
            EXPECT_EQ(core.a->pc, kNeonMemoryCode);
            EXPECT_EQ(core.a->d[0], 0x1122334455667788ull);
            EXPECT_EQ(core.a->r[0], load);
            EXPECT_EQ(core.a->r[1], store);
            EXPECT_EQ(NeonMemoryBytes(core, kTarget, 32), before);
        }
}

}  // namespace
