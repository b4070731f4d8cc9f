// Runs of real Thumb and A32 code under every combination of run switches: handlers
// run on into the next instruction themselves, and still every instruction (also one
// whose condition fails) is counted once, a breakpoint stops before its instruction, a
// step after a run executes exactly one instruction, a pause from the run thread
// stops the core at an instruction boundary, and a periodic timer interrupts a run
// after the same instructions as single steps (also when an exception it pends waits for
// the handler's return). A 16-bit CMP and the conditional branch
// behind it run as one handler, and so do two data-processing instructions in a row, and
// one and the branch behind it, and one and the compare and branch behind it:
// breakpoints, steps and timer interrupts still see them as two or three instructions; a
// compare and branch across the end of a code line is not made, the listed pairs at a line
// edge are.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "arm_core_fixture.h"
#include "run_switches.h"

namespace armtest {
namespace {

constexpr u32 kLoops = 200;

struct Program {
    const char* name;
    const char* cpu;
    bool thumb;
    u32 loop;     ///< the loop's first instruction (a call of the subroutine)
    u32 sub;      ///< the subroutine: r1 += 3, return
    u32 bkpt;     ///< the BKPT after the loop
    u64 perLoop;  ///< instructions of one round, the subroutine's included
    u32 r2;       ///< r2 at the end (A32 adds 1 under EQ, which fails but in the last round)
};

// Thumb: movs r0, #N; movs r1, #0; loop: bl sub; subs r0, #1; bne loop; bkpt #1.
// A32: mov r0, #N; mov r1, #0; loop: bl sub; subs r0, r0, #1; addeq r2, r2, #1; bne loop;
// bkpt #1. sub: add r1, r1, #3; bx lr.
const Program kPrograms[] = {
    {"Thumb on Cortex-M4", "arm-cortex-m4", true, 0x4, 0x20, 0xC, 5, 0},
    {"A32 on Cortex-A15", "arm-cortex-a15", false, 0x8, 0x20, 0x18, 6, 1},
};

void Place(Core& c, const Program& p) {
    if (p.thumb) {
        c.Thumb(0x0, {static_cast<u16>(0x2000 | kLoops), 0x2100, 0xF000, 0xF80C, 0x3801, 0xD1FB, 0xBE01});
        c.Thumb(p.sub, {0x3103, 0x4770});
        c.At(0x0, true);
    } else {
        c.A32(0x0, {0xE3A00000 | kLoops, 0xE3A01000, 0xEB000004, 0xE2500001, 0x02822001, 0x1AFFFFFB, 0xE1200071});
        c.A32(p.sub, {0xE2811003, 0xE12FFF1E});
        c.At(0x0, false);
    }
}

// Starts SysTick every `reload` cycles with its interrupt and runs the placed program to
// its BKPT: in one run under the switches `s`, or by single steps where `s` is null.
// Returns the words the handler logged from kDataBase up to r6, then the instruction count.
std::vector<u64> TickToBreakpoint(Core& c, u64 reload, const kelvo::testsupport::RunSwitches* s) {
    // The switches first: starting SysTick switches counting and the countdown on.
    if (s) kelvo::testsupport::ApplyRunSwitches(c.inst, *s, 0x180);
    u64 enable = 3;  // counter and interrupt on
    EXPECT_TRUE(c.a->AccessSystemSpace(0xE000E014, 4, true, &reload));
    EXPECT_TRUE(c.a->AccessSystemSpace(0xE000E010, 4, true, &enable));
    if (s) {
        SIM_Run(c.inst);
    } else {
        for (int i = 0; i < 100000 && !c.Step(); ++i) {
        }
    }
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    std::vector<u64> log;
    for (u32 a = kDataBase; a < c.a->r[6]; a += 4) log.push_back(c.ReadWord(a));
    log.push_back(c.a->instructionCounter);
    return log;
}

TEST(ArmChainedRun, EveryInstructionCountedOnceUnderEverySwitch) {
    for (const Program& p : kPrograms) {
        for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
            SCOPED_TRACE(std::string(p.name) + ", " + s.name);
            Core c(p.cpu);
            Place(c, p);
            kelvo::testsupport::ApplyRunSwitches(c.inst, s, 0x100);
            SIM_Run(c.inst);
            EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
            EXPECT_EQ(c.a->pc, p.bkpt);
            EXPECT_EQ(c.a->r[0], 0u);
            EXPECT_EQ(c.a->r[1], 3 * kLoops);
            EXPECT_EQ(c.a->r[2], p.r2);
            EXPECT_EQ(c.a->instructionCounter, s.count || s.countdown ? 2 + p.perLoop * kLoops : 0u);
        }
    }
}

// A call of the semihosting stop point (the return there serves the request in r0/r1;
// with no semihosting function r0 takes all ones): movs/mov r0, #4; bl stop; bkpt #1,
// stop: bx lr at 0x20. The Thumb return is 16-bit, the A32 one 32-bit.
TEST(ArmChainedRun, TheSemihostingStopPointReturnsUnderEverySwitch) {
    struct Case {
        const char* cpu;
        bool thumb;
        u32 bkpt;
    };
    for (const Case& k : {Case{"arm-cortex-m4", true, 0x6}, Case{"arm-cortex-a15", false, 0x8}}) {
        for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
            SCOPED_TRACE(std::string(k.cpu) + ", " + s.name);
            Core c(k.cpu);
            if (k.thumb) {
                c.Thumb(0x0, {0x2004, 0xF000, 0xF80D, 0xBE01});
                c.Thumb(0x20, {0x4770});
            } else {
                c.A32(0x0, {0xE3A00004, 0xEB000005, 0xE1200071});
                c.A32(0x20, {0xE12FFF1E});
            }
            c.At(0x0, k.thumb);
            SIM_Configure(c.inst, RUNOPT_DEBUG_HALT_ADDRESS, k.thumb ? 0x21 : 0x20);
            kelvo::testsupport::ApplyRunSwitches(c.inst, s, 0x100);
            SIM_Run(c.inst);
            EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
            EXPECT_EQ(c.a->pc, k.bkpt);
            EXPECT_EQ(c.a->r[0], 0xFFFFFFFFu);
            EXPECT_EQ(c.a->instructionCounter, s.count || s.countdown ? 3u : 0u);
        }
    }
}

TEST(ArmChainedRun, BreakpointsInsideTheLoopAndStepsAfterARun) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        Core c(p.cpu);
        Place(c, p);
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        ASSERT_EQ(SIM_AddBreakpoint(c.inst, p.sub), 0);
        for (u32 hit = 1; hit <= 5; ++hit) {
            SCOPED_TRACE(hit);
            SIM_Run(c.inst);
            EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
            EXPECT_EQ(c.a->pc, p.sub);
            EXPECT_EQ(c.a->instructionCounter, 3 + p.perLoop * (hit - 1));
            EXPECT_EQ(c.a->r[1], 3 * (hit - 1));
            ASSERT_FALSE(c.Step()) << c.HaltText();
            EXPECT_EQ(c.a->pc, p.sub + (p.thumb ? 2 : 4));
            EXPECT_EQ(c.a->r[1], 3 * hit);
            EXPECT_EQ(c.a->instructionCounter, 4 + p.perLoop * (hit - 1));
        }
        ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, p.sub), 0);
        SIM_Run(c.inst);
        EXPECT_EQ(c.a->pc, p.bkpt);
        EXPECT_EQ(c.a->instructionCounter, 2 + p.perLoop * kLoops);
        // After the run, a step of the loop's code executes one instruction.
        c.a->pc = p.loop + 4;
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, p.loop + (p.thumb ? 6 : 8));
        EXPECT_EQ(c.a->instructionCounter, 3 + p.perLoop * kLoops);
    }
}

