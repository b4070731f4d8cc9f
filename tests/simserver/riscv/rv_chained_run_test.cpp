// Runs of real RISC-V code under every combination of run switches: handlers run on
// into the next instruction themselves, and still every instruction is counted once,
// a breakpoint stops before its instruction, and a step after a run executes exactly
// one instruction; a pair of instructions stops and steps as two, also when it is made
// or rewritten under a breakpoint on its second, and leaves what steps of the two leave;
// so does a run of three that one handler executes.

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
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

// The two instructions of a pair on either side of the end of a 64-halfword code line
// (where the slot array has guards between them), on the run thread: the loop ends with
// its values and count.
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

// The pair of c.addi x6, 1 and c.add x7, x6, in one line (at kPairLoop) or in a line's
// last halfword and the next line's first, past the guards: made, it counts every
// instruction once under every run switch; a breakpoint on its second, set after the pair
// is made and before, stops before it with the first done; steps execute the two one at a
// time; code written over the second runs as written.
template <class M>
void PairsStopAndStepLikeSingleInstructions(u32 loop) {
    const u32 second = loop + 2;
    const u32 end = loop + 10;
    // Off kPairLoop the program jumps to the loop first; a loop on a line's last halfword
    // pairs across the line.
    const u64 before = loop == kPairLoop ? 2 : 3;
    const u8 line = (loop + 2) % 128 == 0 ? kPairAcrossLine : 0;
    const u8 made = kPaired | line;
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        SCOPED_TRACE(s.name);
        M m;
        PairProgram(m, loop);
        kelvo::testsupport::ApplyRunSwitches(m.inst, s, kCode + 0x400);
        SIM_Run(m.inst);
        EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
        EXPECT_EQ(m.core->pc, end);
        EXPECT_EQ(m.x(6), 100u);
        EXPECT_EQ(m.x(7), 5050u);
        EXPECT_EQ(m.core->instructionCounter, s.count || s.countdown ? before + 4 * 100u : 0u);
        EXPECT_EQ(m.core->code.Peek(loop)->fused, made) << "the pair was not made";
    }
    M m;
    PairProgram(m, loop);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, loop + 6), 0);  // the bne: three turns make the pair
    for (int i = 0; i < 3; ++i) {
        SIM_Run(m.inst);
        ASSERT_EQ(m.core->pc, loop + 6);
        ASSERT_FALSE(m.Step());
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, loop + 6), 0);
    ASSERT_EQ(m.core->code.Peek(loop)->fused, made);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, second), 0);
    EXPECT_EQ(m.core->code.Peek(loop)->fused, kPairApart | line);
    SIM_Run(m.inst);
    EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(m.core->pc, second);
    EXPECT_EQ(m.x(6), 4u) << "the first of the pair ran";
    EXPECT_EQ(m.x(7), 6u) << "the second did not";
    EXPECT_EQ(m.core->instructionCounter, before + 4 * 3 + 1u);
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, second), 0);
    EXPECT_EQ(m.core->code.Peek(loop)->fused, made) << "together again";
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.x(7), 10u);
    // A step from the first instruction of the pair executes it alone.
    ASSERT_FALSE(m.Step());
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, loop);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, second);
    EXPECT_EQ(m.x(6), 5u);
    EXPECT_EQ(m.x(7), 10u);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.x(7), 15u);
    EXPECT_EQ(m.core->instructionCounter, before + 4 * 4 + 2u);
    // The second becomes c.mv x7, x6: from here x7 follows x6.
    m.Halves(second, {kCMvX7X6});
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, end);
    EXPECT_EQ(m.x(6), 100u);
    EXPECT_EQ(m.x(7), 100u);
    EXPECT_EQ(m.core->instructionCounter, before + 4 * 100u);

    // A breakpoint on the second before the pair is made: every round stops there.
    M b;
    PairProgram(b, loop);
    ASSERT_EQ(SIM_AddBreakpoint(b.inst, second), 0);
    for (u32 round = 1; round <= 100; ++round) {
        SIM_Run(b.inst);
        ASSERT_EQ(b.core->pc, second);
        ASSERT_EQ(b.x(6), round);
        ASSERT_EQ(b.x(7), round * (round - 1) / 2);
        ASSERT_FALSE(b.Step());  // the first step decodes the second and makes the pair
        ASSERT_EQ(b.core->code.Peek(loop)->fused, kPairApart | line) << round;
    }
    SIM_Run(b.inst);
    EXPECT_EQ(b.core->pc, end);
    EXPECT_EQ(b.x(7), 5050u);
    EXPECT_EQ(b.core->instructionCounter, before + 4 * 100u);
}

