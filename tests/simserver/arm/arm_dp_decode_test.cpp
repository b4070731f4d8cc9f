// The data-processing decode callbacks: which member each form installs, what it puts in
// the slot, what it refuses, how its disassembly reads, and the PC-operand cases. Values
// that the handlers compute are checked against Unicorn elsewhere; here the decode.

#include <gtest/gtest.h>

#include "arm_core_fixture.h"
#include "arm_handler_table.h"
#include "copied_forms.h"

using namespace armtest;

namespace {

void NoHook(u64, u32, const char*, void*) {}

struct Dp : Core {
    explicit Dp(const char* cpu) : Core(cpu) { SIM_SetTraceHook(inst, NoHook, nullptr, 1); }
    /// Places and runs one instruction at 0x100 (A32 word, or Thumb halfwords).
    bool RunA32(u32 word) {
        A32(0x100, {word});
        At(0x100, false);
        return !Step();
    }
    bool RunThumb(std::vector<u16> halfwords) {
        Thumb(0x100, halfwords);
        At(0x100, true);
        return !Step();
    }
    DecodedSlot& Slot(u32 address = 0x100) { return *a->GetSlot(address); }
    SlotHandler Handler(u32 address = 0x100) {
        DecodedSlot& s = Slot(address);
        return armexec::FormOf(s.handler == PcOperandWrapper ? s.link.handler : s.handler);
    }
    std::string Text(u32 address = 0x100) { return a->Disassemble(&Slot(address)); }
    bool Illegal() const { return Halt().code == HALT_ILLEGAL_INSTRUCTION; }
};

}  // namespace

TEST(ArmDpDecodeA32, AddAcceptsThePcEverywhereWithoutFlags) {
    Dp c("arm-cortex-a15");
    // ADD PC, PC, R1, LSL #2 at 0x100: a jump table entry.
    c.a->r[1] = 3;
    ASSERT_TRUE(c.RunA32(0xE08FF101)) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x100u + 8 + 12);
    EXPECT_EQ(c.Slot().handler, PcOperandWrapper);
    EXPECT_EQ(c.Handler(), HandlerTable[HT_ADD_PC_REG + 14 * 5 + 0]);
    EXPECT_EQ(c.a->thumb, 0u);
    // ADD R0, PC, R1 reads PC + 8.
    c.a->r[1] = 0x10;
    ASSERT_TRUE(c.RunA32(0xE08F0001));
    EXPECT_EQ(c.a->r[0], 0x118u);
    // ADDS PC, R0, R1 is refused.
    EXPECT_FALSE(c.RunA32(0xE090F001));
    EXPECT_TRUE(c.Illegal());
    // A sum with bit 0 set clears it and interworks like BX: Thumb state.
    Dp d("arm-cortex-a15");
    d.a->r[0] = 0x201;
    d.a->r[1] = 2;
    ASSERT_TRUE(d.RunA32(0xE080F001));  // ADD PC, R0, R1
    EXPECT_EQ(d.a->pc, 0x202u);
    EXPECT_EQ(d.a->thumb, 1u);
}

