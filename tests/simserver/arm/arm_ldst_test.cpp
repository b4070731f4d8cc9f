// Loads and stores on kelvo-sim's core where Unicorn cannot be the reference: accesses
// that straddle two memory segments, literal pools that the program rewrites, faults that
// must leave the state alone, and the M-profile alignment rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arm_core_fixture.h"

using namespace armtest;

namespace {

constexpr u32 kLdstCode = 0x1000;

struct Registers {
    u32 r[15];
};

Registers Snapshot(const Core& core) {
    Registers s;
    std::memcpy(s.r, core.a->r, sizeof s.r);
    return s;
}

bool Same(const Registers& a, const Registers& b) { return std::memcmp(a.r, b.r, sizeof a.r) == 0; }

// One Thumb instruction (16-bit: a single halfword) from a given state.
struct FaultCase {
    const char* what;
    std::vector<u16> code;
    u32 r0, r1, r2;
    u32 halt;  ///< expected halt code
};

const FaultCase kFaults[] = {
    // LDM R1!, {R0, R2, R3}: the block runs off the end of data memory.
    {"load multiple with writeback past the end of memory", {0xE8B1, 0x000D}, 0, 0x2000FFF8, 7,
     HALT_ILLEGAL_MEMORY},
    // LDM R1!, {R0, R2} at an unaligned base: M-profile faults, the base stays.
    {"unaligned load multiple", {0xC905}, 0, 0x20000102, 5, HALT_UNALIGNED_MEMORY},
    // POP {R0, R2} with SP (set below) unaligned.
    {"unaligned POP", {0xBC05}, 0, 0, 0, HALT_UNALIGNED_MEMORY},
    // STMIA R1!, {R0, R2}: unmapped.
    {"store multiple to unmapped memory", {0xC105}, 1, 0x40000000, 2, HALT_ILLEGAL_MEMORY},
    // LDR R0, [R1, #4]! : unmapped, writeback must not happen.
    {"pre-indexed load from unmapped memory", {0xF851, 0x0F04}, 9, 0x3FFFFFFC, 3, HALT_ILLEGAL_MEMORY},
    // LDR R0, [R1], #4 : post-indexed.
    {"post-indexed load from unmapped memory", {0xF851, 0x0B04}, 9, 0x40000000, 3, HALT_ILLEGAL_MEMORY},
    // STRH R0, [R1, #2]!
    {"pre-indexed halfword store to unmapped memory", {0xF821, 0x0F02}, 9, 0x40000000, 3, HALT_ILLEGAL_MEMORY},
};

TEST(ArmLoadStore, FaultingAccessesChangeNothing) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.what);
        Core core;
        core.Thumb(kLdstCode, c.code);
        core.At(kLdstCode, true);
        core.a->r[0] = c.r0;
        core.a->r[1] = c.r1;
        core.a->r[2] = c.r2;
        if (std::string(c.what) == "unaligned POP") core.a->r[13] = 0x20000102;
        const Registers before = Snapshot(core);
        ASSERT_TRUE(core.Step());
        EXPECT_EQ(core.Halt().code, c.halt) << core.HaltText();
        EXPECT_TRUE(Same(before, Snapshot(core)));
        EXPECT_EQ(core.a->pc, kLdstCode);
    }
}

TEST(ArmLoadStore, UnalignedWordAndHalfwordAccessesAreAllowedOnMProfile) {
    Core core;
    core.Word(0x20000100, 0x44332211);
    core.Word(0x20000104, 0x88776655);
    // LDR R0, [R1, #1]; LDRH R2, [R1, #3]; STR R0, [R1, #9]
    core.Thumb(kLdstCode, {0xF8D1, 0x0001, 0xF8B1, 0x2003, 0xF8C1, 0x0009});
    core.At(kLdstCode, true);
    core.a->r[1] = 0x20000100;
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[0], 0x55443322u);
    EXPECT_EQ(core.a->r[2], 0x5544u);
    EXPECT_EQ(core.ReadWord(0x20000108), 0x44332200u);
    EXPECT_EQ(core.ReadWord(0x2000010C) & 0xFF, 0x55u);
}