TEST(RvChainedRun, PairsStopAndStepLikeSingleInstructions) {
    PairsStopAndStepLikeSingleInstructions<Rv32Machine>(kPairLoop);
    PairsStopAndStepLikeSingleInstructions<Rv64Machine>(kPairLoop);
}

TEST(RvChainedRun, PairsAcrossALineStopAndStepLikeSingleInstructions) {
    PairsStopAndStepLikeSingleInstructions<Rv32Machine>(kCode + 0x100 - 2);
    PairsStopAndStepLikeSingleInstructions<Rv64Machine>(kCode + 0x100 - 2);
}

// Three neighbours that one handler runs (slli a0, a0, 1; c.srli s1, 1; c.bnez s1, loop:
// a0 doubles once a round while s1 shifts 0xFF out): the run ends with the values and the
// count of the rounds; a breakpoint on the third or on the second, set before the three is
// made or after, stops before it with the ones before done; a step from the first executes
// it alone; code written over the third runs as written.
constexpr u32 kThreeLoop = kCode + 8;
constexpr u32 kThreeEnd = kThreeLoop + 8;
constexpr u32 kRounds = 8;

template <class M>
void ThreeProgram(M& m) {
    m.Words(kCode, {I(0xFF, 0, 0, 9, 0x13), I(3, 0, 0, 10, 0x13)});
    m.Words(kThreeLoop, {I(1, 10, 1, 10, 0x13)});
    m.Halves(kThreeLoop + 4, {0x8085, 0xFCED});
    m.Words(kThreeEnd, {0x00100073});
    SIM_Configure(m.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
}

// Registers and PC as at the start of the given round of the loop; the counter as it is.
template <class M>
u64 AtRound(M& m, u32 round) {
    m.x(9) = 0xFFu >> round;
    m.x(10) = 3u << round;
    m.core->pc = kThreeLoop;
    return m.core->instructionCounter;
}

template <class M>
void ThreesStopAndStepLikeSingleInstructions() {
    constexpr u8 kThree = kPaired | kPairOfThree;
    M m;
    ThreeProgram(m);
    SIM_Run(m.inst);
    ASSERT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
    EXPECT_EQ(m.core->pc, kThreeEnd);
    EXPECT_EQ(m.x(10), 3u << kRounds);
    EXPECT_EQ(m.x(9), 0u);
    EXPECT_EQ(m.core->instructionCounter, 2 + 3 * kRounds);
    ASSERT_EQ(m.core->code.Peek(kThreeLoop)->fused, kThree) << "the three were not made";
    // Breakpoints set on the made three: each stops every round, the ones before it done.
    for (const auto& [at, done] : {std::pair{kThreeLoop + 6, 2u}, std::pair{kThreeLoop + 4, 1u}}) {
        SCOPED_TRACE(at);
        const u64 counted = AtRound(m, 1);
        ASSERT_EQ(SIM_AddBreakpoint(m.inst, at), 0);
        for (u32 round = 1; round < 4; ++round) {
            SIM_Run(m.inst);
            ASSERT_EQ(m.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(m.inst);
            ASSERT_EQ(m.core->pc, at);
            EXPECT_EQ(m.x(10), 3u << (round + 1)) << "the first ran";
            EXPECT_EQ(m.x(9), 0xFFu >> (done == 2 ? round + 1 : round));
            EXPECT_EQ(m.core->instructionCounter - counted, 3 * (round - 1) + done);
            ASSERT_EQ(m.core->code.Peek(kThreeLoop)->fused, kPairApart | kPairOfThree);
            ASSERT_FALSE(m.Step());
            if (done == 1) ASSERT_FALSE(m.Step());
        }
        ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, at), 0);
        EXPECT_EQ(m.core->code.Peek(kThreeLoop)->fused, kThree) << "together again";
    }
    // A step from the first executes it alone, also with the three together.
    u64 counted = AtRound(m, 2);
    ASSERT_FALSE(m.Step());
    EXPECT_EQ(m.core->pc, kThreeLoop + 4);
    EXPECT_EQ(m.x(10), 3u << 3);
    EXPECT_EQ(m.x(9), 0xFFu >> 2);
    EXPECT_EQ(m.core->instructionCounter - counted, 1u);
    // The third becomes c.nop: the round after falls through to the end.
    m.Halves(kThreeLoop + 6, {0x0001});
    counted = AtRound(m, 2);
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, kThreeEnd);
    EXPECT_EQ(m.x(10), 3u << 3);
    EXPECT_EQ(m.x(9), 0xFFu >> 3);
    EXPECT_EQ(m.core->instructionCounter - counted, 3u);

    // A breakpoint on the third before the three is made: the first run makes it apart.
    M b;
    ThreeProgram(b);
    ASSERT_EQ(SIM_AddBreakpoint(b.inst, kThreeLoop + 6), 0);
    for (u32 round = 0; round < kRounds; ++round) {
        SIM_Run(b.inst);
        ASSERT_EQ(b.core->pc, kThreeLoop + 6);
        ASSERT_EQ(b.x(10), 3u << (round + 1));
        ASSERT_FALSE(b.Step());
    }
    EXPECT_EQ(b.core->pc, kThreeEnd);
    EXPECT_EQ(b.core->instructionCounter, 2 + 3 * kRounds);
}

