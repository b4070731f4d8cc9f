// Memory map and memory access: segment rules, and every access variant against a
// plain byte-array model over random addresses, in both byte orders, strict and not,
// through the installed operations and through the load and store handlers' inline
// path (LoadData, StoreData and the data window).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "arm32_simulator.h"
#include "memory_map.h"
#include "sim_facade.h"

namespace {

struct Instance {
    SimInstance* inst;
    explicit Instance(bool bigEndian = false, bool strict = false) : inst(SIM_CreateInstance(new ARM32Simulator())) {
        if (bigEndian) inst->simulator->SetArchProperty("BE", true);
        if (strict) inst->simulator->SetArchProperty("strict-align", true);
    }
    ~Instance() { SIM_Destroy(inst); }
    Simulator* sim() const { return inst->simulator; }
    MemoryMap* map() const { return inst->map; }
};

// Runs f and returns the recorded halt, or code 99 when it did not halt.
HaltInfo HaltOf(Simulator* sim, const std::function<void()>& f) {
    try {
        f();
    } catch (const HaltSignal&) {
        return sim->haltInfo;
    }
    return HaltInfo{99, 0, 0, 0};
}

TEST(MemoryMapSegments, AlignsStartAndRoundsSize) {
    Instance i;
    ASSERT_EQ(i.map()->AddSegment(0x20000003, 5, SEG_W), 0);
    const SimSegmentInfo* s = i.map()->GetSegment(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->start, 0x20000000u);
    EXPECT_EQ(s->end, 0x20000008u);
    EXPECT_EQ(i.map()->GetSegment(1), nullptr);
}

TEST(MemoryMapSegments, EmptySizeChangesNothing) {
    Instance i;
    EXPECT_EQ(i.map()->AddSegment(0x1000, 0, SEG_W), 0);
    EXPECT_EQ(i.map()->dirty, 0);
    EXPECT_EQ(i.map()->GetSegment(0), nullptr);
}

TEST(MemoryMapSegments, NearbyPendingRangesMergeWithFlags) {
    Instance i;
    ASSERT_EQ(i.map()->AddSegment(0x20000000, 0x10000, SEG_W), 0);
    ASSERT_EQ(i.map()->AddSegment(0x20020000, 0x10000, SEG_X), 0);
    const SimSegmentInfo* s = i.map()->GetSegment(0);
    EXPECT_EQ(s->start, 0x20000000u);
    EXPECT_EQ(s->end, 0x20030000u);
    EXPECT_EQ(s->flags, SEG_W | SEG_X);
    EXPECT_EQ(i.map()->GetSegment(1), nullptr);
}

TEST(MemoryMapSegments, GapRulesAndFinalisedSegmentsStaySeparate) {
    Instance i;
    ASSERT_EQ(i.map()->AddSegment(0x0, 0x1000, 0), 0);
    ASSERT_EQ(i.map()->AddSegment(0x1000 + 0x40000, 0x100, 0), 0);  // gap of exactly 0x40000: merged
    EXPECT_EQ(i.map()->GetSegment(1), nullptr);
    ASSERT_EQ(i.map()->AddSegment(0x100000, 0x100, 0), 0);  // far away: separate
    EXPECT_NE(i.map()->GetSegment(1), nullptr);

    Instance j;
    ASSERT_EQ(j.map()->AddSegment(0x20000000, 0x10000, SEG_W), 0);
    j.map()->Finalize();
    ASSERT_EQ(j.map()->AddSegment(0x20020000, 0x10000, SEG_X), 0);
    EXPECT_NE(j.map()->GetSegment(1), nullptr);
    // Overlapping a finalised segment is refused, even when identical.
    EXPECT_EQ(j.map()->AddSegment(0x20000000, 0x10000, SEG_W), -1);
    EXPECT_EQ(j.map()->AddSegment(0x2000FFF8, 0x10, SEG_W), -1);
    // Touching is fine.
    EXPECT_EQ(j.map()->AddSegment(0x1FFF0000, 0x10000, SEG_W), 0);
}

TEST(MemoryMapSegments, SizesNearTwoToThe32AreRefusedNotWrapped) {
    Instance i;
    EXPECT_EQ(i.map()->AddSegment(0x7, 0xFFFFFFFF, SEG_W), -1);
    EXPECT_EQ(i.map()->AddSegment(0x0, 0xFFFFFFF8, SEG_W), -1);
    EXPECT_EQ(i.map()->GetSegment(0), nullptr);
}

TEST(MemoryMapSegments, FreshMemoryIsZeroAndBulkCopiesCutAtSegmentEnd) {
    Instance i;
    ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x1000, 0x100, 0), 0);  // read-only
    std::vector<u8> buf(0x100, 0xAA);
    EXPECT_EQ(SIM_ReadMemory(i.inst, 0x10F0, 0x100, buf.data()), 0x10);
    for (int k = 0; k < 0x10; ++k) EXPECT_EQ(buf[k], 0);
    const u8 data[4] = {1, 2, 3, 4};
    EXPECT_EQ(SIM_WriteMemory(i.inst, 0x1000, 4, data), 0);  // W applies to the CPU only
    EXPECT_EQ(SIM_WriteMemory(i.inst, 0x10FE, 4, data), 1);
    EXPECT_EQ(SIM_WriteMemory(i.inst, 0x9000, 4, data), 1);
    EXPECT_EQ(SIM_ReadMemory(i.inst, 0x9000, 4, buf.data()), 0);
}