// Straight-line code met for the first time: the decoder runs each slot it decodes and
// the slot runs on into the next fresh one, so a chain nests a decoder frame per
// instruction; 256 K of them must end chains, not overflow the stack.
TEST(ArmChainedRun, LongStraightRunOfFreshCodeKeepsTheStack) {
    constexpr u32 kBase = 0x100000, kSize = 0x80000;
    Core c("arm-cortex-m4");
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, kBase, kSize, SEG_X), 0);
    ASSERT_EQ(SIM_AddCodeRegion(c.inst, kBase, kSize), 0);
    std::vector<u16> code(kSize / 2, 0xBF00);
    code.back() = 0xBE01;
    c.Thumb(kBase, code);
    c.At(kBase, true);
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Run(c.inst);
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    EXPECT_EQ(c.a->pc, kBase + kSize - 2);
    EXPECT_EQ(c.a->instructionCounter, kSize / 2 - 1);
}

// An endless loop on the run thread (Thumb: adds r1, #3; b loop): each lock stops it at
// an instruction boundary, where the count and r1 agree on how far it came.
TEST(ArmChainedRun, LockPausesAnEndlessLoopAtAnInstructionBoundary) {
    Core c("arm-cortex-m4");
    c.Thumb(0x0, {0x2100, 0x3103, 0xE7FD});
    c.At(0x0, true);
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_StartRunThread(c.inst);
    SIM_Lock(c.inst);
    SIM_SetRunning(c.inst);
    SIM_Unlock(c.inst);
    u64 last = 0;
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SIM_Lock(c.inst);
        const u64 n = c.a->instructionCounter;
        ASSERT_GE(n, last);
        last = n;
        if (n > 0) {
            const u64 adds = n / 2;  // movs, then adds and b in turn
            EXPECT_EQ(c.a->r[1], 3 * adds) << n;
            EXPECT_EQ(c.a->pc, n % 2 ? 0x2u : 0x4u) << n;
        }
        SIM_Unlock(c.inst);
    }
    // The core's destructor stops the running core and ends the thread.
}

// A program interrupted by SysTick every `reload` instructions, its handler writing the
// interrupted PC (from the exception frame) to a list: a run under each switch
// combination takes every interrupt after the same instruction as single steps do.
// Handler (0x140): ldr r0, [sp, #24]; str r0, [r6], #4; bx lr. The programs, in Thumb at
// 0x100, loop 150 times (r7) and end in bkpt #1:
// - a call: loop: adds r4, #1; bl sub; subs r7, #1; bne loop. sub (0x120): adds r1, #3; bx lr.
// - a skip over code that runs only in the last three rounds, a 32-bit instruction among it,
//   so that it is still to be decoded while the line around it counts: loop: adds r4, #1;
//   cmp r7, #3; bhi skip; add.w r1, r1, #5; adds r1, #7; skip: adds r2, #1; subs r7, #1;
//   bne loop.
TEST(ArmChainedRun, TimerInterruptsARunAfterTheSameInstructionsAsSteps) {
    struct Program {
        const char* name;
        std::vector<u16> main, sub;
        u32 r1, r2;  ///< what the program leaves in r1 and r2
    };
    const Program kPrograms[] = {
        {"a call", {0x2796, 0x3401, 0xF000, 0xF80C, 0x3F01, 0xD1FA, 0xBE01}, {0x3103, 0x4770}, 450, 0},
        {"a skip over code decoded late",
         {0x2796, 0x3401, 0x2F03, 0xD802, 0xF101, 0x0105, 0x3107, 0x3201, 0x3F01, 0xD1F6, 0xBE01},
         {},
         36,
         150},
    };
    struct Outcome {
        std::vector<u64> interrupted;
        u32 r4, r1, r2, pc;
        u64 count;
    };
    auto run = [](const Program& p, u64 reload, const kelvo::testsupport::RunSwitches* s) {
        Core c("arm-cortex-m4");
        c.Word(0x3C, 0x141);
        c.Thumb(0x100, p.main);
        if (!p.sub.empty()) c.Thumb(0x120, p.sub);
        c.Thumb(0x140, {0x9806, 0xF846, 0x0B04, 0x4770});
        c.At(0x100, true);
        c.a->r[6] = kDataBase;
        std::vector<u64> log = TickToBreakpoint(c, reload, s);
        const u64 count = log.back();
        log.pop_back();
        return Outcome{log, c.a->r[4], c.a->r[1], c.a->r[2], c.a->pc, count};
    };
    for (const Program& p : kPrograms) {
        for (u64 reload : {5u, 6u, 7u, 8u, 13u, 61u, 200u}) {
            SCOPED_TRACE(std::string(p.name) + ", SysTick every " + std::to_string(reload));
            const Outcome steps = run(p, reload, nullptr);
            ASSERT_EQ(steps.r4, 150u);
            ASSERT_EQ(steps.r1, p.r1);
            ASSERT_EQ(steps.r2, p.r2);
            ASSERT_GE(steps.interrupted.size(), 900 / reload);
            for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
                SCOPED_TRACE(s.name);
                const Outcome o = run(p, reload, &s);
                EXPECT_EQ(o.interrupted, steps.interrupted);
                EXPECT_EQ(o.r4, steps.r4);
                EXPECT_EQ(o.r1, steps.r1);
                EXPECT_EQ(o.r2, steps.r2);
                EXPECT_EQ(o.pc, steps.pc);
                EXPECT_EQ(o.count, steps.count);
            }
        }
    }
}

// SysTick far enough apart for the idle wait to pass time in one go (the branch to itself,
// WFI): the handler (0x140) logs DWT CYCCNT (r7) and, at the third interrupt, returns to
// the BKPT behind the wait: ldr r0, [r7]; str r0, [r6], #4; subs r5, #1; bne 1f;
// movs r0, #1; lsls r0, #8; adds r0, #<bkpt - 0x100>; str r0, [sp, #24]; 1: bx lr. A run
// under each switch combination logs the counts of single steps.
TEST(ArmChainedRun, TimerInterruptsAfterIdleWaitsAtTheCountsOfSteps) {
    struct Wait {
        const char* name;
        std::vector<u16> code;  ///< at 0x100: adds r4, #1 and the wait, then BKPT
        u32 bkpt;
    };
    const Wait kWaits[] = {
        {"b .", {0x3401, 0xE7FE, 0xBE01}, 0x104},
        {"wfi; b wfi", {0x3401, 0xBF30, 0xE7FD, 0xBE01}, 0x106},
    };
    auto run = [](const Wait& w, u64 reload, const kelvo::testsupport::RunSwitches* s) {
        Core c("arm-cortex-m4");
        c.Word(0x3C, 0x141);
        c.Thumb(0x100, w.code);
        c.Thumb(0x140, {0x6838, 0xF846, 0x0B04, 0x3D01, 0xD103, 0x2001, 0x0200,
                        static_cast<u16>(0x3000 | (w.bkpt - 0x100)), 0x9006, 0x4770});
        c.At(0x100, true);
        c.a->r[5] = 3;
        c.a->r[6] = kDataBase;
        c.a->r[7] = 0xE0001004;
        const std::vector<u64> log = TickToBreakpoint(c, reload, s);
        EXPECT_EQ(c.a->pc, w.bkpt);
        return log;
    };
    for (const Wait& w : kWaits) {
        for (u64 reload : {5000u, 20000u}) {
            const std::vector<u64> steps = run(w, reload, nullptr);
            ASSERT_EQ(steps.size(), 4u);
            ASSERT_GE(steps[2], 3 * reload - 3);
            for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
                SCOPED_TRACE(std::string(w.name) + ", SysTick every " + std::to_string(reload) + ", " + s.name);
                EXPECT_EQ(run(w, reload, &s), steps);
            }
        }
    }
}