TEST(RvChainedRun, ThreesStopAndStepLikeSingleInstructions) {
    ThreesStopAndStepLikeSingleInstructions<Rv32Machine>();
    ThreesStopAndStepLikeSingleInstructions<Rv64Machine>();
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

// Neighbours that run as one pair handler, or three as one: the second run of each (the
// first decodes them and makes the pair) leaves the registers, the memory and the PC as
// single steps of them do; each pair also with its first at the end of a code line and
// its second at the start of the next. Values with the sign bit of the low word set show the word forms' extension;
// the base in s0 points at a pointer (loads that feed a load's address), a store and a
// load of the same place follow each other, and branches go both ways.
enum PairWidths { kBoth, kRv32, kRv64 };

struct NeighbourPair {
    const char* text;
    PairWidths widths;  ///< the cores whose pair table holds the pair
    u32 firstLength;
    u32 first;
    u32 secondLength;
    u32 second;
    u32 thirdLength = 0;  ///< 0: a pair
    u32 third = 0;
};

constexpr NeighbourPair kNeighbourPairs[] = {
    {"addi a0, a1, 5; add a2, a0, a3", kBoth, 4, 0x00558513, 4, 0x00d50633},
    {"sw a0, 8(s0); c.bnez a1, far", kBoth, 4, 0x00a42423, 2, 0xed95},
    {"c.addi a0, 1; c.j far", kBoth, 2, 0x0505, 2, 0xa83d},
    {"c.addi16sp sp, 32; c.jr t0 (far)", kBoth, 2, 0x6105, 2, 0x8282},
    {"c.addi a0, 1; c.jalr t0 (far)", kBoth, 2, 0x0505, 2, 0x9282},
    {"c.mv a0, a1; c.jr t0 (far)", kBoth, 2, 0x852e, 2, 0x8282},
    {"c.add a0, a1; c.jalr t0 (far)", kBoth, 2, 0x952e, 2, 0x9282},
    {"sh a0, 4(s0); bne a0, a1, far", kBoth, 4, 0x00a41223, 4, 0x02b51e63},
    {"c.sw a0, 12(s0); c.j far", kBoth, 2, 0xc448, 2, 0xa83d},
    {"c.add a4, s0; lhu a2, 2(a4)", kBoth, 2, 0x9722, 4, 0x00275603},
    {"c.addi a0, 3; slli a2, a0, 7", kBoth, 2, 0x050d, 4, 0x00751613},
    {"sh a0, 6(s0); lh a2, 6(s0)", kBoth, 4, 0x00a41323, 4, 0x00641603},
    {"sw a0, 16(s0); bne a1, a0, far", kBoth, 4, 0x00a42823, 4, 0x02a59e63},
    {"c.add a0, a1; slli a2, a0, 3", kBoth, 2, 0x952e, 4, 0x00351613},
    {"andi a0, a1, 0x7f; c.or a2, a0", kBoth, 4, 0x07f5f513, 2, 0x8e49},
    {"c.add a4, s0; lw a2, 4(a4)", kBoth, 2, 0x9722, 4, 0x00472603},
    {"c.addi s1, 2; lh a2, 0(s1)", kBoth, 2, 0x0489, 4, 0x00049603},
    {"c.addi a0, 1; c.srai a0, 2", kRv32, 2, 0x0505, 2, 0x8509},
    {"c.sw a0, 0(s0); c.sw a1, 4(s0)", kRv32, 2, 0xc008, 2, 0xc04c},
    {"c.srli a0, 3; andi a2, a0, 0xff", kRv32, 2, 0x810d, 4, 0x0ff57613},
    {"c.lw a0, 0(s0); lw a2, 4(a0)", kRv32, 2, 0x4008, 4, 0x00452603},
    {"c.or a2, a0; sh a2, 2(s0)", kRv32, 2, 0x8e49, 4, 0x00c41123},
    {"c.lw a0, 0(s0); c.lw a2, 4(a0)", kRv32, 2, 0x4008, 2, 0x4150},
    {"c.addi a0, 5; sub a2, a1, a0", kRv32, 2, 0x0515, 4, 0x40a58633},
    {"c.addi a0, 5; mul a2, a0, a1", kRv32, 2, 0x0515, 4, 0x02b50633},
    {"slli a0, a1, 2; c.addi a0, 1", kRv32, 4, 0x00259513, 2, 0x0505},
    {"sub a0, a1, a2; beq a0, a3, far", kRv32, 4, 0x40c58533, 4, 0x02d50e63},
    {"c.andi a0, 1; c.beqz a0, far", kRv32, 2, 0x8905, 2, 0xcd1d},
    {"c.sw a0, 8(s0); lh a2, 8(s0)", kRv32, 2, 0xc408, 4, 0x00841603},
    {"add a4, s0, a5; c.lw a2, 0(a4)", kRv32, 4, 0x00f40733, 2, 0x4310},
    {"c.srli a0, 4; slt a2, a0, a1", kRv64, 2, 0x8111, 4, 0x00b52633},
    {"add a4, s0, a5; c.ld a2, 0(a4)", kRv64, 4, 0x00f40733, 2, 0x6310},
    {"lbu a0, 1(s0); c.addiw a0, -3", kRv64, 4, 0x00144503, 2, 0x3575},
    {"sw a0, 0(s0); addiw a2, a1, 7", kRv64, 4, 0x00a42023, 4, 0x0075861b},
    {"c.sd a0, 0(s0); c.sd a1, 8(s0)", kRv64, 2, 0xe008, 2, 0xe40c},
    {"c.addiw a3, 1; c.beqz a3, far", kRv64, 2, 0x2685, 2, 0xce9d},
    {"c.addi a0, 1; c.addiw a0, 2", kRv64, 2, 0x0505, 2, 0x2509},
    {"ld a0, 0(s0); c.add a0, a1", kRv64, 4, 0x00043503, 2, 0x952e},
    {"c.addi a0, 1; c.sd a0, 0(s0)", kRv64, 2, 0x0505, 2, 0xe008},
    {"c.ld a0, 0(s0); c.ld a2, 8(a0)", kRv64, 2, 0x6008, 2, 0x6510},
    {"lh a0, 2(s0); slliw a2, a0, 5", kRv64, 4, 0x00241503, 4, 0x0055161b},
    {"c.ld a0, 0(s0); c.addiw a0, 1", kRv64, 2, 0x6008, 2, 0x2505},
    {"c.addiw a0, 1; addw a2, a0, a1", kRv64, 2, 0x2505, 4, 0x00b5063b},
    {"addw a0, a1, a2; bne a0, a3, far", kRv64, 4, 0x00c5853b, 4, 0x02d51e63},
    {"c.addi a0, 1; mulw a2, a0, a1", kRv64, 2, 0x0505, 4, 0x02b5063b},
    {"c.addiw a0, 1; subw a2, a1, a0", kRv64, 2, 0x2505, 4, 0x40a5863b},
    {"addw a0, a1, a2; beq a0, a3, far", kRv64, 4, 0x00c5853b, 4, 0x02d50e63},
    // Threes (the third's source is the second's result where it reads one)
    {"slli a0, a1, 3; c.srli a0, 2; c.bnez a0, far", kBoth, 4, 0x00359513, 2, 0x8109, 2, 0xed0d},
    {"lbu a0, 1(s0); c.addi a0, -3; c.beqz a0, far", kBoth, 4, 0x00144503, 2, 0x1575, 2, 0xcd0d},
    {"andi a0, a1, 0x7f; addi a2, a0, 5; beq a2, a3, far", kBoth, 4, 0x07f5f513, 4, 0x00550613, 4, 0x02d60c63},
    {"lbu a0, 2(s0); c.addi a0, 1; beq a0, a1, far", kBoth, 4, 0x00244503, 2, 0x0505, 4, 0x02b50d63},
    {"addi a0, a1, 5; c.add a0, a2; beq a0, a3, far", kBoth, 4, 0x00558513, 2, 0x9532, 4, 0x02d50d63},
    {"addi a0, a1, 9; c.addi a0, 1; beq a0, a2, far", kBoth, 4, 0x00958513, 2, 0x0505, 4, 0x02c50d63},
    {"c.sw a0, 8(s0); c.add a1, a0; c.bnez a1, far", kRv32, 2, 0xc408, 2, 0x95aa, 2, 0xed95},
    {"mul a0, a1, a2; c.add a0, a3; bne a0, a4, far", kRv32, 4, 0x02c58533, 2, 0x9536, 4, 0x02e51d63},
    {"c.lw a0, 0(s0); lh a2, 4(a0); bne a2, a3, far", kRv32, 2, 0x4008, 4, 0x00451603, 4, 0x02d61d63},
    {"c.lw a0, 0(s0); lbu a2, 3(a0); bne a2, a1, far", kRv32, 2, 0x4008, 4, 0x00354603, 4, 0x02b61d63},
    {"c.slli a0, 3; c.srli a0, 2; slt a2, a0, a1", kRv32, 2, 0x050e, 2, 0x8109, 4, 0x00b52633},
    {"andi a0, a1, 0x7f; c.addi a0, 1; bltu a0, a2, far", kRv32, 4, 0x07f5f513, 2, 0x0505, 4, 0x02c56d63},
    {"c.add a0, a1; c.add a2, a0; c.j far", kRv32, 2, 0x952e, 2, 0x962a, 2, 0xa835},
    {"c.addi a0, 1; c.srai a0, 2; beq a0, a1, far", kRv32, 2, 0x0505, 2, 0x8509, 4, 0x02b50e63},
    {"c.sw a0, 8(s0); c.add a1, a0; blt a1, a2, far", kRv32, 2, 0xc408, 2, 0x95aa, 4, 0x02c5ce63},
    {"c.add a4, s0; c.lw a2, 4(a4); c.sw a2, 8(s0)", kRv32, 2, 0x9722, 2, 0x4350, 2, 0xc410},
    {"slli a0, a1, 2; addi a2, a0, 7; add a3, a2, a0", kRv32, 4, 0x00259513, 4, 0x00750613, 4, 0x00a606b3},
    {"sw a6, 16(s0); addi a2, a1, 3; c.addi a2, 1", kRv32, 4, 0x01042823, 4, 0x00358613, 2, 0x0605},
    {"addi a4, s0, 8; add a2, a4, a5; c.lw a3, 0(a2)", kRv32, 4, 0x00840713, 4, 0x00f70633, 2, 0x4214},
    {"mulw a0, a1, a2; c.addw a0, a3; bne a0, a4, far", kRv64, 4, 0x02c5853b, 2, 0x9d35, 4, 0x02e51d63},
    {"c.ld a0, 0(s0); lh a2, 4(a0); bne a2, a3, far", kRv64, 2, 0x6008, 4, 0x00451603, 4, 0x02d61d63},
    {"c.ld a0, 0(s0); lbu a2, 3(a0); bne a2, a1, far", kRv64, 2, 0x6008, 4, 0x00354603, 4, 0x02b61d63},
    {"addiw a0, a1, 5; c.addw a0, a2; bge a0, a3, far", kRv64, 4, 0x0055851b, 2, 0x9d31, 4, 0x02d55d63},
    {"c.add a0, a1; c.add a2, a0; jal a5, far", kRv64, 2, 0x952e, 2, 0x962a, 4, 0x03c007ef},
    {"addi a4, s0, 8; add a2, a4, a5; c.ld a3, 0(a2)", kRv64, 4, 0x00840713, 4, 0x00f70633, 2, 0x6214},
    {"c.srli a0, 4; slt a2, a0, a1; c.addw a2, a3", kRv64, 2, 0x8111, 4, 0x00b52633, 2, 0x9e35},
    {"slli a0, a1, 3; srli a2, a0, 5; add a3, a2, a0", kRv64, 4, 0x00359513, 4, 0x00555613, 4, 0x00a606b3},
    {"sw a6, 0(s0); addiw a2, a1, 7; beq a2, a3, far", kRv64, 4, 0x01042023, 4, 0x0075861b, 4, 0x02d60c63},
    {"c.sd a0, 0(s0); c.add a1, a0; blt a1, a2, far", kRv64, 2, 0xe008, 2, 0x95aa, 4, 0x02c5ce63},
    {"c.add a4, s0; c.ld a2, 8(a4); c.sd a2, 16(s0)", kRv64, 2, 0x9722, 2, 0x6710, 2, 0xe810},
    {"slliw a0, a1, 3; c.addiw a0, 1; sraiw a2, a0, 2", kRv64, 4, 0x0035951b, 2, 0x2505, 4, 0x4025561b},
    {"lw a6, 4(s0); lbu a0, 1(s0); c.addiw a0, -3", kRv64, 4, 0x00442803, 4, 0x00144503, 2, 0x3575},
    {"c.addi a0, 1; c.addiw a0, 2; bgeu a0, a1, far", kRv64, 2, 0x0505, 2, 0x2509, 4, 0x02b57e63},
    {"c.andi a0, 7; andi a2, a0, 0xff; xor a3, a2, a1", kBoth, 2, 0x891d, 4, 0x0ff57613, 4, 0x00b646b3},
    {"lh a0, 2(s0); lh a2, 6(s0); c.addi a2, 3", kRv32, 4, 0x00241503, 4, 0x00641603, 2, 0x060d},
    {"c.add a0, a1; mul a2, a0, a3; srai a4, a2, 3", kRv32, 2, 0x952e, 4, 0x02d50633, 4, 0x40365713},
    {"c.srai a0, 2; c.andi a0, 15; andi a2, a0, 0x3f", kRv32, 2, 0x8509, 2, 0x893d, 4, 0x03f57613},
    {"xor a0, a1, a2; c.addi a0, 1; c.srli a0, 1", kRv32, 4, 0x00c5c533, 2, 0x0505, 2, 0x8105},
    {"srli a0, a1, 3; c.add a0, a2; c.add a0, a3", kRv64, 4, 0x0035d513, 2, 0x9532, 2, 0x9536},
    {"lh a0, 2(s0); lh a2, 6(s0); c.addiw a2, 3", kRv64, 4, 0x00241503, 4, 0x00641603, 2, 0x260d},
    {"c.addw a0, a1; mulw a2, a0, a3; sraiw a4, a2, 3", kRv64, 2, 0x9d2d, 4, 0x02d5063b, 4, 0x4036571b},
    {"sraiw a0, a1, 2; c.andi a0, 15; andi a2, a0, 0x3f", kRv64, 4, 0x4025d51b, 2, 0x893d, 4, 0x03f57613},
    {"slli a0, a1, 3; slli a2, a0, 5; srli a3, a2, 7", kRv64, 4, 0x00359513, 4, 0x00551613, 4, 0x00765693},
    {"xor a0, a1, a2; c.addiw a0, 1; c.srli a0, 1", kRv64, 4, 0x00c5c533, 2, 0x2505, 2, 0x8105},
    // Threes whose second's base is the first's result, the third reading none of the second's
    {"c.mv a4, s1; c.lw a2, 8(a4); c.sw a3, 16(a4)", kRv32, 2, 0x8726, 2, 0x4710, 2, 0xcb14},
    {"c.mv a4, s1; c.ld a2, 8(a4); c.sd a3, 16(a4)", kRv64, 2, 0x8726, 2, 0x6710, 2, 0xeb14},
};

constexpr u32 kFar = kCode + 0x40;  // the branch target of the table's "far"
constexpr u32 kPairData = 0x400;    // bytes from kData on that the pairs may touch

// The instructions at `at`, an ebreak behind them and one at kFar, as far on from kFar as
// they are from kCode.
template <class M>
void NeighbourPairCode(M& m, const NeighbourPair& p, u32 at) {
    const u32 second = at + p.firstLength, third = second + p.secondLength;
    for (const auto& [address, length, word] : {std::tuple{at, p.firstLength, p.first},
                                                std::tuple{second, p.secondLength, p.second},
                                                std::tuple{third, p.thirdLength, p.third}}) {
        if (length == 2)
            m.Halves(address, {static_cast<u16>(word)});
        else if (length == 4)
            m.Words(address, {word});
    }
    m.Words(third + p.thirdLength, {0x00100073});
    m.Words(kFar + (at - kCode), {0x00100073});
}

// The registers and data as the table's comment says, and the PC at the pair (written
// through the debugger side, which leaves decoded code alone).
template <class M>
void NeighbourPairState(M& m, u32 at = kCode) {
    using X = typename M::Core::XReg;
    std::vector<u8> data(kPairData);
    for (u32 i = 0; i < kPairData; ++i) data[i] = static_cast<u8>(i * 37 + 11);
    const u64 pointer = kData + 0x200;
    std::memcpy(&data[0x100], &pointer, sizeof pointer);
    ASSERT_EQ(SIM_WriteMemory(m.inst, kData, kPairData, data.data()), 0);
    for (u32 n = 1; n < 32; ++n) m.x(n) = static_cast<X>(0x9E3779B97F4A7C15ull * n);
    m.x(8) = kData + 0x100;
    m.x(9) = kData + 0x180;
    m.x(10) = static_cast<X>(0x123456787FFFFFFFull);
    m.x(11) = static_cast<X>(0xFEDCBA9880000001ull);
    m.x(12) = static_cast<X>(0x0F0F0F0F0F0F0F0Full);
    m.x(13) = static_cast<X>(0x00000000FFFFFFFFull);
    m.x(14) = 0x48;
    m.x(15) = 0x28;
    m.x(5) = kFar + (at - kCode);  // t0: the target of the computed jumps
    m.core->pc = at;
}

// `acrossLine`: the first ends the second code line, the second begins the third.
template <class M>
void NeighbourPairRunsAsItsSteps(const NeighbourPair& p, bool acrossLine) {
    const u32 at = acrossLine ? kCode + 0x100 - p.firstLength : kCode;
    M run;
    NeighbourPairCode(run, p, at);
    NeighbourPairState(run, at);
    SIM_Run(run.inst);
    ASSERT_EQ(run.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(run.inst);
    const DecodedSlot* first = run.core->code.Peek(at);
    ASSERT_NE(first, nullptr);
    const u8 made = p.thirdLength ? kPaired | kPairOfThree : acrossLine ? kPaired | kPairAcrossLine : kPaired;
    EXPECT_EQ(first->fused, made) << "they did not make a pair";
    NeighbourPairState(run, at);
    SIM_Run(run.inst);
    ASSERT_EQ(run.Halt().code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(run.inst);
    EXPECT_EQ(run.core->code.Peek(at)->fused, made) << "the second run did not run the pair";

    M steps;
    NeighbourPairCode(steps, p, at);
    NeighbourPairState(steps, at);
    ASSERT_TRUE(steps.StepN(p.thirdLength ? 3 : 2));
    EXPECT_EQ(run.core->pc, steps.core->pc);
    for (u32 n = 1; n < 32; ++n) EXPECT_EQ(run.x(n), steps.x(n)) << "x" << n;
    std::vector<u8> ran(kPairData), stepped(kPairData);
    ASSERT_EQ(SIM_ReadMemory(run.inst, kData, kPairData, ran.data()), static_cast<int>(kPairData));
    ASSERT_EQ(SIM_ReadMemory(steps.inst, kData, kPairData, stepped.data()), static_cast<int>(kPairData));
    EXPECT_EQ(ran, stepped);
}

template <class M>
void NeighbourPairsRunAsTheirSteps(PairWidths widths) {
    for (const NeighbourPair& p : kNeighbourPairs) {
        if (p.widths != kBoth && p.widths != widths) continue;
        SCOPED_TRACE(p.text);
        NeighbourPairRunsAsItsSteps<M>(p, false);
        if (p.thirdLength == 0) {
            SCOPED_TRACE("across a line edge");
            NeighbourPairRunsAsItsSteps<M>(p, true);
        }
    }
}

// Code written over the third of a made three of 32-bit instructions (whose first lies
// further back than a pair's first can) runs as written: the beq, not taken with the
// table's registers, becomes a bne, taken.
template <class M>
void ThreeRewrittenOnItsThird() {
    const NeighbourPair p = {"andi a0, a1, 0x7f; addi a2, a0, 5; beq a2, a3, far", kBoth, 4, 0x07f5f513, 4, 0x00550613,
                             4, 0x02d60c63};
    M m;
    NeighbourPairCode(m, p, kCode);
    for (int run = 0; run < 2; ++run) {
        NeighbourPairState(m);
        SIM_Run(m.inst);
        ASSERT_EQ(m.core->pc, kCode + 12);
    }
    ASSERT_EQ(m.core->code.Peek(kCode)->fused, kPaired | kPairOfThree);
    m.Words(kCode + 8, {0x02d61c63});  // bne a2, a3, far
    NeighbourPairState(m);
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, kFar);
    EXPECT_EQ(m.x(12), m.x(10) + 5);
}

TEST(RvChainedRun, ThreeRewrittenOnItsThird) {
    ThreeRewrittenOnItsThird<Rv32Machine>();
    ThreeRewrittenOnItsThird<Rv64Machine>();
}

TEST(RvChainedRun, NeighbourPairsRunAsTheirSteps) {
    NeighbourPairsRunAsTheirSteps<Rv32Machine>(kRv32);
    NeighbourPairsRunAsTheirSteps<Rv64Machine>(kRv64);
}

// A return that goes back to a different place each time (one subroutine, two call
// sites), to a place that carries a breakpoint once the return has been there, and to
// code rewritten since it was last there: x8 counts the returns to the second site.
constexpr u32 kSiteA = kCode + 0x0C, kSiteB = kCode + 0x14, kTwoSitesSub = kCode + 0x40;
constexpr u64 kPerTwoSiteLoop = 10;  // jal, addi, ret, addi x7, jal, addi, ret, addi x8, addi x5, bne

template <class M>
void TwoSiteProgram(M& m, u32 loops) {
    m.Words(kCode, {I(static_cast<s32>(loops), 0, 0, 5, 0x13), I(0, 0, 0, 6, 0x13),
                    J(static_cast<s32>(kTwoSitesSub - (kCode + 8)), 1), I(1, 7, 0, 7, 0x13),
                    J(static_cast<s32>(kTwoSitesSub - (kCode + 0x10)), 1), I(2, 8, 0, 8, 0x13),
                    I(-1, 5, 0, 5, 0x13), B(-0x14, 0, 5, 1), 0x00100073});
    m.Words(kTwoSitesSub, {I(3, 6, 0, 6, 0x13), I(0, 1, 0, 0, 0x67)});
}

template <class M>
void ReturnsToChangingPlaces() {
    constexpr u32 kTurns = 40;
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        SCOPED_TRACE(s.name);
        M m;
        TwoSiteProgram(m, kTurns);
        kelvo::testsupport::ApplyRunSwitches(m.inst, s, kCode + 0x100);
        SIM_Run(m.inst);
        EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(m.core->pc, kCode + 0x20);
        EXPECT_EQ(m.x(6), 6 * kTurns);
        EXPECT_EQ(m.x(7), kTurns);
        EXPECT_EQ(m.x(8), 2 * kTurns);
        EXPECT_EQ(m.core->instructionCounter, s.count || s.countdown ? 2 + kPerTwoSiteLoop * kTurns : 0u);
    }
    M m;
    TwoSiteProgram(m, kTurns);
    SIM_Configure(m.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    // A whole run first, so that the return has been to both sites; then the program again,
    // stopping at the second site on every return there.
    SIM_Run(m.inst);
    ASSERT_EQ(SIM_AddBreakpoint(m.inst, kSiteB), 0);
    m.core->pc = kCode;
    for (u32 turn = 1; turn <= 3; ++turn) {
        SCOPED_TRACE(turn);
        SIM_Run(m.inst);
        EXPECT_EQ(m.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(m.core->pc, kSiteB);
        EXPECT_EQ(m.x(7), kTurns + turn);
        EXPECT_EQ(m.x(8), 2 * kTurns + 2 * (turn - 1));
        ASSERT_FALSE(m.Step());
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(m.inst, kSiteB), 0);
    // The second site rewritten (addi x8, x8, 5), and the first (addi x7, x7, 7).
    m.Words(kSiteB, {I(5, 8, 0, 8, 0x13)});
    m.Words(kSiteA, {I(7, 7, 0, 7, 0x13)});
    SIM_Run(m.inst);
    EXPECT_EQ(m.core->pc, kCode + 0x20);
    EXPECT_EQ(m.x(7), kTurns + 3 + 7 * (kTurns - 3));
    EXPECT_EQ(m.x(8), 2 * kTurns + 6 + 5 * (kTurns - 3));
    EXPECT_EQ(m.x(6), 6 * kTurns);
}

TEST(RvChainedRun, ReturnsToChangingPlaces) {
    ReturnsToChangingPlaces<Rv32Machine>();
    ReturnsToChangingPlaces<Rv64Machine>();
}

}  // namespace
}  // namespace kelvo::rv32test