// ---- Access variants against a byte-array model ---------------------------------

struct Model {
    std::map<u64, u8> bytes;  // only addresses inside segments
    u8 at(u64 a) const { return bytes.at(a); }
};

class AccessModelTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(AccessModelTest, RandomAccessesMatchTheModel) {
    const bool be = std::get<0>(GetParam());
    const bool strict = std::get<1>(GetParam());
    Instance i(be, strict);
    // Two segments: RAM (W) and flash (X, read-only for the CPU), plus a gap.
    ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x20000000, 0x400, SEG_W), 0);
    ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x08000000, 0x400, SEG_X), 0);
    std::mt19937_64 rng(be * 2 + strict + 1234);
    Model model;
    for (u64 base : {0x20000000ull, 0x08000000ull}) {
        std::vector<u8> init(0x400);
        for (auto& b : init) b = static_cast<u8>(rng());
        ASSERT_EQ(SIM_WriteMemory(i.inst, base, 0x400, init.data()), 0);
        for (u64 k = 0; k < 0x400; ++k) model.bytes[base + k] = init[k];
    }
    Simulator* s = i.sim();
    MemoryMap* m = s->memoryMap;
    ASSERT_NE(m, nullptr);
    auto value = [&](u64 a, int n) {
        u64 v = 0;
        for (int k = 0; k < n; ++k) {
            const u64 byte = model.at(a + k);
            v |= be ? byte << (8 * (n - 1 - k)) : byte << (8 * k);
        }
        return v;
    };
    auto inside = [&](u64 a, int n, bool needW, bool needX) {
        for (u64 base : {0x20000000ull, 0x08000000ull}) {
            if (a >= base && a + n <= base + 0x400) {
                if (needW && base != 0x20000000ull) return false;
                if (needX && base != 0x08000000ull) return false;
                return true;
            }
        }
        return false;
    };
    for (int iter = 0; iter < 4000; ++iter) {
        const u64 base = (rng() & 1) ? 0x20000000ull : 0x08000000ull;
        const u64 a = base + (rng() % 0x3F8);  // keeps 8 bytes inside the segment
        const int op = static_cast<int>(rng() % 9);
        const int n = op == 0 || op == 4 ? 1 : op == 1 || op == 5 || op == 8 ? 2 : op == 2 || op == 6 ? 4 : 8;
        const bool isWrite = op >= 4 && op <= 7;
        const bool isFetch = op == 8;
        u64 align = static_cast<u64>(n) - 1;
        bool checked = strict;
        if (n == 8) align = 3, checked = true;  // 32-bit core: 64-bit accesses are 4-aligned
        if (isFetch) checked = true;
        const bool misaligned = checked && (a & align);
        const bool ok = !misaligned && inside(a, n, isWrite, isFetch);
        const u64 v = rng();
        const bool inl = (rng() & 1) != 0;  // the handlers' path: the data window first
        HaltInfo h = HaltOf(s, [&] {
            switch (op) {
            case 0: EXPECT_EQ(inl ? LoadData<u8>(s, a) : s->read8(m, a), value(a, 1)); break;
            case 1: EXPECT_EQ(inl ? LoadData<u16>(s, a) : s->read16(m, a), value(a, 2)); break;
            case 2: EXPECT_EQ(inl ? LoadData<u32>(s, a) : s->read32(m, a), value(a, 4)); break;
            case 3: EXPECT_EQ(inl ? LoadData<u64>(s, a) : s->read64(m, a), value(a, 8)); break;
            case 4: inl ? StoreData<u8>(s, a, static_cast<u8>(v)) : s->write8(m, a, static_cast<u32>(v)); break;
            case 5: inl ? StoreData<u16>(s, a, static_cast<u16>(v)) : s->write16(m, a, static_cast<u32>(v)); break;
            case 6: inl ? StoreData<u32>(s, a, static_cast<u32>(v)) : s->write32(m, a, static_cast<u32>(v)); break;
            case 7: inl ? StoreData<u64>(s, a, v) : s->write64(m, a, v); break;
            case 8: EXPECT_EQ(s->fetch16(m, a), value(a, 2)); break;
            }
        });
        if (ok) {
            ASSERT_EQ(h.code, 99u) << "op " << op << " at " << std::hex << a;
            if (isWrite)
                for (int k = 0; k < n; ++k)
                    model.bytes[a + k] = static_cast<u8>(be ? v >> (8 * (n - 1 - k)) : v >> (8 * k));
        } else {
            ASSERT_EQ(h.code, misaligned ? u32{HALT_UNALIGNED_MEMORY} : u32{HALT_ILLEGAL_MEMORY}) << "op " << op;
            EXPECT_EQ(h.value, a);
            EXPECT_EQ(h.accessKind, isFetch ? 1u : isWrite ? 3u : 2u);
        }
    }
    // Little-endian targets ended with the RAM as their data window and the flash as
    // their read window, so the inline path was taken; big-endian ones open none.
    EXPECT_EQ(s->windowSize, be ? 0u : 0x400u);
    EXPECT_EQ(s->readWindowSize, be ? 0u : 0x400u);
    // The model and memory agree byte for byte at the end.
    for (const auto& [a, b] : model.bytes) {
        u8 got = 0;
        ASSERT_EQ(SIM_ReadMemory(i.inst, a, 1, &got), 1);
        ASSERT_EQ(got, b) << std::hex << a;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrderAndAlignment, AccessModelTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST(MemoryAccess, ByteOrderExamples) {
    for (bool be : {true, false}) {
        Instance i(be);
        ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x1000, 0x100, SEG_W), 0);
        const u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(SIM_WriteMemory(i.inst, 0x1000, 8, bytes), 0);
        Simulator* s = i.sim();
        MemoryMap* m = s->memoryMap;
        EXPECT_EQ(s->read32(m, 0x1000), be ? 0x01020304u : 0x04030201u);
        EXPECT_EQ(s->read16(m, 0x1000), be ? 0x0102u : 0x0201u);
        EXPECT_EQ(s->read8(m, 0x1001), 2u);
        EXPECT_EQ(s->read64(m, 0x1000), be ? 0x0102030405060708ull : 0x0807060504030201ull);
        u64 dw[1];
        s->readDoublewords(m, 0x1000, 1, dw);
        EXPECT_EQ(dw[0], s->read64(m, 0x1000));
        u32 w[2];
        s->readWords(m, 0x1000, 2, w, 0);
        EXPECT_EQ(w[0], be ? 0x01020304u : 0x04030201u);
        EXPECT_EQ(w[1], be ? 0x05060708u : 0x08070605u);
    }
}

