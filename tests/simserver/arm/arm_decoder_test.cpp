// ARMDecoder: fetch and candidate trial, the illegal-instruction halt, the verbose refusal
// lines, the run-loop restart request, callbacks that claim success without a handler,
// feature groups, and the decode-time look-ups that must not halt.

#include <gtest/gtest.h>

#include "arm_core_fixture.h"
#include "arm_decode_tables.h"
#include "arm_handler_table.h"
#include "decode_support.h"

using namespace armtest;

TEST(ArmDecoder, AnInstructionNoRowTakesHaltsAsIllegalWithItsWord) {
    Core c;
    c.Thumb32(0x100, 0xE8000000);  // first halfword 0xE800, second below 0xC000: no candidate
    c.At(0x100, true);
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    EXPECT_EQ(c.Halt().value, 0xE8000000u);
    EXPECT_EQ(c.a->pc, 0x100u);
    // The slot keeps the decoder: resuming stops again.
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});

    Core a("arm-cortex-a15");
    a.A32(0x100, {0xF0810002});  // ADD's bits with condition field 15: only unconditional rows
    a.At(0x100, false);
    EXPECT_TRUE(a.Step());
    EXPECT_EQ(a.HaltText(), "Exception: Illegal instruction F0810002 (PC @ 00000100)");
}

TEST(ArmDecoder, TheSecondHalfOfA32BitThumbInstructionIsFetchedEvenPastTheSegment) {
    Core c;
    c.Thumb(kCodeSize - 2, {0xF000});
    c.At(kCodeSize - 2, true);
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_MEMORY});
    EXPECT_EQ(c.Halt().accessKind, u32{ACCESS_FETCH});
    EXPECT_EQ(c.Halt().value, u64{kCodeSize});
}

TEST(ArmDecoder, VerboseDecodeNamesEveryRefusingCandidate) {
    Core a("arm-cortex-a15");
    SIM_Configure(a.inst, RUNOPT_DECODE_DIAGNOSTICS, 1);
    // MOV PC, LR: its own row (the first candidate, refining MOVr) decodes it as a return
    // that interworks like BX LR; no candidate refused, so nothing is printed.
    a.A32(0x100, {0xE1A0F00E});
    a.At(0x100, false);
    a.a->r[14] = 0x201;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a.Step()) << a.HaltText();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(a.a->pc, 0x200u);
    EXPECT_EQ(a.a->thumb, 1u);

    Core c;
    SIM_Configure(c.inst, RUNOPT_DECODE_DIAGNOSTICS, 1);
    c.Thumb(0x100, {0x4678});  // MOV R0, PC: tMOVr refuses a PC source, no other row
    c.At(0x100, true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.Step());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n### PostDecode error tMOVr\n");
    EXPECT_EQ(c.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});

    // Quiet by default.
    Core q;
    q.Thumb(0x100, {0x4678});
    q.At(0x100, true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(q.Step());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ArmDecoder, ARestartRequestLeavesWithoutDecodingOrHalting) {
    Core c;
    c.Thumb(0x100, {0x3001});  // ADDS R0, #1
    c.At(0x100, true);
    c.a->reselectRunLoop = 1;
    EXPECT_FALSE(c.Step());
    EXPECT_EQ(c.a->reselectRunLoop, 0u);
    EXPECT_EQ(c.a->pc, 0x100u);
    EXPECT_EQ(c.a->r[0], 0u);
    EXPECT_EQ(c.Halt().code, u32{HALT_NONE});
    EXPECT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[0], 1u);
    EXPECT_EQ(c.a->pc, 0x102u);
}

namespace {
int g_calls = 0;
// A callback that reports success but installs nothing.
int ClaimsSuccess(ARM32Simulator*, DecodedSlot*, u32) {
    ++g_calls;
    return 1;
}
// The same, after wrapping the (still undecoded) slot for a PC operand.
int WrapsNothing(ARM32Simulator* sim, DecodedSlot* slot, u32) {
    ++g_calls;
    slot->op[1] = 15;
    sim->HandlePcOperand(slot, 0x2);
    return 1;
}
}  // namespace

