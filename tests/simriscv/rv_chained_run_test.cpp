// Runs of real RISC-V code under every combination of run switches: handlers run on
// into the next instruction themselves, and still every instruction is counted once,
// a breakpoint stops before its instruction, and a step after a run executes exactly
// one instruction; a pair of instructions stops and steps as two, also when it is made
// or rewritten under a breakpoint on its second.

#include <gtest/gtest.h>

#include <vector>

#include "run_switches.h"
#include "rv32_fixture.h"

namespace kelvo::rv32test {
namespace {

constexpr u32 B(s32 imm, u32 rs2, u32 rs1, u32 f3) {
    const u32 u = static_cast<u32>(imm);
    return (u >> 12 & 1) << 31 | (u >> 5 & 0x3F) << 25 | rs2 << 20 | rs1 << 15 | f3 << 12 | (u >> 1 & 0xF) << 8 |
           (u >> 11 & 1) << 7 | 0x63;
}
constexpr u32 J(s32 imm, u32 rd) {
    const u32 u = static_cast<u32>(imm);
    return (u >> 20 & 1) << 31 | (u >> 1 & 0x3FF) << 21 | (u >> 11 & 1) << 20 | (u >> 12 & 0xFF) << 12 | rd << 7 | 0x6F;
}

constexpr u32 kLoops = 300;
constexpr u32 kLoop = kCode + 8;
constexpr u32 kSub = kCode + 0x20;
constexpr u32 kEbreak = kCode + 0x12;
constexpr u64 kPerLoop = 5;  // jal, addi, jalr, c.addi, bne

// x5 := kLoops; x6 := 0; loop: call sub (x6 += 3); c.addi x5, -1; bne x5, x0, loop; ebreak.
template <class M>
void Program(M& m) {
    m.Words(kCode, {I(kLoops, 0, 0, 5, 0x13), I(0, 0, 0, 6, 0x13), J(kSub - kLoop, 1)});
    m.Halves(kLoop + 4, {0x12FD});  // c.addi x5, -1
    m.Words(kLoop + 6, {B(static_cast<s32>(kLoop) - static_cast<s32>(kLoop + 6), 0, 5, 1)});
    m.Words(kEbreak, {0x00100073});
    m.Words(kSub, {I(3, 6, 0, 6, 0x13), I(0, 1, 0, 0, 0x67)});
}

template <class M>
void RunsUnderEverySwitch() {
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        SCOPED_TRACE(s.name);
        M m;
        Program(m);
        kelvo::testsupport::ApplyRunSwitches(m.inst, s, kCode + 0x100);
        SIM_Run(m.inst);
        EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(m.core->pc, kEbreak);
        EXPECT_EQ(m.x(6), 3 * kLoops);
        EXPECT_EQ(m.x(5), 0u);
        EXPECT_EQ(m.core->instructionCounter, s.count || s.countdown ? 2 + kPerLoop * kLoops : 0u);
    }
}

TEST(RvChainedRun, EveryInstructionCountedOnceUnderEverySwitch) {
    RunsUnderEverySwitch<Rv32Machine>();
    RunsUnderEverySwitch<Rv64Machine>();
}

// Breakpoints inside the loop stop each run before their instruction with the exact
// count; a step from there executes that one instruction and no more.
template <class M>
void BreakpointsAndSteps() {
    M m;
    Program(m);
    SIM_Configure(m.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, kSub), 0);
    for (u32 hit = 1; hit <= 5; ++hit) {
        SCOPED_TRACE(hit);
        SIM_Run(m.inst);
        EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(m.core->pc, kSub);
        EXPECT_EQ(m.core->instructionCounter, 3 + kPerLoop * (hit - 1));
        EXPECT_EQ(m.x(6), 3 * (hit - 1));
        ASSERT_FALSE(m.Step());
        EXPECT_EQ(m.core->pc, kSub + 4);
        EXPECT_EQ(m.x(6), 3 * hit);
        EXPECT_EQ(m.core->instructionCounter, 4 + kPerLoop * (hit - 1));
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, kSub), 0);
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, kEbreak);
    EXPECT_EQ(m.core->instructionCounter, 2 + kPerLoop * kLoops);
    // After the run, a step of the loop's code executes one instruction.
    m.core->pc = kLoop + 4;
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, kLoop + 6);
    EXPECT_EQ(m.core->instructionCounter, 3 + kPerLoop * kLoops);
}

TEST(RvChainedRun, BreakpointsInsideTheLoopAndStepsAfterARun) {
    BreakpointsAndSteps<Rv32Machine>();
    BreakpointsAndSteps<Rv64Machine>();
}