TEST(ArmDpDecodeA32, ImmediatesAsTheMembersUseThem) {
    Dp c("arm-cortex-a15");
    ASSERT_TRUE(c.RunA32(0xE2610000));  // RSB R0, R1, #0: a negation
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_NEG + 14]);
    ASSERT_TRUE(c.RunA32(0xE2610001));  // RSB R0, R1, #1
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_RSB_IMM + 14]);

    ASSERT_TRUE(c.RunA32(0xE3E000FF));  // MVN R0, #0xFF
    EXPECT_EQ(c.Slot().imm, 0xFFFFFF00u);
    EXPECT_EQ(c.Text(), "mvn     R0, #255");
    EXPECT_EQ(c.a->r[0], 0xFFFFFF00u);
    ASSERT_TRUE(c.RunA32(0xE3C000FF));  // BIC R0, R0, #0xFF
    EXPECT_EQ(c.Slot().imm, 0xFFFFFF00u);
    EXPECT_EQ(c.Text(), "bic     R0, R0, #0xFF");

    ASSERT_TRUE(c.RunA32(0xE2D10001));  // SBCS R0, R1, #1: ADC-with-flags on NOT 1
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_ADC_IMM_S + 14]);
    EXPECT_EQ(c.Slot().imm, 0xFFFFFFFEu);
    EXPECT_EQ(c.Text(), "sbcs    R0, R1, #1");

    ASSERT_TRUE(c.RunA32(0xE3710005));  // CMN R1, #5: the compare member on -5
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_CMP_IMM + 14]);
    EXPECT_EQ(c.Slot().imm, 0xFFFFFFFBu);
    EXPECT_EQ(c.Text(), "cmn     R1, #5");
    ASSERT_TRUE(c.RunA32(0x03710102));  // CMNEQ R1, #0x80000000: the members that add
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HX_CMN_IMM[0]);
    EXPECT_EQ(c.Text(), "cmneq   R1, #0x80000000");

    // ADR with the SUB encoding at 0x100: (0x108 & ~3) - 4.
    ASSERT_TRUE(c.RunA32(0xE24F0004));
    EXPECT_EQ(c.a->r[0], 0x104u);
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_CONST32 + 14]);
    ASSERT_TRUE(c.RunA32(0xE28F0004));  // ADR, the ADD encoding
    EXPECT_EQ(c.a->r[0], 0x10Cu);
    EXPECT_EQ(c.Text(), "adr     R0, =0x10C");

    // BICS and MVNS with a rotated immediate take C from bit 31 as written.
    c.a->r[0] = 0xFFFFFFFF;
    SetNzcv(c.a, 0);
    ASSERT_TRUE(c.RunA32(0xE3D00102));  // BICS R0, R0, #0x80000000
    EXPECT_EQ(c.a->r[0], 0x7FFFFFFFu);
    EXPECT_EQ(c.a->flagC, 1u);
    SetNzcv(c.a, 0);
    ASSERT_TRUE(c.RunA32(0xE3F00102));  // MVNS R0, #0x80000000
    EXPECT_EQ(c.a->r[0], 0x7FFFFFFFu);
    EXPECT_EQ(c.a->flagC, 1u);
}

TEST(ArmDpDecodeA32, MovesAndTheirRegisterRules) {
    Dp c("arm-cortex-a15");
    ASSERT_TRUE(c.RunA32(0xE1A0000F));  // MOV R0, PC
    EXPECT_EQ(c.a->r[0], 0x108u);
    c.a->r[0] = 0x300;
    c.a->banked.ar.spsr[2] = 0x1F;       // Supervisor's SPSR: System mode, A32
    ASSERT_TRUE(c.RunA32(0xE1B0F000));  // MOVS PC, R0: an exception return
    EXPECT_EQ(c.a->pc, 0x300u);
    EXPECT_EQ(c.a->modeByte & 0x1F, 0x1F);
    c.a->r[0] = 0x1001;
    ASSERT_TRUE(c.RunA32(0xE1A0F000));  // MOV PC, R0 with bit 0 set: Thumb
    EXPECT_EQ(c.a->pc, 0x1000u);
    EXPECT_EQ(c.a->thumb, 1u);
    EXPECT_FALSE(c.RunA32(0xE34FD001));  // MOVT SP, #0xF001
    ASSERT_TRUE(c.RunA32(0xE30FD001));   // MOVW SP, #0xF001
    EXPECT_EQ(c.a->r[13], 0xF001u);
    ASSERT_TRUE(c.RunA32(0xE1A00021));  // LSR R0, R1, #32 written as MOV
    EXPECT_EQ(c.Slot().op[4], 32u);
    EXPECT_EQ(c.Text(), "lsr     R0, R1, #32");
    ASSERT_TRUE(c.RunA32(0xE1A00061));  // RRX
    EXPECT_EQ(c.Text(), "rrx     R0, R1, #1");
    ASSERT_TRUE(c.RunA32(0x11B00211));  // LSLSNE R0, R1, R2: the LSL-with-flags by register block
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_LSL_RR_S + 1]);
    EXPECT_EQ(c.Text(), "lslsne  R0, R1, R2");
}

