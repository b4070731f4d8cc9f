// IT blocks at decode: the block pattern, the conditions and members the block's
// instructions decode to, the refused forms, and that an instruction's position follows
// from its address whatever order instructions are decoded in.

#include <gtest/gtest.h>

#include "arm_core_fixture.h"
#include "arm_decode_callbacks.h"
#include "arm_handler_table.h"
#include "copied_forms.h"
#include "it_block.h"

using namespace armtest;

namespace {

void TraceText(u64, u32, const char*, void*) {}

// A core that collects disassembly text, with a block at 0x100.
struct Traced : Core {
    Traced(const char* cpu = "arm-cortex-m4") : Core(cpu) { SIM_SetTraceHook(inst, TraceText, nullptr, 1); }
    std::string Text(u32 address) { return a->Disassemble(a->GetSlot(address)); }
    const DecodedSlot& Slot(u32 address) { return *a->GetSlot(address); }
};

}  // namespace

TEST(ArmItBlock, PatternsOfTheWorkedExamples) {
    struct Case {
        u16 it;
        u8 pattern;
    };
    for (const Case& c : {Case{0xBF08, 0b10}, Case{0xBF1C, 0b1010}, Case{0xBFCC, 0b1110}, Case{0xBF06, 0b111010},
                          Case{0xBF01, 0b10101010}, Case{0xBF0F, 0b11111110}}) {
        EXPECT_EQ(ItPattern((c.it >> 4) & 0xF, c.it & 0xF), c.pattern) << std::hex << c.it;
    }
    EXPECT_EQ(ItPattern(0, 0), 0u);
}

TEST(ArmItBlock, ABlockDecodesItsInstructionsUnderTheirConditions) {
    Traced c;
    // ITTE EQ; ADDS R0, #1; ADDS R1, #1; ADDS R2, #1; ADDS R3, #1 (after the block)
    c.Thumb(0x100, {0xBF06, 0x3001, 0x3101, 0x3201, 0x3301});
    c.At(0x100, true);
    SetNzcv(c.a, 0x4);  // Z
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.Text(0x100), "itte    eq");
    EXPECT_EQ(c.Slot(0x102).cond, 1u);
    EXPECT_EQ(c.Slot(0x104).cond, 1u);
    EXPECT_EQ(c.Slot(0x106).cond, 2u);
    EXPECT_EQ(armexec::FormOf(c.Slot(0x102).handler), HandlerTable[HT_ADD16_IMM + 0]);
    EXPECT_EQ(armexec::FormOf(c.Slot(0x106).handler), HandlerTable[HT_ADD16_IMM + 1]);
    EXPECT_EQ(c.Text(0x106), "addne   R2, R2, #1");
    EXPECT_EQ(c.Slot(0x108).cond, 0u);  // after the block: AL, flag setting
    EXPECT_EQ(armexec::FormOf(c.Slot(0x108).handler), HD_ADDS16_IMM);
    EXPECT_EQ(c.Text(0x108), "adds    R3, R3, #1");
    EXPECT_EQ(c.a->r[0], 1u);
    EXPECT_EQ(c.a->r[1], 1u);
    EXPECT_EQ(c.a->r[2], 0u);  // NE failed
    EXPECT_EQ(c.a->r[3], 1u);
    EXPECT_EQ(GetNzcv(c.a), 0u);  // only the last one set flags

    // Run again from the IT: the decoded slots run, nothing decodes, the results follow the flags.
    c.a->r[0] = c.a->r[1] = c.a->r[2] = c.a->r[3] = 0;
    c.At(0x100, true);
    SetNzcv(c.a, 0);
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(c.a->r[2], 1u);
}

TEST(ArmItBlock, ThirtyTwoBitFormsKeepTheirFlagSettingInABlock) {
    Core c;
    // ITE EQ; ADD.W R0, R0, #1; ADDS.W R0, R0, #1 (else position: NE, still setting flags)
    c.Thumb(0x100, {0xBF0C});
    c.Thumb32(0x102, 0xF1000001);
    c.Thumb32(0x106, 0xF1100001);
    c.At(0x100, true);
    c.a->r[0] = 0xFFFFFFFF;
    SetNzcv(c.a, 0x0);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->GetSlot(0x106)->cond, 2u);
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x106)->handler), HandlerTable[HT_ADD_IMM_S + 1]);
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(GetNzcv(c.a), 0x6u);
}

TEST(ArmItBlock, AnAlBlockRunsUnconditionallyWithoutFlagsAndRefusesElsePositions) {
    Traced c;
    c.Thumb(0x100, {0xBFE8, 0x3001});  // IT AL; ADD R0, #1
    c.At(0x100, true);
    SetNzcv(c.a, 0x0);
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.Slot(0x102).cond, 15u);
    EXPECT_EQ(armexec::FormOf(c.Slot(0x102).handler), HandlerTable[HT_ADD16_IMM + 14]);
    EXPECT_EQ(c.Text(0x102), "addal   R0, R0, #1");
    EXPECT_EQ(c.a->r[0], 1u);
    EXPECT_EQ(GetNzcv(c.a), 0u);

    // ITE AL would give its second instruction condition 15, which no sub-table has.
    Core e;
    e.Thumb(0x100, {0xBFEC, 0x3001, 0x3001});
    e.At(0x100, true);
    EXPECT_TRUE(e.Step());
    EXPECT_EQ(e.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    EXPECT_EQ(e.Halt().value, 0xBFECu);
}