// A SysTick handler that pends PendSV (same priority, so it waits for the return) early
// enough that the check the write asks for finds it held back: the handler (0x140) sets
// PENDSVSET and logs DWT CYCCNT and r4: movs r0, #1; lsls r0, #28; str r0, [r7];
// ldr r0, [r2]; str r0, [r6], #4; str r4, [r6], #4; bx lr. PendSV (0x160) logs ~r4 and, at
// the third, returns to the BKPT behind the loop: mvns r0, r4; str r0, [r6], #4;
// subs r5, #1; bne 1f;
// movs r0, #1; lsls r0, #8; adds r0, #4; str r0, [sp, #24]; 1: bx lr. The loop
// (adds r4, #1; b loop) runs at most one round between the SysTick's return and PendSV,
// and the returns from PendSV, with nothing pending, keep the ticks a reload apart. A run
// under each switch combination logs what single steps log.
TEST(ArmChainedRun, AnExceptionPendingAtAReturnIsTakenRightAfterItAndTheTicksKeepTheirPeriod) {
    auto run = [](u64 reload, const kelvo::testsupport::RunSwitches* s) {
        Core c("arm-cortex-m4");
        c.Word(0x38, 0x161);
        c.Word(0x3C, 0x141);
        c.Thumb(0x100, {0x3401, 0xE7FD, 0xBE01});
        c.Thumb(0x140, {0x2001, 0x0700, 0x6038, 0x6810, 0xF846, 0x0B04, 0xF846, 0x4B04, 0x4770});
        c.Thumb(0x160, {0x43E0, 0xF846, 0x0B04, 0x3D01, 0xD103, 0x2001, 0x0200, 0x3004, 0x9006, 0x4770});
        c.At(0x100, true);
        c.a->r[2] = 0xE0001004;
        c.a->r[5] = 3;
        c.a->r[6] = kDataBase;
        c.a->r[7] = 0xE000ED04;
        const std::vector<u64> log = TickToBreakpoint(c, reload, s);
        EXPECT_EQ(c.a->pc, 0x104u);
        return log;
    };
    for (u64 reload : {40u, 41u, 300u}) {
        SCOPED_TRACE("SysTick every " + std::to_string(reload));
        const std::vector<u64> steps = run(reload, nullptr);
        // Per tick: CYCCNT, r4 at SysTick, ~r4 at PendSV; then the count at the BKPT.
        ASSERT_EQ(steps.size(), 10u);
        for (u32 k = 0; k < 3; ++k) {
            const u32 atTick = static_cast<u32>(steps[3 * k + 1]), atPendSv = ~static_cast<u32>(steps[3 * k + 2]);
            EXPECT_LE(atPendSv - atTick, 1u) << "tick " << k;
            if (k > 0) EXPECT_EQ(steps[3 * k] - steps[3 * k - 3], reload) << "tick " << k;
        }
        for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(run(reload, &s), steps);
        }
    }
}

// The loop of the fused pair: movs r4, #0; loop: adds r4, #1; <compare r4>; <bne loop>;
// bkpt #1, with r5 = 200 for the register compare. The branch is 16-bit (bne) or 32-bit
// (bne.w), so the BKPT lies at 0x108 or 0x10A.
struct FusedLoop {
    const char* name;
    u16 compare;
    std::vector<u16> branch;
    u32 bkpt;
};
const FusedLoop kFusedLoops[] = {
    {"cmp r4, #200; bne", 0x2CC8, {0xD1FC}, 0x108},
    {"cmp r4, r5; bne", 0x42AC, {0xD1FC}, 0x108},
    {"cmp r4, #200; bne.w", 0x2CC8, {0xF47F, 0xAFFC}, 0x10A},
    {"cmp r4, r5; bne.w", 0x42AC, {0xF47F, 0xAFFC}, 0x10A},
};

void PlaceFusedLoop(Core& c, const FusedLoop& f) {
    std::vector<u16> code = {0x2400, 0x3401, f.compare};
    code.insert(code.end(), f.branch.begin(), f.branch.end());
    code.push_back(0xBE01);
    c.Thumb(0x100, code);
    c.At(0x100, true);
    c.a->r[5] = 200;
}

// loop: adds r4, #1; mov r8, r4; cmp r4, #200; bne loop; bkpt #1 at 0x102, entered at the
// ADDS with r4 = 0: the ADDS and the MOV behind it run as one fused handler from the first
// round on.
TEST(ArmChainedRun, AFusedDataPairCountsAndStopsAsTwoInstructions) {
    Core c("arm-cortex-m4");
    c.Thumb(0x102, {0x3401, 0x46A0, 0x2CC8, 0xD1FB, 0xBE01});
    c.At(0x102, true);
    c.a->r[4] = 0;
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Run(c.inst);
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x10Au);
    EXPECT_EQ(c.a->r[4], 200u);
    EXPECT_EQ(c.a->r[8], 200u);
    EXPECT_EQ(c.a->instructionCounter, 4u * 200);
    ASSERT_EQ(c.a->GetSlot(0x102)->fused, 1) << "the pair was not fused";

    // A breakpoint on the MOV, set once the pair is fused: the run stops between the two,
    // a step then runs the MOV alone.
    c.a->pc = 0x102;
    c.a->r[4] = 0;
    c.a->r[8] = 0;
    ASSERT_EQ(SIM_AddBreakpoint(c.inst, 0x104), 0);
    for (u32 round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const u64 before = c.a->instructionCounter;
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(c.a->pc, 0x104u);
        EXPECT_EQ(c.a->r[4], round);
        EXPECT_EQ(c.a->r[8], round - 1);
        EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? 1 : 3));
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, 0x106u);
        EXPECT_EQ(c.a->r[8], round);
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, 0x104), 0);
    SIM_Run(c.inst);
    EXPECT_EQ(c.a->pc, 0x10Au);
    EXPECT_EQ(c.a->r[8], 200u);

    // A step on the fused ADDS runs the ADDS alone.
    c.a->pc = 0x102;
    c.a->r[4] = 5;
    c.a->r[8] = 0;
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x104u);
    EXPECT_EQ(c.a->r[4], 6u);
    EXPECT_EQ(c.a->r[8], 0u);
}