TEST(ArmLoadStore, AccessesStraddlingTwoSegmentsTakeEachByteFromItsSegment) {
    // Two data segments back to back; unaligned words and halfwords across the seam.
    SimInstance* inst = SIM_Create(SIM_CORE_ARM32);
    auto* a = static_cast<ARM32Simulator*>(inst->simulator);
    a->properties = PropertySet{};
    ASSERT_EQ(a->SetArchProperty("arm-cortex-m4", true), 0);
    const u32 edge = kDataBase + 0x1000;
    ASSERT_EQ(SIM_AddMemorySegment(inst, kCodeBase, kCodeSize, SEG_X | SEG_W), 0);
    ASSERT_EQ(SIM_AddMemorySegment(inst, kDataBase, 0x1000, SEG_W), 0);
    ASSERT_EQ(SIM_AddMemorySegment(inst, edge, 0x1000, SEG_W), 0);
    SIM_AddCodeRegion(inst, kCodeBase, kCodeSize);
    SIM_SetEntryPoint(inst, 0);
    SIM_SetInitialStackPointer(inst, edge);
    SIM_Reset(inst);
    const u8 bytes[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(SIM_WriteMemory(inst, edge - 2, 4, bytes), 0);
    EXPECT_EQ(a->read32(a->memoryMap, edge - 2), 0x44332211u);
    EXPECT_EQ(a->read16(a->memoryMap, edge - 1), 0x3322u);
    a->write32(a->memoryMap, edge - 3, 0xA1B2C3D4);
    u8 back[4] = {};
    ASSERT_EQ(SIM_ReadMemory(inst, edge - 3, 4, back), 4);
    EXPECT_EQ(back[0], 0xD4);
    EXPECT_EQ(back[1], 0xC3);
    EXPECT_EQ(back[2], 0xB2);
    EXPECT_EQ(back[3], 0xA1);
    // A word whose last bytes lie in no segment faults whole and writes nothing.
    bool faulted = false;
    try {
        a->write32(a->memoryMap, edge + 0x1000 - 2, 0xFFFFFFFF);
    } catch (const HaltSignal&) {
        faulted = true;
    }
    EXPECT_TRUE(faulted);
    EXPECT_EQ(SIM_GetHaltInfo(inst)->code, u32{HALT_ILLEGAL_MEMORY});
    ASSERT_EQ(SIM_ReadMemory(inst, edge + 0x1000 - 2, 2, back), 2);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    SIM_Destroy(inst);
}

TEST(ArmLoadStore, LiteralPoolsInRamReadTheirCurrentValue) {
    Core core;
    // 16-bit LDR R0, [PC, #4] and 32-bit LDR.W R2, [PC, #8], a NOP, then the pool.
    core.Thumb(kLdstCode, {0x4801, 0xF8DF, 0x2008, 0xBF00, 0x1111, 0x1111, 0x2222, 0x2222});
    for (u32 round = 0; round < 2; ++round) {
        core.At(kLdstCode, true);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->r[0], round == 0 ? 0x11111111u : 0xCAFEF00Du);
        EXPECT_EQ(core.a->r[2], round == 0 ? 0x22222222u : 0x0BADC0DEu);
        // The program (or the debugger) rewrites the pool; the loads, already decoded,
        // must see the new words.
        core.Word(kLdstCode + 8, 0xCAFEF00D);
        core.Word(kLdstCode + 12, 0x0BADC0DE);
    }
}

TEST(ArmLoadStore, PopIntoThePcBranchesAndInterworks) {
    Core core;
    // PUSH {R0, LR}; POP {R1, PC}
    core.Thumb(kLdstCode, {0xB501, 0xBD02});
    core.At(kLdstCode, true);
    core.a->r[0] = 0x1234;
    core.a->r[14] = 0x2001;  // Thumb return address
    core.a->r[13] = kDataBase + 0x100;
    ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[13], kDataBase + 0xF8);
    ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[1], 0x1234u);
    EXPECT_EQ(core.a->pc, 0x2000u);
    EXPECT_EQ(core.a->thumb, 1);
    EXPECT_EQ(core.a->r[13], kDataBase + 0x100);
}

}  // namespace