TEST(ArmDpDecodeA32, SubtractionIntoThePcIsRefusedUnlessItReturnsFromAnException) {
    // SUB PC, R0, #4 would write R15 of the register file and fall through instead of
    // branching: it is refused, like the other immediate forms with destination PC.
    // SUBS PC, R0, #4 is the exception return.
    Dp c("arm-cortex-a15");
    c.a->r[0] = 0x204;
    EXPECT_FALSE(c.RunA32(0xE240F004));
    EXPECT_TRUE(c.Illegal());
    EXPECT_EQ(c.a->pc, 0x100u);
    EXPECT_EQ(c.a->r[15], 0u);
    EXPECT_FALSE(c.RunA32(0xE04FF001));  // SUB PC, PC, R1 (register form)
    EXPECT_TRUE(c.Illegal());
    c.a->banked.ar.spsr[2] = 0x13;       // Supervisor's SPSR: Supervisor, A32
    ASSERT_TRUE(c.RunA32(0xE250F004));  // SUBS PC, R0, #4
    EXPECT_EQ(c.a->pc, 0x200u);
}

TEST(ArmDpDecodeA32, ConditionsOfTheEncoding) {
    Dp c("arm-cortex-a15");
    ASSERT_TRUE(c.RunA32(0xE0810002));
    EXPECT_EQ(c.Slot().cond, 0u);
    EXPECT_EQ(c.Text(), "add     R0, R1, R2");
    ASSERT_TRUE(c.RunA32(0x00810002));
    EXPECT_EQ(c.Slot().cond, 1u);
    EXPECT_EQ(c.Text(), "addeq   R0, R1, R2");
    ASSERT_TRUE(c.RunA32(0x10910062));  // ADDSNE R0, R1, R2, RRX
    EXPECT_EQ(c.Slot().op[4], 0u);
    // RRX: the one entry of the sub-table whose member tests the slot's condition.
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_ADD_REG_S + 75]);
    EXPECT_EQ(c.Slot().cond, 2u);
    EXPECT_EQ(c.Text(), "addsne  R0, R1, R2, RRX");
    ASSERT_TRUE(c.RunA32(0xE0810332));  // ADD R0, R1, R2, LSR R3
    EXPECT_EQ(c.Text(), "add     R0, R1, R2, LSR R3");
}

TEST(ArmDpDecodeT32, SpForms) {
    Dp c("arm-cortex-m4");
    c.a->r[13] = 0x20001000;
    ASSERT_TRUE(c.RunThumb({0xF10D, 0x0D10}));  // ADD.W SP, SP, #16
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_SP_ADJUST + 14]);
    EXPECT_EQ(c.a->r[13], 0x20001010u);
    ASSERT_TRUE(c.RunThumb({0xF10D, 0x0010}));  // ADD.W R0, SP, #16
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_ADD_IMM + 14]);
    EXPECT_FALSE(c.RunThumb({0xF100, 0x0D10}));  // ADD.W SP, R0, #16
    EXPECT_TRUE(c.Illegal());
    ASSERT_TRUE(c.RunThumb({0xF11D, 0x0D10}));  // ADDS.W SP, SP, #16
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_ADD_IMM_S + 14]);
    ASSERT_TRUE(c.RunThumb({0xF1AD, 0x0D10}));  // SUB.W SP, SP, #16
    EXPECT_EQ(c.Slot().imm, 0xFFFFFFF0u);
    EXPECT_EQ(c.Text(), "sub     SP, #16");
    ASSERT_TRUE(c.RunThumb({0xEBAD, 0x0DC0}));  // SUB.W SP, SP, R0, LSL #3
    EXPECT_FALSE(c.RunThumb({0xEBAD, 0x1D00}));  // ... LSL #4
    EXPECT_TRUE(c.Illegal());
    EXPECT_FALSE(c.RunThumb({0xEA5F, 0x0D00}));  // MOVS.W SP, R0
    ASSERT_TRUE(c.RunThumb({0xEA4F, 0x0D00}));   // MOV.W SP, R0
    EXPECT_FALSE(c.RunThumb({0xEA4F, 0x0D0D}));  // MOV.W SP, SP
}