TEST(MemoryAccess, BlockTransfersSkipMaskAndWholeBlockRule) {
    Instance i;
    ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x1000, 0x20, SEG_W), 0);
    ASSERT_EQ(SIM_AddMemorySegment(i.inst, 0x1020, 0x20, SEG_W), 0);
    i.map()->Finalize();
    // The two ranges merged (pending); make a real boundary with a finalised pair.
    Instance j;
    ASSERT_EQ(j.map()->AddSegment(0x1000, 0x20, SEG_W), 0);
    j.map()->Finalize();
    ASSERT_EQ(j.map()->AddSegment(0x1020, 0x20, SEG_W), 0);
    j.map()->Finalize();
    Simulator* s = j.sim();
    MemoryMap* m = s->memoryMap;
    u32 words[7] = {1, 2, 3, 4, 5, 6, 7};
    for (int k = 0; k < 7; ++k) s->write32(m, 0x1000 + 4 * k, words[k]);
    u32 regs[16];
    for (int k = 0; k < 16; ++k) regs[k] = 0xEE;
    s->readWords(m, 0x1000, 7, regs, 0x2FF0);
    const u32 expect[16] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 5, 0xEE, 6, 7};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(regs[k], expect[k]) << k;
    // A block running into the adjacent segment is a miss at the block's start.
    u32 src[4] = {9, 9, 9, 9};
    HaltInfo h = HaltOf(s, [&] { s->writeWords(m, 0x1018, 4, src, 0); });
    EXPECT_EQ(h.code, u32{HALT_ILLEGAL_MEMORY});
    EXPECT_EQ(h.value, 0x1018u);
    EXPECT_EQ(s->read32(m, 0x1018), 7u);  // nothing stored
}