namespace {

TEST(ArmLoadStore, LoadsIntoThePcInterwork) {
    // LDR PC, [R1, #4]; LDR.W PC, [R1], #8; LDR PC, [R1, R2, LSL #2]
    const u32 kLoads[] = {0xF8D1F004, 0xF851FB08, 0xF851F022};
    for (u32 word : kLoads) {
        SCOPED_TRACE(word);
        Core core;
        core.Word(kDataBase + 0x104, 0x3001);
        core.Word(kDataBase + 0x100, 0x3001);
        core.Word(kDataBase + 0x108, 0x3001);
        core.Thumb32(kLdstCode, word);
        core.At(kLdstCode, true);
        core.a->r[1] = kDataBase + 0x100;
        core.a->r[2] = 2;
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->pc, 0x3000u);
        EXPECT_EQ(core.a->thumb, 1);
    }
}

}  // namespace

namespace {

// The reservation of the exclusives: granule, width-blind match, CLREX, a failed store
// that keeps it, and the natural alignment that every exclusive needs.
TEST(ArmLoadStore, ExclusiveMonitor) {
    Core core;
    const u32 base = kDataBase + 0x100;
    core.Thumb(kLdstCode, {
                          0xE850, 0x1F00,  // LDREX R1, [R0]         (R0 = base + 4)
                          0xE844, 0x3200,  // STREX R2, R3, [R4]     (R4 = base: same granule) succeeds
                          0xE844, 0x3200,  // STREX R2, R3, [R4]     fails: no reservation
                          0xE8D0, 0x1F5F,  // LDREXH R1, [R0]
                          0xF3BF, 0x8F2F,  // CLREX
                          0xE8C0, 0x3F42,  // STREXB R2, R3, [R0]    fails
                          0xE850, 0x1F00,  // LDREX R1, [R0]
                          0xE840, 0x3202,  // STREX R2, R3, [R0, #8] another granule: fails
                          0xE840, 0x3200,  // STREX R2, R3, [R0]     the reservation stayed: succeeds
                          0xE855, 0x1F00,  // LDREX R1, [R5]         (R5 = base + 2) unaligned
                      });
    core.Word(base, 0x11111111);
    core.Word(base + 4, 0x22222222);
    core.At(kLdstCode, true);
    core.a->r[0] = base + 4;
    core.a->r[3] = 0xABCD1234;
    core.a->r[4] = base;
    core.a->r[5] = base + 2;
    auto step = [&core] { ASSERT_FALSE(core.Step()) << core.HaltText(); };
    step();
    EXPECT_EQ(core.a->r[1], 0x22222222u);
    step();
    EXPECT_EQ(core.a->r[2], 0u);
    EXPECT_EQ(core.ReadWord(base), 0xABCD1234u);
    core.Word(base, 0);
    step();
    EXPECT_EQ(core.a->r[2], 1u);
    EXPECT_EQ(core.ReadWord(base), 0u);
    step();
    step();
    step();
    EXPECT_EQ(core.a->r[2], 1u);
    EXPECT_EQ(core.ReadWord(base + 4), 0x22222222u);
    step();
    step();
    EXPECT_EQ(core.a->r[2], 1u);
    EXPECT_EQ(core.ReadWord(base + 12), 0u);
    step();
    EXPECT_EQ(core.a->r[2], 0u);
    EXPECT_EQ(core.ReadWord(base + 4), 0xABCD1234u);
    const u32 r1 = core.a->r[1];
    ASSERT_TRUE(core.Step());
    EXPECT_EQ(core.Halt().code, u32{HALT_UNALIGNED_MEMORY}) << core.HaltText();
    EXPECT_EQ(core.a->r[1], r1);
}

// On a big-endian core the pair of LDRD, LDREXD, STRD and STREXD keeps Rt at the lower
// address, each word in big-endian byte order.
TEST(ArmLoadStore, BigEndianPairsKeepRtAtTheLowerAddress) {
    Core core("arm-cortex-a15", true);
    const u32 base = kDataBase + 0x200;
    const u8 bytes[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    ASSERT_EQ(SIM_WriteMemory(core.inst, base, 8, bytes), 0);
    // The core fetches its instructions in its byte order too: the words are stored so.
    std::vector<u32> code = {
        0xE1C200D0,  // LDRD R0, R1, [R2]
        0xE1C200F8,  // STRD R0, R1, [R2, #8]
        0xE1B24F9F,  // LDREXD R4, R5, [R2]
        0xE1A36F94,  // STREXD R6, R4, R5, [R3]   (R3 = R2: the reservation holds)
    };
    for (u32& w : code) w = __builtin_bswap32(w);
    core.A32(kLdstCode, code);
    core.At(kLdstCode, false);
    core.a->r[2] = base;
    core.a->r[3] = base;
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[0], 0x00112233u);
    EXPECT_EQ(core.a->r[1], 0x44556677u);
    EXPECT_EQ(core.a->r[4], 0x00112233u);
    EXPECT_EQ(core.a->r[5], 0x44556677u);
    EXPECT_EQ(core.a->r[6], 0u);
    u8 back[16] = {};
    ASSERT_EQ(SIM_ReadMemory(core.inst, base, 16, back), 16);
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
    EXPECT_EQ(std::memcmp(back + 8, bytes, 8), 0);
}

// On an A-profile core an unaligned LDR and SWPB run, while SWP, LDRD, STRD and LDM need
// a word-aligned address: they halt before any register or memory changes.
TEST(ArmLoadStore, A32TransfersThatNeedWordAlignment) {
    const struct {
        const char* what;
        u32 word;
        bool runs;
    } cases[] = {
        {"LDR R0, [R2]", 0xE5920000, true},       {"SWPB R0, R1, [R2]", 0xE1420091, true},
        {"SWP R0, R1, [R2]", 0xE1020091, false},  {"LDRD R0, R1, [R2]", 0xE1C200D0, false},
        {"STRD R0, R1, [R2]", 0xE1C200F0, false}, {"LDM R2, {R0, R1}", 0xE8920003, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core core("arm-cortex-a15");
        const u32 at = kDataBase + 0x102;
        core.Word(kDataBase + 0x100, 0x44332211);
        core.Word(kDataBase + 0x104, 0x88776655);
        core.A32(kLdstCode, {c.word});
        core.At(kLdstCode, false);
        core.a->r[0] = 0xAAAAAAAA;
        core.a->r[1] = 0xBBBBBBBB;
        core.a->r[2] = at;
        const Registers before = Snapshot(core);
        if (c.runs) {
            ASSERT_FALSE(core.Step()) << core.HaltText();
            EXPECT_EQ(core.a->r[0], c.word == 0xE5920000 ? 0x66554433u : 0x33u);
            continue;
        }
        ASSERT_TRUE(core.Step());
        EXPECT_EQ(core.Halt().code, u32{HALT_UNALIGNED_MEMORY}) << core.HaltText();
        EXPECT_TRUE(Same(before, Snapshot(core)));
        EXPECT_EQ(core.a->pc, kLdstCode);
        EXPECT_EQ(core.ReadWord(kDataBase + 0x100), 0x44332211u);
        EXPECT_EQ(core.ReadWord(kDataBase + 0x104), 0x88776655u);
    }
}

// A32 forms whose results Unicorn does not show: the literal pool read at every execution,
// LDR from PC + register through the PC-operand wrapper, STM of the PC (address + 8).
TEST(ArmLoadStore, A32LiteralsAndPcOperands) {
    Core core("arm-cortex-a15");
    core.A32(kLdstCode, {
                        0xE59F0004,  // LDR R0, [PC, #4]         (the word at kCode + 12)
                        0xE79F1002,  // LDR R1, [PC, R2]         (R15 reads kCode + 12 there, R2 = 0)
                        0xE8838000,  // STM R3, {PC}
                        0xCAFEF00D,  // the literal
                    });
    core.At(kLdstCode, false);
    core.a->r[2] = 0;
    core.a->r[3] = kDataBase + 0x40;
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[0], 0xCAFEF00Du);
    EXPECT_EQ(core.a->r[1], 0xCAFEF00Du);
    EXPECT_EQ(core.ReadWord(kDataBase + 0x40), kLdstCode + 8 + 8);
    core.Word(kLdstCode + 12, 0x12345678);
    core.At(kLdstCode, false);
    ASSERT_FALSE(core.Step()) << core.HaltText();
    EXPECT_EQ(core.a->r[0], 0x12345678u);
}

}  // namespace