// loop: ldr r1, [r6, #4]; add r4, r1; cmp r4, #200; bne loop; bkpt #1 at 0x102, with the
// word 1 at [r6, #4]: the ADD takes the loaded word from the pair as a value (a fed pair).
// A breakpoint on the ADD stops between the two, a step then runs it alone; a step on the
// LDR runs the LDR alone.
TEST(ArmChainedRun, APairWhoseSecondReadsTheFirstsResultCountsAndStopsAsTwoInstructions) {
    Core c("arm-cortex-m4");
    c.Thumb(0x102, {0x6871, 0x440C, 0x2CC8, 0xD1FB, 0xBE01});
    c.Word(kDataBase + 4, 1);
    const auto start = [&] {
        c.At(0x102, true);
        c.a->r[4] = 0;
        c.a->r[6] = kDataBase;
    };
    start();
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Run(c.inst);
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x10Au);
    EXPECT_EQ(c.a->r[4], 200u);
    EXPECT_EQ(c.a->instructionCounter, 4u * 200);
    ASSERT_EQ(c.a->GetSlot(0x102)->fused, kPaired) << "the pair was not fused";

    start();
    ASSERT_EQ(SIM_AddBreakpoint(c.inst, 0x104), 0);
    EXPECT_EQ(PairMode(c.a->GetSlot(0x102)), kPairApart);
    for (u32 round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const u64 before = c.a->instructionCounter;
        c.a->r[1] = 0;
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
        EXPECT_EQ(c.a->pc, 0x104u);
        EXPECT_EQ(c.a->r[1], 1u);
        EXPECT_EQ(c.a->r[4], round - 1);
        EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? 1 : 3));
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, 0x106u);
        EXPECT_EQ(c.a->r[4], round);
    }
    ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, 0x104), 0);
    EXPECT_EQ(c.a->GetSlot(0x102)->fused, kPaired) << "the pair is not back together";
    SIM_Run(c.inst);
    EXPECT_EQ(c.a->pc, 0x10Au);
    EXPECT_EQ(c.a->r[4], 200u);

    start();
    c.a->r[1] = 0;
    ASSERT_FALSE(c.Step()) << c.HaltText();
    EXPECT_EQ(c.a->pc, 0x104u);
    EXPECT_EQ(c.a->r[1], 1u);
    EXPECT_EQ(c.a->r[4], 0u);
}

TEST(ArmChainedRun, AFusedCompareAndBranchCountsAndStopsAsTwoInstructions) {
    for (const FusedLoop& f : kFusedLoops) {
        SCOPED_TRACE(f.name);
        Core c("arm-cortex-m4");
        PlaceFusedLoop(c, f);
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, f.bkpt);
        EXPECT_EQ(c.a->r[4], 200u);
        EXPECT_EQ(c.a->instructionCounter, 1u + 3 * 200);
        ASSERT_EQ(c.a->GetSlot(0x104)->fused, 1) << "the pair was not fused";

        // A breakpoint on the branch, set once the pair is fused: the run stops between
        // the compare and the branch, a step then runs the branch alone.
        c.a->pc = 0x100;
        ASSERT_EQ(SIM_AddBreakpoint(c.inst, 0x106), 0);
        for (u32 round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const u64 before = c.a->instructionCounter;
            SIM_Run(c.inst);
            EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
            EXPECT_EQ(c.a->pc, 0x106u);
            EXPECT_EQ(c.a->r[4], round);
            EXPECT_NE(c.a->nzValue, 0u);  // the compare ran: 1 - 200 is not zero
            EXPECT_EQ(c.a->flagC, 0);
            EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? 3 : 2));
            ASSERT_FALSE(c.Step()) << c.HaltText();
            EXPECT_EQ(c.a->pc, 0x102u);
        }
        ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, 0x106), 0);
        SIM_Run(c.inst);
        EXPECT_EQ(c.a->pc, f.bkpt);
        EXPECT_EQ(c.a->r[4], 200u);

        // A step on the fused compare runs the compare alone.
        c.a->pc = 0x104;
        c.a->r[4] = 200;
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, 0x106u);
        EXPECT_EQ(c.a->nzValue, 0u);
        EXPECT_EQ(c.a->flagC, 1);
    }
}

// A compare in the last halfword of a code line (128 bytes) and its branch in the next
// line's first: the slots between them end the line, so the two run apart, counted alike.
TEST(ArmChainedRun, ACompareAndBranchAcrossALineEdgeRunApart) {
    for (const FusedLoop& f : kFusedLoops) {
        SCOPED_TRACE(f.name);
        Core c("arm-cortex-m4");
        std::vector<u16> code = {0x2400, 0x3401, f.compare};
        code.insert(code.end(), f.branch.begin(), f.branch.end());
        code.push_back(0xBE01);
        c.Thumb(0x17A, code);
        c.At(0x17A, true);
        c.a->r[5] = 200;
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, f.bkpt + 0x7A);
        EXPECT_EQ(c.a->r[4], 200u);
        EXPECT_EQ(c.a->instructionCounter, 1u + 3 * 200);
        EXPECT_EQ(c.a->GetSlot(0x17E)->fused, 0);
    }
}

// BNE.W from `at` to `target` (T3).
std::vector<u16> BneWide(u32 at, u32 target) {
    const u32 off = target - (at + 4);
    return {static_cast<u16>(0xF000 | ((off >> 31) << 10) | (1u << 6) | ((off >> 12) & 0x3F)),
            static_cast<u16>(0x8000 | (((off >> 18) & 1) << 13) | (((off >> 19) & 1) << 11) | ((off >> 1) & 0x7FF))};
}

// Runs Thumb `code` placed at `start` to the BKPT at `bkpt`, with r5 = `rounds`, r6 the
// log and r7 DWT CYCCNT, under the run switches `s`, or in single steps that count when
// `s` is null. Returns the words logged and the final instruction count.
std::vector<u32> CountLog(const std::vector<u16>& code, u32 start, u32 bkpt, u32 rounds,
                          const kelvo::testsupport::RunSwitches* s) {
    Core c("arm-cortex-m4");
    c.Thumb(start, code);
    c.At(start, true);
    c.a->r[5] = rounds;
    c.a->r[6] = kDataBase;
    c.a->r[7] = 0xE0001004;
    if (s) {
        kelvo::testsupport::ApplyRunSwitches(c.inst, *s, 0x100);
        SIM_Run(c.inst);
    } else {
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        for (int i = 0; i < 100000 && !c.Step(); ++i) {
        }
    }
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    EXPECT_EQ(c.a->pc, bkpt);
    std::vector<u32> log;
    for (u32 a = kDataBase; a < c.a->r[6]; a += 4) log.push_back(c.ReadWord(a));
    log.push_back(static_cast<u32>(c.a->instructionCounter));
    return log;
}

// Every run that counts logs what single steps log (`steps`, of `logged` words and the
// final count) and ends with their count.
void ExpectCountingRunsLogAsSteps(const std::vector<u16>& code, u32 start, u32 bkpt, u32 rounds, size_t logged,
                                  const std::string& name) {
    const std::vector<u32> steps = CountLog(code, start, bkpt, rounds, nullptr);
    ASSERT_EQ(steps.size(), logged) << name;
    for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
        if (!s.count) continue;
        SCOPED_TRACE(name + ", " + s.name);
        EXPECT_EQ(CountLog(code, start, bkpt, rounds, &s), steps);
    }
}