TEST(ArmDpDecodeT32, ShiftsImmediatesAndSelects) {
    Dp c("arm-cortex-m4");
    c.a->r[1] = 0x80000000;
    ASSERT_TRUE(c.RunThumb({0xEA4F, 0x0011}));  // LSR.W R0, R1, #32 (field 0)
    EXPECT_EQ(c.Slot().op[4], 32u);
    EXPECT_EQ(c.a->r[0], 0u);
    ASSERT_TRUE(c.RunThumb({0xEA4F, 0x0021}));  // ASR.W R0, R1, #32
    EXPECT_EQ(c.a->r[0], 0xFFFFFFFFu);
    EXPECT_FALSE(c.RunThumb({0xF040, 0x1000}));  // ORR R0, R0, #0x00000000 replicated (imm3 001, byte 0)
    EXPECT_TRUE(c.Illegal());
    ASSERT_TRUE(c.RunThumb({0xF040, 0x0000}));  // ... but the single byte 0 is fine

    Dp m("arm-cortex-m55");
    ASSERT_TRUE(m.RunThumb({0xEA5F, 0x901F}));  // CSINC R0, ZR, ZR, NE (CSET R0, EQ)
    EXPECT_EQ(m.Slot().op[1], 16u);
    EXPECT_EQ(m.Slot().op[2], 16u);
    EXPECT_EQ(m.Slot().cond, 2u);
    EXPECT_EQ(m.Text(), "csinc   R0, ZR, ZR, ne");
    EXPECT_FALSE(m.RunThumb({0xEA51, 0x80E2}));  // CSEL with condition AL
    EXPECT_TRUE(m.Illegal());
}

// Places of a common form run copies of its member (copied_forms.h), each of them the
// member's own work: the form of every copy is the member, and neighbours differ.
TEST(ArmDpDecodeT16, PlacesOfACommonFormRunCopiesOfItsMember) {
    struct Case {
        u16 halfword;
        SlotHandler member;
        const char* text;
    };
    for (const Case& k : {Case{0x3001, HD_ADDS16_IMM, "adds    R0, R0, #1"},
                          Case{0x1840, HD_ADDS16_REG, "adds    R0, R0, R1"},
                          Case{0x2005, HD_MOVS16_IMM, "movs    R0, #5"},
                          Case{0x2805, HandlerTable[HT_CMP16_IMM + 14], "cmp     R0, #5"}}) {
        Dp c("arm-cortex-m4");
        c.Thumb(0x100, std::vector<u16>(8, k.halfword));
        c.At(0x100, true);
        for (int i = 0; i < 8; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
        for (u32 at = 0x100; at < 0x110; at += 2) {
            EXPECT_EQ(armexec::FormOf(c.Slot(at).handler), k.member) << k.text << " at " << std::hex << at;
            EXPECT_EQ(c.Text(at), k.text);
        }
        EXPECT_NE(c.Slot(0x100).handler, c.Slot(0x102).handler) << k.text;
    }
}

TEST(ArmDpDecodeT16, FlagSettingFollowsTheItState) {
    Dp c("arm-cortex-m4");
    ASSERT_TRUE(c.RunThumb({0x3001}));  // ADDS R0, #1 outside a block
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HD_ADDS16_IMM);
    EXPECT_EQ(c.Text(), "adds    R0, R0, #1");
    // ITE EQ; ADDS R0, #1; ADDS R0, #1: the second is the NE member, without flags.
    c.Thumb(0x100, {0xBF0C, 0x3001, 0x3001});
    c.At(0x100, true);
    SetNzcv(c.a, 0x0);
    c.a->r[0] = 0xFFFFFFFF;
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(c.Step());
    EXPECT_EQ(armexec::FormOf(c.Slot(0x104).handler), HandlerTable[HT_ADD16_IMM + 1]);
    EXPECT_EQ(c.Text(0x104), "addne   R0, R0, #1");
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(GetNzcv(c.a), 0u);

    ASSERT_TRUE(c.RunThumb({0x43C8}));  // MVN R0, R1 outside a block
    EXPECT_EQ(c.Text(), "mvns    R0, R1");
    // CMP inside a block sets the flags: IT EQ; CMP R0, #1.
    c.Thumb(0x100, {0xBF08, 0x2801});
    c.At(0x100, true);
    SetNzcv(c.a, 0x4);
    c.a->r[0] = 0;
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(GetNzcv(c.a), 0x8u);
}