namespace {

// SRS and RFE of the A and R profiles: the stack of another mode, the SPSR, the return.
// A15 core, A32 code; the modes are set as an exception entry would leave them.
constexpr u32 kSvcStack = kDataBase + 0x800, kIrqStack = kDataBase + 0x400;

void EnterIrqFromSvc(Core& core) {
    core.a->SwitchMode(0x13);
    core.a->r[13] = kSvcStack;
    core.a->SwitchMode(0x12);
    core.a->modeByte = static_cast<u8>((core.a->modeByte & 0x1F) | 0x80);
    core.a->r[13] = kIrqStack;
    core.a->r[14] = 0x00001234;
    core.a->banked.ar.spsr[ARM32CPU::BankIndexOfMode(0x12) - 1] = 0x600001D3;
}

TEST(ArmLoadStore, SrsStoresLrAndSpsrOnTheStackOfTheNamedMode) {
    const u32 svc = static_cast<u32>(ARM32CPU::BankIndexOfMode(0x13));
    const struct {
        const char* what;
        u32 insn;
        u32 stack;     ///< the SP the block is addressed from
        u32 first;     ///< where LR lands
        u32 svcSpAfter, irqSpAfter;
    } cases[] = {
        {"srsdb SP!, #0x13", 0xF96D0513, kSvcStack, kSvcStack - 8, kSvcStack - 8, kIrqStack},
        {"srsda SP, #0x13", 0xF84D0513, kSvcStack, kSvcStack - 4, kSvcStack, kIrqStack},
        {"srsib SP!, #0x13", 0xF9ED0513, kSvcStack, kSvcStack + 4, kSvcStack + 8, kIrqStack},
        {"srsia SP!, #0x12 (the current mode)", 0xF8ED0512, kIrqStack, kIrqStack, kSvcStack, kIrqStack + 8},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {t.insn});
        core.At(kLdstCode, false);
        EnterIrqFromSvc(core);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.ReadWord(t.first), 0x1234u);
        EXPECT_EQ(core.ReadWord(t.first + 4), 0x600001D3u);
        EXPECT_EQ(core.a->banked.ar.bankedSp[svc], t.svcSpAfter);
        EXPECT_EQ(core.a->r[13], t.irqSpAfter);
        EXPECT_EQ(core.a->modeByte & 0x1F, 0x12);
        EXPECT_EQ(core.a->pc, kLdstCode + 4);
    }
}