// The loops below jump into the middle of a 32-bit instruction in every other round,
// by a BEQ or BNE over nothing to the halfword behind the next one (r4 even or odd).
struct OverlapCase {
    const char* name;
    u16 branch;
};
const OverlapCase kOverlapCases[] = {
    {"32-bit instruction decoded first", 0xD000},
    {"its second halfword decoded first", 0xD100},
};

// Loops that run on across code line edges (128 bytes) read the instruction counter
// (DWT CYCCNT) behind every edge and log it: a 16-bit instruction in the line's last
// halfword, a 32-bit one across the edge, and straight code over three edges. Every run
// that counts from its start logs and ends with the counts of single steps.
TEST(ArmChainedRun, CountsReadBehindLineEdgesAreThoseOfSteps) {
    struct Case {
        const char* name;
        std::vector<u16> beforeEdge;  ///< from the loop's start at 0x17A up to the first edge
        u32 edges;                    ///< line edges the loop crosses
    };
    const Case cases[] = {
        {"16-bit instruction ends the line", {0x3401, 0xBF00, 0x3301}, 1},
        {"32-bit instruction across the edge", {0x3401, 0xBF00, 0xF103, 0x0301}, 1},
        {"straight code over three edges", {0x3401, 0xBF00, 0x3301}, 3},
    };
    constexpr u32 kStart = 0x178, kLoop = 0x17A, kRounds = 50;
    for (const Case& k : cases) {
        // movs r4, #0; loop: the case's code up to the edge; then per edge: ldr r0, [r7]
        // (CYCCNT); str r0, [r6], #4 and nops up to the next edge; cmp r4, r5; bne.w loop;
        // bkpt #1.
        std::vector<u16> code = {0x2400};
        code.insert(code.end(), k.beforeEdge.begin(), k.beforeEdge.end());
        for (u32 e = 0; e < k.edges; ++e) {
            code.insert(code.end(), {0x6838, 0xF846, 0x0B04});
            if (e + 1 < k.edges)
                while ((kStart + 2 * code.size()) % 128 != 0) code.push_back(0xBF00);
        }
        code.push_back(0x42AC);
        const std::vector<u16> branch = BneWide(static_cast<u32>(kStart + 2 * code.size()), kLoop);
        code.insert(code.end(), branch.begin(), branch.end());
        code.push_back(0xBE01);
        const u32 bkpt = static_cast<u32>(kStart + 2 * (code.size() - 1));

        ExpectCountingRunsLogAsSteps(code, kStart, bkpt, kRounds, kRounds * k.edges + 1, k.name);
    }
}

// Pairs at a code-line edge (128 bytes), in loops that log CYCCNT behind them: one across
// the edge, the first in the line's last halfword and the second in the next line's first,
// and one whose second ends the line, so that it goes on into the next line itself. Every
// run that counts logs the counts of single steps; a breakpoint on the second, and on the
// instruction behind the pair, set once the pair is made, stops there every round with the
// count exact (the pair runs apart while one stands on its second, and together again once
// it is gone); a step from the first runs it alone.
struct EdgeLoop {
    const char* name;
    std::vector<u16> code;  ///< from 0x178: movs r3, #0; the loop from 0x17A
    u32 first, second, behind;
    u8 made;
    u64 toSecond, toBehind, perRound;  ///< instructions to each from the start, of a round
    u32 bkpt;
};
std::vector<u16> Closed(std::vector<u16> code, u32 at) {
    const std::vector<u16> branch = BneWide(at, 0x17A);
    code.insert(code.end(), branch.begin(), branch.end());
    code.push_back(0xBE01);
    return code;
}
const EdgeLoop kEdgeLoops[] = {
    // movs r3, #0; loop: adds r3, #1; nop; add r1, r10 | eor.w r4, r1, r1, ror #25; ldr r0, [r7];
    // str r0, [r6], #4; cmp r3, r5; bne.w loop; bkpt.
    {"across the edge", Closed({0x2300, 0x3301, 0xBF00, 0x4451, 0xEA81, 0x6471, 0x6838, 0xF846, 0x0B04, 0x42AB}, 0x18C),
     0x17E, 0x180, 0x184, kPaired | kPairAcrossLine, 4, 5, 8, 0x190},
    // movs r3, #0; loop: and.w r1, r2, r3; add r9, r1 |; adds r3, #1; ldr r0, [r7];
    // str r0, [r6], #4; cmp r3, r5; bne.w loop; bkpt.
    {"the second ends the line", Closed({0x2300, 0xEA02, 0x0103, 0x4489, 0x3301, 0x6838, 0xF846, 0x0B04, 0x42AB}, 0x18A),
     0x17A, 0x17E, 0x180, kPaired, 2, 3, 7, 0x18E},
    // movs r3, #0; loop: adds r3, #1; ror.w r1, r2, #11 | eor.w r4, r1, r5, ror #6 (which
    // takes the first's result); ldr r0, [r7]; str r0, [r6], #4; cmp r3, r5; bne.w loop; bkpt.
    {"across the edge, the second reading the first's result",
     Closed({0x2300, 0x3301, 0xEA4F, 0x21F2, 0xEA81, 0x14B5, 0x6838, 0xF846, 0x0B04, 0x42AB}, 0x18C), 0x17C, 0x180,
     0x184, kPaired | kPairAcrossLine, 3, 4, 7, 0x190},
};

TEST(ArmChainedRun, PairsAtALineEdgeCountAndStopAsTwoInstructions) {
    constexpr u32 kRounds = 50;
    for (const EdgeLoop& k : kEdgeLoops) {
        SCOPED_TRACE(k.name);
        ExpectCountingRunsLogAsSteps(k.code, 0x178, k.bkpt, kRounds, kRounds + 1, k.name);

        Core c("arm-cortex-m4");
        c.Thumb(0x178, k.code);
        const auto start = [&] {  // the code stays, and with it the pair once made
            c.At(0x178, true);
            c.a->r[5] = kRounds;
            c.a->r[6] = kDataBase;
            c.a->r[7] = 0xE0001004;
        };
        start();
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, k.bkpt);
        EXPECT_EQ(c.a->instructionCounter, 1 + k.perRound * kRounds);
        ASSERT_EQ(c.a->GetSlot(k.first)->fused, k.made) << "the pair was not made";

        for (const u32 at : {k.second, k.behind}) {
            SCOPED_TRACE(at);
            start();
            const u64 to = at == k.second ? k.toSecond : k.toBehind;
            ASSERT_EQ(SIM_AddBreakpoint(c.inst, at), 0);
            if (at == k.second) {
                EXPECT_EQ(PairMode(c.a->GetSlot(k.first)), kPairApart);
            }
            for (u32 round = 1; round <= 3; ++round) {
                SCOPED_TRACE(round);
                const u64 before = c.a->instructionCounter;
                SIM_Run(c.inst);
                EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
                EXPECT_EQ(c.a->pc, at);
                EXPECT_EQ(c.a->r[3], (k.made & kPairAcrossLine) ? round : round - 1);  // adds r3 lies before or behind
                EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? to : k.perRound - 1));  // the step ran one
                ASSERT_FALSE(c.Step()) << c.HaltText();
            }
            ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, at), 0);
            EXPECT_EQ(c.a->GetSlot(k.first)->fused, k.made) << "the pair is not back together";
            SIM_Run(c.inst);
            EXPECT_EQ(c.a->pc, k.bkpt);
            EXPECT_EQ(c.a->r[3], kRounds);
        }

        // A step on the first runs it alone.
        start();
        c.a->pc = k.first;
        c.a->r[1] = 1;
        c.a->r[10] = 2;
        c.a->r[4] = c.a->r[9] = 77;
        const u64 before = c.a->instructionCounter;
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, k.second);
        EXPECT_EQ(c.a->instructionCounter, before + 1);
        EXPECT_EQ(c.a->r[4], 77u);
        EXPECT_EQ(c.a->r[9], 77u);
    }
}