TEST(ArmDpDecodeT16, MovsBetweenLowRegisters) {
    Dp c("arm-cortex-m4");
    c.a->r[1] = 0;
    SetNzcv(c.a, 0x2);
    ASSERT_TRUE(c.RunThumb({0x0008}));  // MOVS R0, R1 outside a block: flags
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HD_MOVS16_REG);
    EXPECT_EQ(GetNzcv(c.a), 0x6u);
    // Inside a block the halfword is LSL #0: a move without flags.
    c.Thumb(0x100, {0xBF08, 0x0008});
    c.At(0x100, true);
    c.a->r[1] = 0x80000000;
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(armexec::FormOf(c.Slot(0x102).handler), HandlerTable[HT_MOV16_REG + 0 * 5 + 0]);
    EXPECT_EQ(c.a->r[0], 0x80000000u);
    EXPECT_EQ(GetNzcv(c.a), 0x6u);
    // LSRS R0, R1, #32 (field 0) and ASRS.
    c.a->r[1] = 0x80000000;
    ASSERT_TRUE(c.RunThumb({0x0808}));
    EXPECT_EQ(c.Slot().op[4], 32u);
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(GetNzcv(c.a), 0x6u);
    ASSERT_TRUE(c.RunThumb({0x1008}));
    EXPECT_EQ(c.a->r[0], 0xFFFFFFFFu);
}

TEST(ArmDpDecodeT16, HighRegisterAndPcForms) {
    Dp c("arm-cortex-m4");
    c.a->r[0] = 0x100;
    ASSERT_TRUE(c.RunThumb({0x4487}));  // ADD PC, R0 outside a block: a branch
    EXPECT_EQ(c.a->pc, 0x204u);
    EXPECT_FALSE(c.RunThumb({0x44FF}));  // ADD PC, PC
    EXPECT_TRUE(c.Illegal());
    c.a->r[0] = 7;
    ASSERT_TRUE(c.RunThumb({0x4478}));  // ADD R0, PC: reads PC + 4, unaligned
    EXPECT_EQ(c.a->r[0], 7u + 0x104);
    EXPECT_FALSE(c.RunThumb({0x4678}));  // MOV R0, PC
    EXPECT_TRUE(c.Illegal());
    // IT NE; MOV PC, LR as the last instruction of its block.
    c.Thumb(0x100, {0xBF18, 0x46F7});
    c.At(0x100, true);
    c.a->r[14] = 0x301;
    SetNzcv(c.a, 0x0);
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(armexec::FormOf(c.Slot(0x102).handler), HandlerTable[HT_MOV16_PC + 1]);
    EXPECT_EQ(c.a->pc, 0x300u);
    EXPECT_EQ(c.a->thumb, 1u);
    EXPECT_FALSE(c.RunThumb({0x4508}));  // CMP R0, R1 in the high-register encoding
    EXPECT_TRUE(c.Illegal());
}