TEST(ArmLoadStore, RfeReturnsThroughTheLoadedPcAndStatus) {
    // RFEIA R0! to User mode in Thumb state with Z and C; RFEDB SP to System mode in ARM
    // state with N (the SVC stack, no writeback).
    {
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {0xF8B00A00});
        core.At(kLdstCode, false);
        core.a->SwitchMode(0x13);
        core.a->r[0] = kDataBase + 0x100;
        core.Word(kDataBase + 0x100, 0x00002001);
        core.Word(kDataBase + 0x104, 0x60000030);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->pc, 0x2000u);
        EXPECT_EQ(core.a->thumb, 1);
        EXPECT_EQ(core.a->modeByte & 0x1F, 0x10);
        EXPECT_EQ(GetNzcv(core.a), 6u);
        EXPECT_EQ(core.a->r[0], kDataBase + 0x108);
    }
    {
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {0xF91D0A00});
        core.At(kLdstCode, false);
        core.a->SwitchMode(0x13);
        core.a->r[13] = kSvcStack;
        core.Word(kSvcStack - 8, 0x00003006);  // bits 1-0 dropped in ARM state
        core.Word(kSvcStack - 4, 0x8000001F);
        ASSERT_FALSE(core.Step()) << core.HaltText();
        EXPECT_EQ(core.a->pc, 0x3004u);
        EXPECT_EQ(core.a->thumb, 0);
        EXPECT_EQ(core.a->modeByte & 0x1F, 0x1F);
        EXPECT_EQ(GetNzcv(core.a), 8u);
        EXPECT_EQ(core.a->banked.ar.bankedSp[ARM32CPU::BankIndexOfMode(0x13)], kSvcStack);
    }
}