// A loop that jumps into the middle of a 32-bit instruction in every other round: MOVW
// r2, #0x301 (f240 3201), whose second halfword is ADDS r2, #1, so the one code line
// holds both decodes. Each round reads CYCCNT behind them and logs it; the 32-bit
// instruction runs first in one case, the 16-bit one in the other. Every run that counts
// logs and ends with the counts of single steps.
TEST(ArmChainedRun, CountsWhereDecodedInstructionsOverlapAreThoseOfSteps) {
    // The branch at 0x186 goes to the middle (0x18A).
    constexpr u32 kStart = 0x180, kLoop = 0x182, kRounds = 40;
    for (const OverlapCase& k : kOverlapCases) {
        // movs r4, #0; loop: adds r4, #1; lsls r3, r4, #31; the branch; movw r2, #0x301;
        // ldr r0, [r7]; str r0, [r6], #4; cmp r4, r5; bne.w loop; bkpt #1.
        std::vector<u16> code = {0x2400, 0x3401, 0x07E3, k.branch, 0xF240, 0x3201, 0x6838, 0xF846, 0x0B04, 0x42AC};
        const std::vector<u16> branch = BneWide(static_cast<u32>(kStart + 2 * code.size()), kLoop);
        code.insert(code.end(), branch.begin(), branch.end());
        code.push_back(0xBE01);
        const u32 bkpt = static_cast<u32>(kStart + 2 * (code.size() - 1));

        ExpectCountingRunsLogAsSteps(code, kStart, bkpt, kRounds, kRounds + 1, k.name);
    }
}

// B.W from `at` to `target` (T4), for offsets below 4 MiB either way.
std::vector<u16> BranchWide(u32 at, u32 target) {
    const u32 off = target - (at + 4);
    const u32 s = off >> 31;
    return {static_cast<u16>(0xF000 | (s << 10) | ((off >> 12) & 0x3FF)),
            static_cast<u16>(0x9000 | (1u << 13) | (1u << 11) | ((off >> 1) & 0x7FF))};
}

// As above, with the overlapping decodes in a code line of their own: the loop's line
// goes there by B.W and comes back the same way, so that a jump that counts from the
// loop's line enters the line where they overlap. In every other round the branch does
// not go to the middle, and the flow from the line's start passes over the 16-bit decode
// inside the 32-bit one.
TEST(ArmChainedRun, CountsAfterAJumpIntoALineWhereDecodedInstructionsOverlapAreThoseOfSteps) {
    // The branch at 0x202 goes to the middle (0x206).
    constexpr u32 kStart = 0x180, kLoop = 0x182, kBack = 0x188, kAway = 0x200, kRounds = 40;
    for (const OverlapCase& k : kOverlapCases) {
        // movs r4, #0; loop: adds r4, #1; b.w away; back: ldr r0, [r7]; str r0, [r6], #4;
        // cmp r4, r5; bne.w loop; bkpt #1. Away, in the next line: lsls r3, r4, #31; the
        // branch; movw r2, #0x301; b.w back.
        std::vector<u16> code = {0x2400, 0x3401};
        for (u16 h : BranchWide(kStart + 4, kAway)) code.push_back(h);
        code.insert(code.end(), {0x6838, 0xF846, 0x0B04, 0x42AC});
        for (u16 h : BneWide(static_cast<u32>(kStart + 2 * code.size()), kLoop)) code.push_back(h);
        const u32 bkpt = static_cast<u32>(kStart + 2 * code.size());
        code.push_back(0xBE01);
        while (kStart + 2 * code.size() < kAway) code.push_back(0xBF00);
        code.insert(code.end(), {0x07E3, k.branch, 0xF240, 0x3201});
        for (u16 h : BranchWide(static_cast<u32>(kStart + 2 * code.size()), kBack)) code.push_back(h);

        ExpectCountingRunsLogAsSteps(code, kStart, bkpt, kRounds, kRounds + 1, k.name);
    }
}

// A loop is run, rewritten by the debugger with instructions of other lengths in the
// same bytes (two 16-bit ADDS r2, #1 and one 32-bit ADD.W r2, r2, #2, either way round)
// and run again on the same core. Each round reads CYCCNT and logs it; every run that
// counts logs and ends with the counts of single steps in both programs.
TEST(ArmChainedRun, CountsOfCodeRewrittenWithOtherLengthsAreThoseOfSteps) {
    const std::vector<u16> narrow = {0x3201, 0x3201}, wide = {0xF102, 0x0202};
    struct Case {
        const char* name;
        const std::vector<u16>& first;
        const std::vector<u16>& then;
    };
    const Case cases[] = {
        {"two 16-bit instructions become one 32-bit", narrow, wide},
        {"one 32-bit instruction becomes two 16-bit", wide, narrow},
    };
    constexpr u32 kStart = 0x180, kLoop = 0x182, kRounds = 30;
    auto program = [&](const std::vector<u16>& middle) {
        // movs r4, #0; loop: adds r4, #1; the middle; ldr r0, [r7]; str r0, [r6], #4;
        // cmp r4, r5; bne.w loop; bkpt #1.
        std::vector<u16> code = {0x2400, 0x3401};
        code.insert(code.end(), middle.begin(), middle.end());
        code.insert(code.end(), {0x6838, 0xF846, 0x0B04, 0x42AC});
        const std::vector<u16> branch = BneWide(static_cast<u32>(kStart + 2 * code.size()), kLoop);
        code.insert(code.end(), branch.begin(), branch.end());
        code.push_back(0xBE01);
        return code;
    };
    for (const Case& k : cases) {
        const std::vector<u16> programs[] = {program(k.first), program(k.then)};
        const u32 bkpt = static_cast<u32>(kStart + 2 * (programs[0].size() - 1));
        auto run = [&](const kelvo::testsupport::RunSwitches* s) {
            Core c("arm-cortex-m4");
            if (s) kelvo::testsupport::ApplyRunSwitches(c.inst, *s, 0x100);
            else SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
            std::vector<u32> log;
            for (const std::vector<u16>& code : programs) {
                c.Thumb(kStart, code);
                c.At(kStart, true);
                c.a->r[5] = kRounds;
                c.a->r[6] = kDataBase;
                c.a->r[7] = 0xE0001004;
                if (s) {
                    SIM_Run(c.inst);
                } else {
                    for (int i = 0; i < 100000 && !c.Step(); ++i) {
                    }
                }
                EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
                EXPECT_EQ(c.a->pc, bkpt);
                for (u32 a = kDataBase; a < c.a->r[6]; a += 4) log.push_back(c.ReadWord(a));
                log.push_back(static_cast<u32>(c.a->instructionCounter));
            }
            return log;
        };
        const std::vector<u32> steps = run(nullptr);
        ASSERT_EQ(steps.size(), 2 * (kRounds + 1)) << k.name;
        for (const kelvo::testsupport::RunSwitches& s : kelvo::testsupport::kRunSwitches) {
            if (!s.count) continue;
            SCOPED_TRACE(std::string(k.name) + ", " + s.name);
            EXPECT_EQ(run(&s), steps);
        }
    }
}