TEST(MemoryAccess, SpillAreaAndSystemSpace) {
    Instance i;
    i.sim()->SetArchProperty("mclass", true);
    ASSERT_EQ(i.map()->AddSegment(0x1000, 0x10, SEG_W), 0);
    i.map()->Finalize();
    ASSERT_EQ(i.map()->AddSegment(0x1010, 0x10, SEG_W), 0);
    i.map()->Finalize();
    Simulator* s = i.sim();
    MemoryMap* m = s->memoryMap;
    s->write32(m, 0x1010, 0x11223344);
    s->write32(m, 0x100C, 0xAABBCCDD);
    // Unchecked read 2 bytes before the end: each half from the segment that holds it.
    EXPECT_EQ(s->read32(m, 0x100E) & 0xFFFF, 0xAABBu);
    EXPECT_EQ(s->read32(m, 0x100E) >> 16, 0x3344u);
    // Unmapped 32-bit reads ask the system space (an M-profile register answers).
    EXPECT_EQ(s->read32(m, 0xE000ED08), 0u);
    HaltInfo h = HaltOf(s, [&] { s->read16(m, 0xE000ED08); });
    EXPECT_EQ(h.code, u32{HALT_ILLEGAL_MEMORY});
}

TEST(MemoryAccess, WindowsFollowTheSegmentsAndCloseWhenTheMapChanges) {
    Instance i;
    ASSERT_EQ(i.map()->AddSegment(0x20000000, 0x100, SEG_W), 0);
    ASSERT_EQ(i.map()->AddSegment(0x08000000, 0x100, SEG_X), 0);
    ASSERT_EQ(i.map()->AddSegment(0x00000000, 0x100, SEG_X | SEG_W), 0);
    i.map()->Finalize();
    Simulator* s = i.sim();
    MemoryMap* m = s->memoryMap;
    EXPECT_EQ(s->windowSize, 0u);
    EXPECT_EQ(s->readWindowSize, 0u);
    s->read32(m, 0x08000000);  // read-only flash: the read window only
    EXPECT_EQ(s->windowSize, 0u);
    EXPECT_EQ(s->readWindowStart, 0x08000000u);
    StoreData<u32>(s, 0x20000010, 0x11223344);  // through the operation: opens the data window
    EXPECT_EQ(s->windowStart, 0x20000000u);
    StoreData<u32>(s, 0x20000014, 0x55667788);  // inline
    EXPECT_EQ(s->read64(m, 0x20000010), 0x5566778811223344ull);
    // Writable code does not take the data window from the RAM; its loads take the read
    // window, and both windows serve loads.
    StoreData<u32>(s, 0x40, 0xCAFEF00D);
    EXPECT_EQ(LoadData<u32>(s, 0x40), 0xCAFEF00Du);
    EXPECT_EQ(s->windowStart, 0x20000000u);
    EXPECT_EQ(s->readWindowStart, 0u);
    EXPECT_EQ(LoadData<u16>(s, 0x42), 0xCAFEu);
    EXPECT_EQ(LoadData<u16>(s, 0x20000016), 0x5566u);
    // A new segment closes both windows; the next accesses open them again.
    ASSERT_EQ(i.map()->AddSegment(0x30000000, 0x100, SEG_W), 0);
    i.map()->Finalize();
    EXPECT_EQ(s->windowSize, 0u);
    EXPECT_EQ(s->readWindowSize, 0u);
    EXPECT_EQ(LoadData<u32>(s, 0x30000000), 0u);
    EXPECT_EQ(s->windowStart, 0x30000000u);
    EXPECT_EQ(LoadData<u8>(s, 0x20000017), 0x55u);
    EXPECT_EQ(s->windowStart, 0x20000000u);
    // Freed segments: the inline path must not reach their storage any more.
    i.map()->Destroy();
    for (u64 a : {0x20000010ull, 0x40ull}) {
        HaltInfo h = HaltOf(s, [&] { LoadData<u64>(s, a); });
        EXPECT_EQ(h.code, u32{HALT_ILLEGAL_MEMORY});
        EXPECT_EQ(h.value, a);
    }
}