// Straight-line code met for the first time (c.nop over a 512 KiB region, then ebreak):
// the decoder runs each slot it decodes and the slot runs on into the next fresh one,
// so a chain nests a decoder frame per instruction; 256 K of them must end chains, not
// overflow the stack.
template <class M>
void LongStraightRun() {
    constexpr u32 kBase = 0x100000, kSize = 0x80000;
    M m;
    ASSERT_EQ(SIM_AddMemorySegment(m.inst, kBase, kSize, SEG_X), 0);
    ASSERT_EQ(SIM_AddCodeRegion(m.inst, kBase, kSize), 0);
    std::vector<u16> code(kSize / 2, 0x0001);
    code[kSize / 2 - 2] = 0x0073;
    code[kSize / 2 - 1] = 0x0010;
    ASSERT_EQ(SIM_WriteMemory(m.inst, kBase, static_cast<int>(kSize), code.data()), 0);
    m.core->pc = kBase;
    SIM_Configure(m.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Run(m.inst);
    EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
    EXPECT_EQ(m.core->pc, kBase + kSize - 4);
    EXPECT_EQ(m.core->instructionCounter, (kSize - 4) / 2);
}

TEST(RvChainedRun, LongStraightRunOfFreshCodeKeepsTheStack) {
    LongStraightRun<Rv32Machine>();
    LongStraightRun<Rv64Machine>();
}

// x6 counts to 100 and x7 sums it: c.addi x6, 1 and c.add x7, x6 (a pair one handler
// executes once the second is decoded), then c.addi x5, -1 and bne.
constexpr u32 kPairLoop = kCode + 8;
constexpr u32 kPairSecond = kPairLoop + 2;
constexpr u32 kPairEnd = kPairLoop + 10;
constexpr u16 kCAddiX6 = 0x0305, kCAddX7X6 = 0x939A, kCMvX7X6 = 0x839A;

template <class M>
void PairProgram(M& m, u32 loop = kPairLoop) {
    m.Words(kCode, {I(100, 0, 0, 5, 0x13), I(0, 0, 0, 6, 0x13)});
    if (loop != kPairLoop) m.Words(kPairLoop, {J(static_cast<s32>(loop - kPairLoop), 0)});
    m.Halves(loop, {kCAddiX6, kCAddX7X6, 0x12FD});
    m.Words(loop + 6, {B(-6, 0, 5, 1)});
    m.Words(loop + 10, {0x00100073});
    SIM_Configure(m.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
}

// The two instructions of a would-be pair on either side of the end of a 64-halfword
// code line (where the slot array has guards between them): each runs as itself.
template <class M>
void NeighboursAcrossALineRunApart() {
    constexpr u32 kLoop = kCode + 0x100 - 2;
    M m;
    PairProgram(m, kLoop);
    // On the run thread: code gone astray ends in a wait that runs out, not in a hang.
    const u32 halts = SIM_HaltCount(m.inst);
    SIM_StartRunThread(m.inst);
    SIM_Lock(m.inst);
    SIM_SetRunning(m.inst);
    SIM_Unlock(m.inst);
    ASSERT_TRUE(SIM_WaitForHaltAfter(m.inst, halts, 10000)) << "the loop did not end";
    SIM_Lock(m.inst);
    EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
    EXPECT_EQ(m.core->pc, kLoop + 10);
    EXPECT_EQ(m.x(6), 100u);
    EXPECT_EQ(m.x(7), 5050u);
    EXPECT_EQ(m.core->instructionCounter, 3 + 4 * 100u);
    SIM_Unlock(m.inst);
}

TEST(RvChainedRun, NeighboursAcrossALineRunApart) {
    NeighboursAcrossALineRunApart<Rv32Machine>();
    NeighboursAcrossALineRunApart<Rv64Machine>();
}

// A breakpoint on the second instruction of a pair stops before it, with the first done;
// a step from the first executes it alone; code written over the second runs as written.
template <class M>
void PairsStopAndStepLikeSingleInstructions() {
    {
        M m;
        PairProgram(m);
        SIM_Run(m.inst);
        EXPECT_EQ(m.core->pc, kPairEnd);
        EXPECT_EQ(m.x(6), 100u);
        EXPECT_EQ(m.x(7), 5050u);
        EXPECT_EQ(m.core->instructionCounter, 2 + 4 * 100u);
    }
    M m;
    PairProgram(m);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, kPairLoop + 6), 0);  // the bne: three turns made of pairs
    for (int i = 0; i < 3; ++i) {
        SIM_Run(m.inst);
        ASSERT_EQ(m.core->pc, kPairLoop + 6);
        ASSERT_FALSE(m.Step());
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, kPairLoop + 6), 0);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, kPairSecond), 0);
    SIM_Run(m.inst);
    EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(m.core->pc, kPairSecond);
    EXPECT_EQ(m.x(6), 4u) << "the first of the pair ran";
    EXPECT_EQ(m.x(7), 6u) << "the second did not";
    EXPECT_EQ(m.core->instructionCounter, 2 + 4 * 3 + 1u);
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, kPairSecond), 0);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.x(7), 10u);
    // A step from the first instruction of the pair executes it alone.
    ASSERT_FALSE(m.Step());
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, kPairLoop);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, kPairSecond);
    EXPECT_EQ(m.x(6), 5u);
    EXPECT_EQ(m.x(7), 10u);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.x(7), 15u);
    // The second becomes c.mv x7, x6: from here x7 follows x6.
    m.Halves(kPairSecond, {kCMvX7X6});
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, kPairEnd);
    EXPECT_EQ(m.x(6), 100u);
    EXPECT_EQ(m.x(7), 100u);
    EXPECT_EQ(m.core->instructionCounter, 2 + 4 * 100u);
}