// Runs the loop `place` puts at 0x100 to its BKPT with SysTick every `reload` cycles, by
// single steps or in one run: the interrupted PCs the handler at 0x140 logs (ldr r0,
// [sp, #24]; str r0, [r6], #4; bx lr), then r4, r7 and the instruction count.
template <class Place>
std::vector<u32> RunUnderSysTick(Place place, u64 reload, bool steps) {
    Core c("arm-cortex-m4");
    c.Word(0x3C, 0x141);
    place(c);
    c.Thumb(0x140, {0x9806, 0xF846, 0x0B04, 0x4770});
    c.a->r[6] = kDataBase;
    u64 enable = 3;
    EXPECT_TRUE(c.a->AccessSystemSpace(0xE000E014, 4, true, &reload));
    EXPECT_TRUE(c.a->AccessSystemSpace(0xE000E010, 4, true, &enable));
    if (steps) {
        for (int i = 0; i < 100000 && !c.Step(); ++i) {
        }
    } else {
        SIM_Run(c.inst);
    }
    EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
    std::vector<u32> interrupted;
    for (u32 a = kDataBase; a < c.a->r[6]; a += 4) interrupted.push_back(c.ReadWord(a));
    interrupted.push_back(c.a->r[4]);
    interrupted.push_back(c.a->r[7]);
    interrupted.push_back(static_cast<u32>(c.a->instructionCounter));
    return interrupted;
}

// The run of a fused loop under SysTick every few instructions interrupts where single
// steps do, and at least once between the pair's two instructions (at `between`).
template <class Place>
void ExpectInterruptsAsSteps(const std::string& name, Place place, u32 between) {
    bool betweenSeen = false;
    // The handler and its return are four counted instructions, and a tick that comes
    // while it runs chains at its return: every 5 to 9 instructions leaves the loop 1 to 5
    // instructions a tick.
    for (u64 reload : {5u, 6u, 7u, 8u, 9u, 61u}) {
        SCOPED_TRACE(name + ", SysTick every " + std::to_string(reload));
        const std::vector<u32> steps = RunUnderSysTick(place, reload, true);
        ASSERT_GE(steps.size(), 600 / reload);
        betweenSeen = betweenSeen || std::find(steps.begin(), steps.end(), between) != steps.end();
        EXPECT_EQ(RunUnderSysTick(place, reload, false), steps);
    }
    EXPECT_TRUE(betweenSeen) << name << ": no interrupt came between the pair's two instructions";
}

// The compare and branch loops: the interrupts between the compare (0x104) and the branch
// among them.
TEST(ArmChainedRun, TimerInterruptsBetweenAFusedCompareAndItsBranch) {
    for (const FusedLoop& f : kFusedLoops)
        ExpectInterruptsAsSteps(f.name, [&](Core& c) { PlaceFusedLoop(c, f); }, 0x106);
}

// Loops at 0x100 that start with movs r4, #0 and count r4 up to 200 (with r5 = 200),
// closed by a pair of a straight-line instruction and a branch: on the flags a SUBS
// left, on the flags a compare left two instructions earlier (the MLA behind the compare
// is the second of the compare's pair and heads its own pair with the branch), or CBZ on
// the register the SUBS wrote. r0 and r6 stay free for the timer's handler.
struct ClosedLoop {
    const char* name;
    std::vector<u16> code;
    u32 first, branch;  ///< the pair
    u32 bkpt;
    u64 toBranch;       ///< instructions from 0x100 up to the branch
    u64 perRound;       ///< instructions of a round that does not end the loop
    u32 afterBranch;    ///< where the branch goes in such a round
};
const ClosedLoop kClosedLoops[] = {
    {"subs r5, #1; bne", {0x2400, 0x3401, 0x3D01, 0xD1FC, 0xBE01}, 0x104, 0x106, 0x108, 3, 3, 0x102},
    {"subs r5, #1; bne.w", {0x2400, 0x3401, 0x3D01, 0xF47F, 0xAFFC, 0xBE01}, 0x104, 0x106, 0x10A, 3, 3, 0x102},
    {"cmp r4, r5; mla r7, r4, r4, r7; bne",
     {0x2400, 0x3401, 0x42AC, 0xFB04, 0x7704, 0xD1FA, 0xBE01}, 0x106, 0x10A, 0x10C, 4, 4, 0x102},
    {"subs r5, #1; cbz r5, out; b loop", {0x2400, 0x3401, 0x3D01, 0xB105, 0xE7FB, 0xBE01}, 0x104, 0x106, 0x10A, 3, 4,
     0x108},
};

void PlaceClosedLoop(Core& c, const ClosedLoop& l) {
    c.Thumb(0x100, l.code);
    c.At(0x100, true);
    c.a->r[5] = 200;
    c.a->r[7] = 0;
}

// Each loop runs to its end counting every instruction once, with its pair fused; a
// breakpoint on the branch, set once the pair is fused, stops between the two (a step
// then runs the branch alone), and a step on the first runs the first alone.
TEST(ArmChainedRun, AStraightLineInstructionAndTheBranchBehindItCountAndStopAsTwo) {
    for (const ClosedLoop& l : kClosedLoops) {
        SCOPED_TRACE(l.name);
        Core c("arm-cortex-m4");
        PlaceClosedLoop(c, l);
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, l.bkpt);
        EXPECT_EQ(c.a->r[4], 200u);
        EXPECT_EQ(c.a->r[7], 200u * 201 * 401 / 6 * (l.code.size() == 7));  // the sum of the squares
        EXPECT_EQ(c.a->instructionCounter, l.toBranch + 1 + l.perRound * 199);
        ASSERT_EQ(c.a->GetSlot(l.first)->fused, kPaired) << "the pair was not fused";

        PlaceClosedLoop(c, l);
        ASSERT_EQ(SIM_AddBreakpoint(c.inst, l.branch), 0);
        for (u32 round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            const u64 before = c.a->instructionCounter;
            SIM_Run(c.inst);
            EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
            EXPECT_EQ(c.a->pc, l.branch);
            EXPECT_EQ(c.a->r[4], round);
            EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? l.toBranch : l.perRound - 1));  // the step ran the branch
            ASSERT_FALSE(c.Step()) << c.HaltText();
            EXPECT_EQ(c.a->pc, l.afterBranch);
        }
        ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, l.branch), 0);
        SIM_Run(c.inst);
        EXPECT_EQ(c.a->pc, l.bkpt);
        EXPECT_EQ(c.a->r[4], 200u);

        // A step on the first runs it alone: the branch waits, whatever the flags say.
        c.a->pc = l.first;
        c.a->r[5] = 1;
        const u64 before = c.a->instructionCounter;
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, l.branch);
        EXPECT_EQ(c.a->instructionCounter, before + 1);
    }
}