TEST(ArmItBlock, RefusedForms) {
    // An IT inside a block.
    Core c;
    c.Thumb(0x100, {0xBF08, 0xBF08});
    c.At(0x100, true);
    ASSERT_FALSE(c.Step());
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().value, 0xBF08u);
    EXPECT_EQ(c.a->pc, 0x102u);

    // A write to the PC only as the last instruction of a block: ITT EQ; ADD PC, R0; ...
    Core p;
    p.Thumb(0x100, {0xBF04, 0x4487, 0x3001});
    p.At(0x100, true);
    ASSERT_FALSE(p.Step());
    EXPECT_TRUE(p.Step());
    EXPECT_EQ(p.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    // ...and in the last position it branches: IT EQ; ADD PC, R0.
    Core q;
    q.Thumb(0x100, {0xBF08, 0x4487});
    q.At(0x100, true);
    q.a->r[0] = 0x100;
    SetNzcv(q.a, 0x4);
    ASSERT_FALSE(q.Step());
    ASSERT_FALSE(q.Step()) << q.HaltText();
    EXPECT_EQ(q.a->pc, 0x206u);  // 0x102 + 4 + 0x100
    EXPECT_EQ(armexec::FormOf(q.a->GetSlot(0x102)->link.handler), HandlerTable[HT_ADD16_PC + 0]);

    // The hint encoding (mask 0) is not an IT.
    Core h;
    DecodedSlot* slot = h.a->GetSlot(0x100);
    h.At(0x100, true);
    EXPECT_EQ(Decode_t2IT(h.a, slot, 0xBF00), 0);
    EXPECT_EQ(Decode_t2IT(h.a, slot, 0xBFF8), 0);  // first condition 15
}

TEST(ArmItBlock, PositionsFollowAddressesNotTheOrderOfDecoding) {
    // ITTEE NE over four instructions, then an unrelated routine elsewhere.
    const std::vector<u16> block = {0xBF19, 0x3001, 0x3101, 0x3201, 0x3301, 0x3401};
    Core c;
    c.Thumb(0x100, block);
    c.Thumb(0x400, {0x3501, 0x3601});
    c.At(0x100, true);
    SetNzcv(c.a, 0x0);  // NE holds
    ASSERT_FALSE(c.Step());  // the IT only

    // Something else runs before the block continues (an exception, a debugger changing
    // the PC): its instructions are not in the block.
    c.At(0x400, true);
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x400)->handler), HD_ADDS16_IMM);
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x402)->handler), HD_ADDS16_IMM);

    // The block continues where it left off, the third instruction first (decoded first,
    // still the first else position), then the others.
    c.At(0x106, true);
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->GetSlot(0x106)->cond, 1u);  // EQ: an else position of NE
    c.At(0x102, true);
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->GetSlot(0x102)->cond, 2u);
    EXPECT_EQ(c.a->GetSlot(0x104)->cond, 2u);
    EXPECT_EQ(c.a->GetSlot(0x108)->cond, 1u);
    EXPECT_EQ(c.a->GetSlot(0x10A)->cond, 0u);  // after the block
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x10A)->handler), HD_ADDS16_IMM);

    // Part of the block decoded again (code written over with the same bytes): the
    // instructions regain their positions although the IT itself does not decode again.
    c.Thumb(0x106, {0x3201, 0x3301});
    EXPECT_EQ(c.a->GetSlot(0x100)->handler, ItInstructionHandler);
    c.At(0x100, true);
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->GetSlot(0x106)->cond, 1u);
    EXPECT_EQ(c.a->GetSlot(0x108)->cond, 1u);
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x108)->handler), HandlerTable[HT_ADD16_IMM + 0]);
}

TEST(ArmItBlock, InstructionsDecodedBeforeTheirItDecodeAgainInTheBlock) {
    Core c;
    c.Thumb(0x100, {0xBF08, 0x3001});  // IT EQ; ADD R0, #1
    c.At(0x102, true);                 // reached first by a jump past the IT
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x102)->handler), HD_ADDS16_IMM);
    c.At(0x100, true);
    SetNzcv(c.a, 0x0);  // EQ fails
    c.a->r[0] = 0;
    ASSERT_FALSE(c.Step());
    ASSERT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x102)->handler), HandlerTable[HT_ADD16_IMM + 0]);
}

TEST(ArmItBlock, EveryInstructionTakesItsPositionAndResetEndsTheBlock) {
    // ITT EQ; CSEL (no part in the block, but it holds the first position); ADD R0, #1
    Core c("arm-cortex-m55");
    c.Thumb(0x100, {0xBF04});
    c.Thumb32(0x102, 0xEA518020);
    c.Thumb(0x106, {0x3001, 0x3101});
    c.At(0x100, true);
    SetNzcv(c.a, 0x4);
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->GetSlot(0x106)->cond, 1u);  // the block's second position
    EXPECT_EQ(c.a->GetSlot(0x108)->cond, 0u);  // after the block
    EXPECT_EQ(armexec::FormOf(c.a->GetSlot(0x108)->handler), HD_ADDS16_IMM);

    // A reset in the middle of a block: nothing of it is pending afterwards.
    Core r;
    r.Thumb(0x100, {0xBF08, 0x3001});
    r.At(0x100, true);
    ASSERT_FALSE(r.Step());
    SIM_Reset(r.inst);
    r.At(0x102, true);
    ASSERT_FALSE(r.Step());
    EXPECT_EQ(armexec::FormOf(r.a->GetSlot(0x102)->handler), HD_ADDS16_IMM);
}

TEST(ArmItBlock, ARefusalAfterTheStepEndsInTheIllegalInstructionHalt) {
    // IT EQ; SUB.W SP, SP, R0, LSL #4: the SP rule refuses after the step.
    Core c;
    c.Thumb(0x100, {0xBF08});
    c.Thumb32(0x102, 0xEBAD1D00);
    c.At(0x100, true);
    ASSERT_FALSE(c.Step());
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    EXPECT_EQ(c.Halt().value, 0xEBAD1D00u);
}