// A stand-in decoder behind the core's decode entry: every instruction decodes to
// `Decoded`, which only moves on.
DecodedSlot* Decoded(Simulator*, DecodedSlot* s) { return s + 1; }
DecodedSlot* DecodeAnything(Simulator*, DecodedSlot* s) {
    s->handler = Decoded;
    return s;
}

struct CodeInRam : Instance {
    ARM32Simulator* arm = static_cast<ARM32Simulator*>(sim());
    CodeInRam() {
        EXPECT_EQ(SIM_AddMemorySegment(inst, 0x0, 0x1000, SEG_X | SEG_W), 0);
        SIM_AddCodeRegion(inst, 0x0, 0x1000);
        map()->Finalize();
        arm->decoder = DecodeAnything;
    }
    // Executes the fresh slot of `address` as a run would: through the decode entry.
    void Decode(u32 address) {
        arm->pc = address;
        DecodedSlot* slot = arm->GetSlot(address);
        slot->handler(arm, slot);
    }
    bool IsDecoded(u32 address) { return arm->GetSlot(address)->handler == Decoded; }
};

TEST(MemoryAccess, WritesIntoCodeInvalidateDecodedSlots) {
    CodeInRam c;
    for (u32 a = 0; a < 0x20; a += 2) c.Decode(a);
    const u8 data[4] = {0, 0, 0, 0};
    // Debugger-side write (GDB M packet, load, semihosting read).
    ASSERT_EQ(SIM_WriteMemory(c.inst, 0x8, 4, data), 0);
    EXPECT_TRUE(c.IsDecoded(0x4));
    EXPECT_FALSE(c.IsDecoded(0x6));  // a 32-bit instruction may start here
    EXPECT_FALSE(c.IsDecoded(0x8));
    EXPECT_FALSE(c.IsDecoded(0xA));
    EXPECT_TRUE(c.IsDecoded(0xC));
    // Target store.
    c.arm->write16(c.arm->memoryMap, 0x14, 0xBF00);
    EXPECT_FALSE(c.IsDecoded(0x14));
    EXPECT_TRUE(c.IsDecoded(0x18));
    // Target store through the handlers' inline path, with this segment as the data
    // window (the store above opened it, no other is writable): code pages still go
    // through the operation.
    ASSERT_EQ(c.arm->windowStart, 0u);
    ASSERT_NE(c.arm->windowSize, 0u);
    StoreData<u32>(c.arm, 0x18, 0xBF00BF00);
    EXPECT_FALSE(c.IsDecoded(0x18));
    EXPECT_TRUE(c.IsDecoded(0x1C));
    StoreData<u16>(c.arm, 0x800, 0xBF00);  // a page without code: stored inline
    EXPECT_TRUE(c.IsDecoded(0x1C));
    EXPECT_EQ(c.arm->read16(c.arm->memoryMap, 0x800), 0xBF00u);
    // A debugger write over many pages finds the decoded code among them: the
    // instruction in the halfword before its first byte and one further in; code
    // right after it stays decoded.
    const u32 page = 1u << kCodePageShift;
    for (u32 a : {0x400u - 2, 0x400 + 5 * page + 6, 0x400 + 9 * page}) c.Decode(a);
    const std::vector<u8> zeros(9 * page, 0);
    ASSERT_EQ(SIM_WriteMemory(c.inst, 0x400, static_cast<int>(zeros.size()), zeros.data()), 0);
    EXPECT_FALSE(c.IsDecoded(0x400 - 2));
    EXPECT_FALSE(c.IsDecoded(0x400 + 5 * page + 6));
    EXPECT_TRUE(c.IsDecoded(0x400 + 9 * page));
    EXPECT_TRUE(c.IsDecoded(0x1C));
}