// Those loops under SysTick: the interrupts between the first and the branch among them.
TEST(ArmChainedRun, TimerInterruptsBetweenAStraightLineInstructionAndTheBranchBehindIt) {
    for (const ClosedLoop& l : kClosedLoops)
        ExpectInterruptsAsSteps(l.name, [&](Core& c) { PlaceClosedLoop(c, l); }, l.branch);
}

// Loops at 0x100 that start with movs r4, #0, with r5 = 200, and end in a straight-line
// instruction, a compare and a conditional branch that run as one handler: on r5 counted
// down to zero by SUBS (16-bit) or SUB.W (32-bit), or r4 counted up to 200 by ADDS, the
// branch going back, or out over a B back.
struct ThreeLoop {
    const char* name;
    std::vector<u16> code;
    u32 first, compare, branch;  ///< the three
    u32 bkpt;
    u64 perRound;       ///< instructions of a round that does not end the loop (the last has 3)
    u32 afterBranch;    ///< where the branch goes in such a round
    u32 counter, last;  ///< the register the loop counts in and its value at the end
    int change;         ///< what a round adds to it
};
const ThreeLoop kThreeLoops[] = {
    {"subs r5, #1; cmp r5, #0; bhi", {0x2400, 0x3D01, 0x2D00, 0xD8FC, 0xBE01}, 0x102, 0x104, 0x106, 0x108, 3, 0x102,
     5, 0, -1},
    {"adds r4, #1; cmp r4, #200; beq out; b", {0x2400, 0x3401, 0x2CC8, 0xD000, 0xE7FB, 0xBE01}, 0x102, 0x104, 0x106,
     0x10A, 4, 0x108, 4, 200, 1},
    {"sub.w r5, r5, #1; cmp r5, #0; bls out; b", {0x2400, 0xF1A5, 0x0501, 0x2D00, 0xD900, 0xE7FA, 0xBE01}, 0x102,
     0x106, 0x108, 0x10C, 4, 0x10A, 5, 0, -1},
};

void StartThreeLoop(Core& c) {
    c.At(0x100, true);
    c.a->r[4] = 0;
    c.a->r[5] = 200;
    c.a->r[7] = 0;
}

void PlaceThreeLoop(Core& c, const ThreeLoop& l) {
    c.Thumb(0x100, l.code);
    StartThreeLoop(c);
}

// Each loop runs to its end counting every instruction once, with its three fused (and
// the compare's own slot the compare and branch, for jumps into it); a breakpoint on the
// compare or on the branch, set once the three are fused, stops before it in every round
// (a step then runs it alone) and the three run together again once it is gone; a step on
// the first runs the first alone, and a run that starts at the compare ends as the loop does.
TEST(ArmChainedRun, AnInstructionAndTheCompareAndBranchBehindItCountAndStopAsThree) {
    constexpr u8 kThree = kPaired | kPairOfThree;
    for (const ThreeLoop& l : kThreeLoops) {
        SCOPED_TRACE(l.name);
        Core c("arm-cortex-m4");
        PlaceThreeLoop(c, l);
        SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, l.bkpt);
        EXPECT_EQ(c.a->r[l.counter], l.last);
        EXPECT_EQ(c.a->instructionCounter, 1 + l.perRound * 199 + 3);
        ASSERT_EQ(c.a->GetSlot(l.first)->fused, kThree) << "the three were not fused";
        ASSERT_EQ(c.a->GetSlot(l.compare)->fused, kPaired) << "the compare and branch were not fused";

        for (const u32 at : {l.compare, l.branch}) {
            SCOPED_TRACE(at == l.compare ? "a breakpoint on the compare" : "a breakpoint on the branch");
            StartThreeLoop(c);
            ASSERT_EQ(SIM_AddBreakpoint(c.inst, at), 0);
            EXPECT_EQ(c.a->GetSlot(l.first)->fused, kPairApart | kPairOfThree);
            const u32 start = l.counter == 4 ? 0 : 200;
            for (u32 round = 1; round <= 3; ++round) {
                SCOPED_TRACE(round);
                const u64 before = c.a->instructionCounter;
                SIM_Run(c.inst);
                EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT});
                EXPECT_EQ(c.a->pc, at);
                EXPECT_EQ(c.a->r[l.counter], start + static_cast<u32>(l.change * static_cast<int>(round)));
                const u64 into = at == l.compare ? 2 : 3;  // from 0x100
                EXPECT_EQ(c.a->instructionCounter, before + (round == 1 ? into : l.perRound - 1));
                ASSERT_FALSE(c.Step()) << c.HaltText();
                EXPECT_EQ(c.a->pc, at == l.compare ? l.branch : l.afterBranch);
            }
            ASSERT_EQ(SIM_RemoveBreakpoint(c.inst, at), 0);
            EXPECT_EQ(c.a->GetSlot(l.first)->fused, kThree);
            SIM_Run(c.inst);
            EXPECT_EQ(c.a->pc, l.bkpt);
            EXPECT_EQ(c.a->r[l.counter], l.last);
        }

        // A step on the first runs it alone: the compare waits, whatever the flags say.
        c.a->pc = l.first;
        c.a->r[4] = 199;
        c.a->r[5] = 1;
        u64 before = c.a->instructionCounter;
        ASSERT_FALSE(c.Step()) << c.HaltText();
        EXPECT_EQ(c.a->pc, l.compare);
        EXPECT_EQ(c.a->instructionCounter, before + 1);

        // A jump into the compare: the compare and branch run, and the loop behind them.
        c.a->pc = l.compare;
        c.a->r[4] = 150;
        c.a->r[5] = 50;
        before = c.a->instructionCounter;
        SIM_Run(c.inst);
        EXPECT_EQ(c.Halt().code, u32{HALT_BREAKPOINT}) << c.HaltText();
        EXPECT_EQ(c.a->pc, l.bkpt);
        EXPECT_EQ(c.a->r[l.counter], l.last);
        EXPECT_EQ(c.a->instructionCounter, before + (l.perRound - 1) + l.perRound * 49 + 3);
        EXPECT_EQ(c.a->GetSlot(l.first)->fused, kThree);
    }
}

// Those loops under SysTick: the interrupts between the first and the compare, and
// between the compare and the branch, among them.
// The loops with a pair at a line edge under SysTick: the interrupts between the two lines
// among them (behind the first of a pair across the edge, behind the second of one that
// ends the line).
TEST(ArmChainedRun, TimerInterruptsAtAPairAtALineEdge) {
    for (const EdgeLoop& k : kEdgeLoops)
        ExpectInterruptsAsSteps(
            k.name,
            [&](Core& c) {
                c.Thumb(0x178, k.code);
                c.At(0x178, true);
                c.a->r[5] = 200;
                c.a->r[7] = 0xE0001004;
            },
            (k.made & kPairAcrossLine) ? k.second : k.behind);
}

TEST(ArmChainedRun, TimerInterruptsInsideAnInstructionAndTheCompareAndBranchBehindIt) {
    for (const ThreeLoop& l : kThreeLoops) {
        ExpectInterruptsAsSteps(l.name, [&](Core& c) { PlaceThreeLoop(c, l); }, l.compare);
        ExpectInterruptsAsSteps(l.name, [&](Core& c) { PlaceThreeLoop(c, l); }, l.branch);
    }
}

}  // namespace
}  // namespace armtest