// Faults change nothing; without an SPSR (or in User mode) they only advance; the forms without a stack of
// their own, RFE from the PC and the Thumb forms inside an IT block are refused.
TEST(ArmLoadStore, SrsAndRfeEdges) {
    {
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {0xF96D0513});  // srsdb SP!, #0x13 with SP_svc outside memory
        core.At(kLdstCode, false);
        EnterIrqFromSvc(core);
        core.a->banked.ar.bankedSp[ARM32CPU::BankIndexOfMode(0x13)] = 0x40000008;
        ASSERT_TRUE(core.Step());
        EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_MEMORY) << core.HaltText();
        EXPECT_EQ(core.a->banked.ar.bankedSp[ARM32CPU::BankIndexOfMode(0x13)], 0x40000008u);
        EXPECT_EQ(core.a->pc, kLdstCode);
    }
    {
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {0xF8B00A00});  // rfeia R0! from outside memory
        core.At(kLdstCode, false);
        core.a->SwitchMode(0x13);
        core.a->r[0] = 0x40000000;
        ASSERT_TRUE(core.Step());
        EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_MEMORY) << core.HaltText();
        EXPECT_EQ(core.a->r[0], 0x40000000u);
        EXPECT_EQ(core.a->modeByte & 0x1F, 0x13);
    }
    // srsdb SP!, #0x13 in User and System mode (no SPSR), rfeia R0! in User mode.
    for (const u32 mode : {0x10u, 0x1Fu}) {
        for (const u32 insn : {0xF96D0513u, 0xF8B00A00u}) {
            if (mode == 0x1F && insn == 0xF8B00A00u) continue;  // System mode returns
            Core core("arm-cortex-a15");
            core.A32(kLdstCode, {insn});
            core.At(kLdstCode, false);
            core.a->SwitchMode(mode);
            core.a->r[0] = kDataBase + 0x100;
            core.a->r[13] = kSvcStack;
            ASSERT_FALSE(core.Step()) << core.HaltText();
            EXPECT_EQ(core.a->pc, kLdstCode + 4);
            EXPECT_EQ(core.a->modeByte & 0x1F, mode);
            EXPECT_EQ(core.a->r[0], kDataBase + 0x100);
            EXPECT_EQ(core.ReadWord(kSvcStack - 8), 0u);
        }
    }
    // Refused: srsdb SP!, #0x10 / #0x1F / #0x1A (no banked stack), rfeia PC.
    for (const u32 insn : {0xF96D0510u, 0xF96D051Fu, 0xF96D051Au, 0xF8BF0A00u}) {
        Core core("arm-cortex-a15");
        core.A32(kLdstCode, {insn});
        core.At(kLdstCode, false);
        core.a->SwitchMode(0x13);
        ASSERT_TRUE(core.Step()) << std::hex << insn;
        EXPECT_EQ(core.Halt().code, HALT_ILLEGAL_INSTRUCTION) << std::hex << insn;
    }
    // Thumb srsdb SP, #0x13 and rfeia R0: decoded alone, refused as the second of ITT EQ.
    for (const u32 insn : {0xE80DC013u, 0xE990C000u}) {
        Core alone("arm-cortex-a15");
        alone.Thumb32(kLdstCode, insn);
        alone.At(kLdstCode, true);
        alone.a->SwitchMode(0x12);
        alone.a->r[0] = kDataBase + 0x100;
        alone.a->r[13] = kIrqStack;
        alone.Word(kDataBase + 0x100, 0x1001);
        alone.Word(kDataBase + 0x104, 0x00000013 | 0x20);
        EXPECT_FALSE(alone.Step()) << std::hex << insn << " " << alone.HaltText();

        Core inIt("arm-cortex-a15");
        inIt.Thumb(kLdstCode, {0xBF04, 0xBF00, static_cast<u16>(insn >> 16), static_cast<u16>(insn)});  // ITT EQ; NOP
        inIt.At(kLdstCode, true);
        inIt.a->SwitchMode(0x12);
        SetNzcv(inIt.a, 4);
        ASSERT_FALSE(inIt.Step()) << inIt.HaltText();
        ASSERT_FALSE(inIt.Step()) << inIt.HaltText();
        ASSERT_TRUE(inIt.Step()) << std::hex << insn;
        EXPECT_EQ(inIt.Halt().code, HALT_ILLEGAL_INSTRUCTION) << std::hex << insn;
    }
}

}  // namespace