TEST(MemoryAccess, TargetStoresFindDecodedCodeByItsPage) {
    CodeInRam c;
    Simulator* s = c.sim();
    MemoryMap* m = s->memoryMap;
    // A 32-bit instruction in the last halfword of a page reaches into the next one.
    const u32 straddling = (1u << kCodePageShift) - 2;
    c.Decode(straddling);
    s->write16(m, straddling + 2, 0);
    EXPECT_FALSE(c.IsDecoded(straddling));

    // Two instructions in one page: a store over one leaves the other decoded, and the
    // page still counts as code, so a later store over the other invalidates it too.
    c.Decode(0x100);
    c.Decode(0x110);
    s->write32(m, 0x100, 0);
    EXPECT_FALSE(c.IsDecoded(0x100));
    EXPECT_TRUE(c.IsDecoded(0x110));
    s->write8(m, 0x111, 0);
    EXPECT_FALSE(c.IsDecoded(0x110));

    // Once a page holds no decoded code its stores are plain again; code decoded there
    // later is found by stores again.
    s->write32(m, 0x104, 0);
    c.Decode(0x108);
    std::vector<u32> regs(16, 0);
    s->writeWords(m, 0xF0, 8, regs.data(), 0);  // a block store across the page boundary
    EXPECT_FALSE(c.IsDecoded(0x108));

    // Stores to pages without decoded code leave decoded code elsewhere alone.
    c.Decode(0x200);
    s->write64(m, 0x800, 0);
    s->writeDoublewords(m, 0x900, 2, reinterpret_cast<const u64*>(regs.data()));
    EXPECT_TRUE(c.IsDecoded(0x200));

    // A page whose only code is the end of an instruction from the page before keeps its
    // mark past a store elsewhere in it, so that a later store over that end, on the
    // inline path (this segment is the data window), still finds the instruction.
    const u32 reaching = 0x600 - 2;
    c.Decode(reaching);
    s->write32(m, 0x620, 0);
    EXPECT_TRUE(c.IsDecoded(reaching));
    ASSERT_EQ(s->windowStart, 0u);
    StoreData<u16>(s, 0x600, 0);
    EXPECT_FALSE(c.IsDecoded(reaching));
}

// Stores go inline only where no page holds decoded code. Code decoded before or after a
// store opened the inline path, anywhere around it, is found by the stores over it (half,
// word and block, over either halfword of the instruction), and the stores beside it
// still land, inline while their page holds no code.
TEST(MemoryAccess, CodeDecodedAroundInlineStoresIsFoundByThem) {
    const u32 page = 1u << kCodePageShift;
    const struct {
        const char* name;
        u32 openAt, codeAt;
    } cases[] = {
        {"below the stores", 0x800, 0x400},
        {"above the stores", 0x400, 0x800},
        {"in the stores' page", 0x810, 0x800},
        {"reaching into the stores' page", 0x800, 0x800 - 2},
        {"in the first page", 0x800, 0x0},
        {"in the last page", 0x100, 0x1000 - 4},
        {"one page below the stores", 0x800, 0x800 - page},
        {"one page above the stores", 0x800, 0x800 + page},
    };
    auto storeBlock = [](Simulator* s, u32 a, u32 w) {
        if (!TryWriteBlockInline(s, a, 1, &w)) s->writeWords(s->memoryMap, a, 1, &w, 0);
    };
    for (const auto& k : cases) {
        for (const bool decodedFirst : {false, true}) {
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(decodedFirst ? "decoded first" : "decoded later");
            auto codeBeside = [&](u32 a) { return a / page == k.codeAt / page || a / page == (k.codeAt + 2) / page; };
            CodeInRam c;
            Simulator* s = c.sim();
            if (decodedFirst) c.Decode(k.codeAt);
            StoreData<u32>(s, k.openAt, 1);  // through the operation: opens the inline path
            ASSERT_EQ(TryStoreInline<u32>(s, k.openAt + 4, 2), !(decodedFirst && codeBeside(k.openAt + 4)));
            StoreData<u32>(s, k.openAt + 4, 2);
            for (u32 over : {0u, 2u}) {
                SCOPED_TRACE(over);
                c.Decode(k.codeAt);
                StoreData<u16>(s, k.codeAt + over, 0xBF00);
                EXPECT_FALSE(c.IsDecoded(k.codeAt));
                c.Decode(k.codeAt);
                StoreData<u32>(s, (k.codeAt + over) & ~3u, 0xBF00BF00);
                EXPECT_FALSE(c.IsDecoded(k.codeAt));
                c.Decode(k.codeAt);
                storeBlock(s, (k.codeAt + over) & ~3u, 0xBF00BF00);
                EXPECT_FALSE(c.IsDecoded(k.codeAt));
            }
            c.Decode(k.codeAt);
            EXPECT_EQ(TryStoreInline<u32>(s, k.openAt + 8, 3), !codeBeside(k.openAt + 8));
            StoreData<u32>(s, k.openAt + 8, 3);
            EXPECT_EQ(s->read32(s->memoryMap, k.openAt + 8), 3u);
            EXPECT_EQ(s->read32(s->memoryMap, k.openAt + 4), 2u);
            EXPECT_TRUE(c.IsDecoded(k.codeAt));
        }
    }
}