TEST(ArmDecoder, ACallbackThatInstallsNothingCannotMakeTheDecoderRecurse) {
    Core c;
    c.Thumb(0x100, {0x3001});
    c.At(0x100, true);
    DecodedSlot* slot = c.a->GetSlot(0x100);
    for (auto* callback : {&ClaimsSuccess, &WrapsNothing}) {
        const DecodeRow row{0, 0xFFFFFFFF, 0x3001, 0, 0, callback};
        g_calls = 0;
        EXPECT_EQ(ARMDecoder::TryRow(c.a, slot, 0x3001, row), nullptr);
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(slot->handler, c.a->decodeEntry);
    }
    // The slot still decodes normally afterwards.
    EXPECT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[0], 1u);
}

TEST(ArmDecoder, RowsOutsideTheCoresFeatureGroupsAreNotTried) {
    Core c;
    DecodedSlot* slot = c.a->GetSlot(0x100);
    c.At(0x100, true);
    g_calls = 0;
    const DecodeRow beyond{0, 0xFFFFFFFF, 0x3001, 93, 0, &ClaimsSuccess};
    EXPECT_EQ(ARMDecoder::TryRow(c.a, slot, 0x3001, beyond), nullptr);
    const DecodeRow mismatch{0, 0xFFFFFFFF, 0x3002, 0, 0, &ClaimsSuccess};
    EXPECT_EQ(ARMDecoder::TryRow(c.a, slot, 0x3001, mismatch), nullptr);
    EXPECT_EQ(g_calls, 0);

    // CSEL needs the v8.1-M mainline group: a Cortex-M4 refuses it, a Cortex-M55 runs it.
    Core m4;
    m4.Thumb32(0x100, 0xEA518020);  // CSEL R0, R1, R0, CS
    m4.At(0x100, true);
    EXPECT_TRUE(m4.Step());
    EXPECT_EQ(m4.Halt().code, u32{HALT_ILLEGAL_INSTRUCTION});
    Core m55("arm-cortex-m55");
    m55.Thumb32(0x100, 0xEA518020);
    m55.At(0x100, true);
    EXPECT_FALSE(m55.Step()) << m55.HaltText();
}

TEST(ArmDecoder, AnInstructionKeepsTheDecodeOfItsFirstExecution) {
    Core c("arm-cortex-a15");
    c.A32(0x100, {0xE3A00001});  // A32 MOV R0, #1
    c.At(0x100, false);
    EXPECT_FALSE(c.Step());
    c.a->r[0] = 0;
    c.At(0x100, true);  // the same address later in Thumb state
    EXPECT_FALSE(c.Step());
    EXPECT_EQ(c.a->r[0], 1u);
    EXPECT_EQ(c.a->pc, 0x104u);
}

TEST(ArmDecoder, LookUpsForDecodeTimeLinksDoNotHalt) {
    Core c;
    EXPECT_EQ(FindSlotNoHalt(c.a, 0x30000000), nullptr);
    EXPECT_EQ(c.Halt().code, u32{HALT_NONE});
    EXPECT_EQ(FindSlotNoHalt(c.a, 0x200), c.a->GetSlot(0x200));
    EXPECT_NE(FindSlotNoHalt(c.a, 0xFFFFFFF8), nullptr);  // an exception-return address

    c.Word(kDataBase + 8, 0x11223344);
    u32 v = 0;
    EXPECT_TRUE(ReadLiteralNoHalt(c.a, kDataBase + 8, 4, &v));
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_TRUE(ReadLiteralNoHalt(c.a, kDataBase + 9, 2, &v));
    EXPECT_EQ(v, 0x2233u);
    EXPECT_TRUE(ReadLiteralNoHalt(c.a, kDataBase + 11, 1, &v));
    EXPECT_EQ(v, 0x11u);
    EXPECT_FALSE(ReadLiteralNoHalt(c.a, 0x30000000, 4, &v));
    EXPECT_FALSE(ReadLiteralNoHalt(c.a, kDataBase + kDataSize - 2, 4, &v));  // runs off the segment
    c.a->SetArchProperty("strict-align", true);
    EXPECT_FALSE(ReadLiteralNoHalt(c.a, kDataBase + 9, 2, &v));
    EXPECT_EQ(c.Halt().code, u32{HALT_NONE});
}