TEST(ArmDpDecodeT16, SpRegisterAdditions) {
    Dp c("arm-cortex-m4");
    c.a->r[1] = 0x10;
    c.a->r[13] = 0x1000;
    SetNzcv(c.a, 0x9);
    ASSERT_TRUE(c.RunThumb({0x4469}));  // ADD R1, SP, R1
    EXPECT_EQ(c.a->r[1], 0x1010u);
    EXPECT_EQ(GetNzcv(c.a), 0x9u);
    EXPECT_EQ(c.Text(), "add     R1, SP");
    ASSERT_TRUE(c.RunThumb({0x44ED}));  // ADD SP, SP, SP: tADDrSP with Rd = SP
    EXPECT_EQ(c.a->r[13], 0x2000u);
    EXPECT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[HT_ADD_RSP16 + 14]);
    c.a->r[2] = 1;
    ASSERT_TRUE(c.RunThumb({0x4495}));  // ADD SP, R2: no alignment
    EXPECT_EQ(c.a->r[13], 0x2001u);
    EXPECT_EQ(c.Text(), "add     SP, R2");
    EXPECT_FALSE(c.RunThumb({0x44EF}));  // ADD PC, SP
    EXPECT_TRUE(c.Illegal());
    EXPECT_FALSE(c.RunThumb({0x44FD}));  // ADD SP, PC
    EXPECT_TRUE(c.Illegal());
    ASSERT_TRUE(c.RunThumb({0xB082}));  // SUB SP, #8
    EXPECT_EQ(c.a->r[13], 0x1FF9u);
    EXPECT_EQ(c.Text(), "sub     SP, #8");
    ASSERT_TRUE(c.RunThumb({0xA901}));  // ADD R1, SP, #4
    EXPECT_EQ(c.a->r[1], 0x1FFDu);
    ASSERT_TRUE(c.RunThumb({0xA001}));  // ADR R0, PC + 4 at 0x100
    EXPECT_EQ(c.a->r[0], 0x108u);
}

// Every select member, decoded from its encoding on a v8.1-M core, against the definition:
// Rn when the condition holds, else Rm, Rm + 1, NOT Rm or -Rm (Unicorn has no v8.1-M model).
TEST(ArmDpDecodeT32, EverySelectMemberAgainstItsDefinition) {
    Dp c("arm-cortex-m55");
    const u32 tables[4] = {HT_CSEL, HT_CSINC, HT_CSINV, HT_CSNEG};
    const u32 values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x1234};
    u32 installed = 0;
    for (u32 kind = 0; kind < 4; ++kind) {
        for (u32 cond = 0; cond < 14; ++cond) {
            for (u32 nzcv = 0; nzcv < 12; ++nzcv) {
                for (u32 rn : {1u, 15u}) {
                    const u16 hw1 = static_cast<u16>(0xEA50 | rn);
                    const u16 hw2 = static_cast<u16>(0x8000 | kind << 12 | 2 << 8 | cond << 4 | 3);
                    c.a->r[1] = values[(nzcv + kind) % 6];
                    c.a->r[3] = values[(nzcv + cond) % 6];
                    const u32 n = rn == 15 ? 0 : c.a->r[1], m = c.a->r[3];
                    SetNzcv(c.a, nzcv);
                    ASSERT_TRUE(c.RunThumb({hw1, hw2})) << c.HaltText();
                    ASSERT_EQ(armexec::FormOf(c.Slot().handler), HandlerTable[tables[kind] + cond]);
                    installed += rn == 1 && nzcv == 0;
                    bool holds;
                    {
                        ARM32CPU probe;
                        SetNzcv(&probe, nzcv);
                        const bool N = probe.nzValue >> 31, Z = probe.nzValue == 0, C = probe.flagC, V = probe.flagV;
                        const bool table[14] = {Z, !Z, C, !C, N, !N, V, !V, C && !Z, !C || Z, N == V, N != V, !Z && N == V, Z || N != V};
                        holds = table[cond];
                    }
                    const u32 alternative = kind == 0 ? m : kind == 1 ? m + 1 : kind == 2 ? ~m : 0u - m;
                    EXPECT_EQ(c.a->r[2], holds ? n : alternative) << kind << " " << cond << " " << nzcv;
                    EXPECT_EQ(GetNzcv(c.a), nzcv);
                    EXPECT_EQ(c.a->instructionStatus, holds ? u32{STATUS_EXECUTED} : u32{STATUS_SKIPPED});
                }
            }
        }
    }
    EXPECT_EQ(installed, 56u);
}