TEST(CodeSlots, GrowWithTheCodeThatRuns) {
    CodeInRam c;
    // 1 GiB of executable memory: slots come into being only where code is looked up.
    SIM_AddCodeRegion(c.inst, 0x40000000, 0x40000000);
    EXPECT_EQ(c.sim()->code.AllocatedBytes(), 0u);
    DecodedSlot* first = c.arm->GetSlot(0x40000000);
    DecodedSlot* last = c.arm->GetSlot(0x7FFFFFFE);
    const u64 block = (CodeSlots::kLeadSlots + CodeSlots::kBlockSlots) * sizeof(DecodedSlot);
    EXPECT_EQ(c.sim()->code.AllocatedBytes(), 2 * block);
    // Two guard-kind slots lie before a block's first line too, so that no slot next to a
    // line's first in memory is code.
    DecodedSlot* lastBlock = c.arm->GetSlot(0x80000000u - 2 * CodeSlots::kBlockHalfwords);
    for (DecodedSlot* blockStart : {first, lastBlock}) {
        for (int g = 1; g <= static_cast<int>(CodeSlots::kLeadSlots); ++g) EXPECT_EQ(blockStart[-g].kind, SLOT_GUARD);
    }
    EXPECT_EQ(c.sim()->code.AllocatedBytes(), 2 * block);
    // Every line of 64 halfwords ends in two guards; within a block they link to the
    // slots of their addresses in the next line, behind the block's last line the core
    // looks the address up in the next block (and links it there).
    const u32 lineBytes = 2 * CodeSlots::kLineHalfwords;
    DecodedSlot* endOfLine = c.arm->GetSlot(0x40000000 + lineBytes - 2);
    EXPECT_EQ(endOfLine + 1 - first, CodeSlots::kLineHalfwords);
    for (u32 g = 1; g <= 2; ++g) {
        EXPECT_EQ(endOfLine[g].handler, &ARM32Simulator::GuardSlotHandler);
        EXPECT_EQ(endOfLine[g].kind, SLOT_GUARD);
        EXPECT_EQ(endOfLine[g].address, 0x40000000 + lineBytes + 2 * (g - 1));
        EXPECT_EQ(endOfLine[g].link.slot, c.arm->GetSlot(0x40000000 + lineBytes + 2 * (g - 1)));
    }
    const u32 blockBytes = 2 * CodeSlots::kBlockHalfwords;
    DecodedSlot* endOfFirst = c.arm->GetSlot(0x40000000 + blockBytes - 2);
    EXPECT_EQ(endOfFirst + 1 - first, CodeSlots::kBlockSlots - CodeSlots::kGuardSlots);
    EXPECT_EQ(endOfFirst[1].handler, &ARM32Simulator::GuardIntoNextBlock);
    EXPECT_EQ(endOfFirst[2].handler, &ARM32Simulator::GuardIntoNextBlock);
    EXPECT_EQ(endOfFirst[1].link.slot, nullptr);
    EXPECT_EQ(last[1].handler, &ARM32Simulator::GuardIntoNextBlock);
    EXPECT_EQ(last->address, 0x7FFFFFFEu);
    EXPECT_NE(c.arm->GetSlot(0x40000000 + blockBytes), endOfFirst + 1);
    EXPECT_EQ(c.sim()->code.Peek(0x50000000), nullptr);
    // Profile counters read from blocks that exist and as zero elsewhere.
    first->execCount = 5;
    u64 out[2] = {9, 9};
    EXPECT_EQ(c.sim()->GetInstStats(0x40000000, 1, 2, out), 1u);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(c.sim()->GetInstStats(0x50000000, 1, 2, out), 1u);
    EXPECT_EQ(out[0], 0u);
}

}  // namespace