TEST(RvChainedRun, PairsStopAndStepLikeSingleInstructions) {
    PairsStopAndStepLikeSingleInstructions<Rv32Machine>();
    PairsStopAndStepLikeSingleInstructions<Rv64Machine>();
}

// The first of a made pair is rewritten while a breakpoint stands on the second, and the
// loop runs again from its start: every round stops at the breakpoint with the first done,
// also once the new first is made a pair with it (c.addi x5, -1 written again before the
// bne, which pairs no further); with the breakpoint taken away before the run, the new
// first (c.addi x6, 2) runs and nothing of the old pair is left. Each stop is left by a
// step and a run; the last run, without the breakpoint, ends the loop.
template <class M>
void PairsRewrittenUnderABreakpointOnTheirSecond() {
    constexpr u16 kCAddiX5Minus1 = 0x12FD, kCAddiX6By2 = 0x0309;
    struct Stop {
        u32 pc;
        u32 x6, x7;
        u64 counted;  ///< instructions of the runs since the loop started again
    };
    struct Case {
        const char* name;
        u32 breakAt, rewriteAt;
        u16 rewrite;
        bool removeBeforeRun;
        std::vector<Stop> stops;
        u32 x6, x7;  ///< at the end
    };
    const Case kCases[] = {
        {"the pair made from the new first stops",
         kPairLoop + 6, kPairLoop + 4, kCAddiX5Minus1, false,
         {{kPairLoop + 6, 1, 1, 5}, {kPairLoop + 6, 2, 3, 9}}, 100, 5050},
        {"the new first stops before its second",
         kPairSecond, kPairLoop, kCAddiX6By2, false,
         {{kPairSecond, 2, 0, 3}, {kPairSecond, 4, 2, 7}}, 200, 10100},
        {"the breakpoint is taken away before the run",
         kPairSecond, kPairLoop, kCAddiX6By2, true, {}, 200, 10100},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        M m;
        PairProgram(m);
        SIM_Run(m.inst);
        ASSERT_EQ(m.core->pc, kPairEnd);
        ASSERT_EQ(m.x(7), 5050u);
        ASSERT_EQ(SIM_AddBreakpoint(m.inst, k.breakAt), 0);
        m.Halves(k.rewriteAt, {k.rewrite});
        if (k.removeBeforeRun) ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, k.breakAt), 0);
        m.core->pc = kCode;
        m.x(7) = 0;
        const u64 before = m.core->instructionCounter;
        for (const Stop& stop : k.stops) {
            if (m.core->pc != kCode) ASSERT_FALSE(m.Step()) << SIM_GetHaltReasonText(m.inst);
            SIM_Run(m.inst);
            EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
            ASSERT_EQ(m.core->pc, stop.pc);
            EXPECT_EQ(m.x(6), stop.x6);
            EXPECT_EQ(m.x(7), stop.x7);
            EXPECT_EQ(m.core->instructionCounter - before, stop.counted);
        }
        if (!k.removeBeforeRun) ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, k.breakAt), 0);
        SIM_Run(m.inst);
        EXPECT_EQ(m.core->pc, kPairEnd);
        EXPECT_EQ(m.x(6), k.x6);
        EXPECT_EQ(m.x(7), k.x7);
        EXPECT_EQ(m.core->instructionCounter - before, 2 + 4 * 100u);
    }
}

TEST(RvChainedRun, PairsRewrittenUnderABreakpointOnTheirSecond) {
    PairsRewrittenUnderABreakpointOnTheirSecond<Rv32Machine>();
    PairsRewrittenUnderABreakpointOnTheirSecond<Rv64Machine>();
}

}  // namespace
}  // namespace kelvo::rv32test
