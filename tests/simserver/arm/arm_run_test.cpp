// ARM run loops, stepping, breakpoints, pause polling, guard slots, idle loops and
// the SysTick exception path, driven by a tiny test decoder (NOP, B ., BKPT, BX LR)
// until the real decode tables are linked in; and the not-simulated path without one.

#include <gtest/gtest.h>

#include <vector>

#include "arm32_simulator.h"
#include "sim_facade.h"

namespace {

ARM32Simulator* Arm(Simulator* s) { return static_cast<ARM32Simulator*>(s); }

// The handlers go on into the next instruction themselves and read the PC from their
// slot, as the real ones do (decoded_slot.h).
DecodedSlot* Nop(Simulator* s, DecodedSlot* slot) { return ContinueSequential(s, slot + 1); }
DecodedSlot* Bkpt(Simulator* s, DecodedSlot* slot) {
    s->SyncAt(slot);
    s->Halt(HALT_BREAKPOINT, s->GetPC(), slot->imm);
}
DecodedSlot* BxLr(Simulator* s, DecodedSlot* slot) {
    ARM32Simulator* a = Arm(s);
    return ContinueAfterJump(s, slot, a->JumpSlot(slot, a->r[14] & ~1u));
}

// Thumb-only test decoder: 0xBF00 NOP, 0xE7FE B ., 0xBExx BKPT, 0x4770 BX LR.
DecodedSlot* TestDecoder(Simulator* s, DecodedSlot* slot) {
    ARM32Simulator* a = Arm(s);
    if (a->reselectRunLoop) {
        a->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    const u16 hw = a->fetch16(a->memoryMap, a->pc);
    slot->length = 1;
    if (hw == 0xBF00) {
        slot->handler = Nop;
    } else if (hw == 0xE7FE) {
        a->SelfBranchSlot.address = slot->address;
        return a->SelfBranchSlot.handler(s, &a->SelfBranchSlot);
    } else if ((hw & 0xFF00) == 0xBE00) {
        slot->imm = hw & 0xFF;
        slot->handler = Bkpt;
    } else if (hw == 0x4770) {
        slot->handler = BxLr;
    } else {
        a->Halt(HALT_ILLEGAL_INSTRUCTION, a->pc, hw);
    }
    return slot->handler(s, slot);
}

struct Core {
    SimInstance* inst = SIM_CreateInstance(new ARM32Simulator());
    ARM32Simulator* a = Arm(inst->simulator);
    explicit Core(bool testDecoder = true) {
        if (testDecoder) a->decoder = TestDecoder;  // run by the fresh slots' DecodeOnFirstExecution
        a->SetArchProperty("arm-cortex-m4", true);
    }
    ~Core() { SIM_Destroy(inst); }
    void Code(u32 address, const std::vector<u16>& halfwords) {
        std::vector<u8> bytes;
        for (u16 h : halfwords) {
            bytes.push_back(static_cast<u8>(h));
            bytes.push_back(static_cast<u8>(h >> 8));
        }
        ASSERT_EQ(SIM_WriteMemory(inst, address, static_cast<int>(bytes.size()), bytes.data()), 0);
    }
    void Word(u32 address, u32 value) { ASSERT_EQ(SIM_WriteMemory(inst, address, 4, &value), 0); }
    void Start(u32 pc) {
        SIM_SetEntryPoint(inst, pc | 1);
        SIM_SetInitialStackPointer(inst, 0x20001000);
        SIM_Reset(inst);
    }
};

TEST(ArmRunLoops, WithoutADecoderTheFirstInstructionHaltsAsIllegal) {
    Core c(false);
    c.a->properties = PropertySet{};
    c.a->SetArchProperty("arm-cortex-r5", true);
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x8000, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x8000, 0x100);
    c.Word(0x8000, 0xE7F000F0);
    SIM_SetEntryPoint(c.inst, 0x8000);
    SIM_Run(c.inst);
    EXPECT_STREQ(SIM_GetHaltReasonText(c.inst), "Exception: Illegal instruction E7F000F0 (PC @ 00008000)");

    Core t(false);
    ASSERT_EQ(SIM_AddMemorySegment(t.inst, 0x8000, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(t.inst, 0x8000, 0x100);
    t.Code(0x8000, {0xF000, 0xF800});
    t.Start(0x8000);
    EXPECT_EQ(SIM_Step(t.inst), 1);
    EXPECT_STREQ(SIM_GetHaltReasonText(t.inst), "Exception: Illegal instruction F000F800 (PC @ 00008000)");
}

TEST(ArmRunLoops, BreakpointsStepsAndCounting) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x100);
    c.Code(0x40, {0xBF00, 0xBF00, 0xBF00, 0xBE07});
    c.Start(0x40);
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Run(c.inst);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->pc, 0x46u);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->value, 7u);
    EXPECT_EQ(c.a->instructionCounter, 3u);

    // A breakpoint on the current pc halts at once; Step still executes it.
    c.Start(0x40);
    ASSERT_EQ(SIM_AddBreakpoint(c.inst, 0x40), 0);
    const u64 before = c.a->instructionCounter;
    SIM_Run(c.inst);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(c.a->pc, 0x40u);
    EXPECT_EQ(c.a->instructionCounter, before);
    EXPECT_EQ(SIM_Step(c.inst), 0);
    EXPECT_EQ(c.a->pc, 0x42u);
    EXPECT_EQ(c.a->instructionCounter, before + 1);
}

TEST(ArmRunLoops, PauseEndsTheRunAfterOneInstruction) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x100);
    c.Code(0x0, std::vector<u16>(0x80, 0xBF00));
    c.Start(0x0);
    SIM_Configure(c.inst, RUNOPT_POLL_PAUSE, 1);
    SIM_Configure(c.inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    c.a->RequestPause();
    SIM_Run(c.inst);
    c.a->ReleasePause();
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_NONE});
    EXPECT_EQ(c.a->instructionCounter, 1u);
    EXPECT_EQ(c.a->pc, 0x2u);
}

TEST(ArmRunLoops, GuardSlotsContinueIntoTheNextRegionOrHalt) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x10);
    SIM_AddCodeRegion(c.inst, 0x10, 0x10);
    c.Code(0x0, std::vector<u16>(8, 0xBF00));
    c.Code(0x10, {0xBF00, 0xBE01});
    c.Start(0x0);
    ASSERT_EQ(SIM_AddBreakpoint(c.inst, 0x12), 0);
    SIM_Run(c.inst);  // flows off region 1 through its guard, stops at the breakpoint in region 2
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(c.a->pc, 0x12u);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->value, 0u);  // the stop flag, not the BKPT instruction

    Core d;
    ASSERT_EQ(SIM_AddMemorySegment(d.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(d.inst, 0x0, 0x10);
    d.Code(0x0, std::vector<u16>(8, 0xBF00));
    d.Start(0x0);
    SIM_Run(d.inst);
    EXPECT_STREQ(SIM_GetHaltReasonText(d.inst), "Exception: Illegal memory instruction fetch at 00000010 (PC @ 00000010)");
}

TEST(ArmRunLoops, SelfBranchHaltsAsLoopWithoutTimer) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x100);
    c.Code(0x20, {0xBF00, 0xE7FE});
    c.Start(0x20);
    SIM_Run(c.inst);
    EXPECT_STREQ(SIM_GetHaltReasonText(c.inst), "Exception: Loop @ 00000022");
}

struct TraceLog {
    std::vector<std::pair<u64, u32>> events;
};
void Hook(u64 pc, u32 status, const char*, void* ctx) { static_cast<TraceLog*>(ctx)->events.emplace_back(pc, status); }

TEST(ArmRunLoops, TracedPathCountsAndReports) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x100);
    c.Code(0x0, {0xBF00, 0xBF00, 0xBE00});
    c.Start(0x0);
    TraceLog log;
    SIM_SetTraceHook(c.inst, Hook, &log, 0);
    SIM_Run(c.inst);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], (std::pair<u64, u32>{0x0, STATUS_EXECUTED}));
    EXPECT_EQ(log.events[1], (std::pair<u64, u32>{0x2, STATUS_EXECUTED}));
    u64 stats[3];
    ASSERT_EQ(c.a->GetInstStats(0x0, 3, STATS_EXECUTED, stats), 3u);
    EXPECT_EQ(stats[0], 1u);
    EXPECT_EQ(stats[1], 1u);
    EXPECT_EQ(stats[2], 0u);
}

// SysTick programmed through the system space fires after the reload interval; the
// exception frame, EXC_RETURN, IPSR and the return through the special slot.
TEST(ArmExceptions, SysTickEntryAndReturn) {
    Core c;
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x400, SEG_X), 0);
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x20000000, 0x1000, SEG_W), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x400);
    c.Word(0x0, 0x20001000);
    c.Word(0x4, 0x101);
    c.Word(0x3C, 0x201);                          // SysTick vector
    c.Code(0x100, std::vector<u16>(0x80, 0xBF00));  // main: NOPs
    c.Code(0x200, {0xBE05, 0x4770});                // handler: BKPT #5, BX LR
    SIM_Reset(c.inst);
    EXPECT_EQ(c.a->r[13], 0x20001000u);
    EXPECT_EQ(c.a->pc, 0x100u);
    c.a->write32(c.a->memoryMap, 0xE000E014, 20);
    c.a->write32(c.a->memoryMap, 0xE000E010, 7);
    SIM_Run(c.inst);
    ASSERT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_BREAKPOINT}) << SIM_GetHaltReasonText(c.inst);
    EXPECT_EQ(c.a->pc, 0x200u);
    EXPECT_EQ(c.a->modeByte, 15);
    // No floating-point instruction ran, so CONTROL.FPCA is clear: the basic frame and an
    // EXC_RETURN without the extended-frame mark, even though the core saves FP state lazily.
    EXPECT_EQ(c.a->r[14], 0xFFFFFFF9u);
    EXPECT_EQ(c.a->r[13], 0x20001000u - 32);
    const u32 returnAddress = c.a->read32(c.a->memoryMap, c.a->r[13] + 24);
    EXPECT_EQ(returnAddress, 0x100u + 2 * 20);
    // Return: skip the BKPT and run BX LR, which reaches the exception-return slot.
    c.a->pc = 0x202;
    SIM_Configure(c.inst, RUNOPT_ADD_BREAKPOINT, returnAddress);
    SIM_Run(c.inst);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(c.a->pc, returnAddress);
    EXPECT_EQ(c.a->modeByte, 0);
    EXPECT_EQ(c.a->r[13], 0x20001000u);
    EXPECT_EQ(c.a->timerState, 0);
}

TEST(ArmExceptions, ReturnSlotsOnAnAProfileCoreAreUsageFaults) {
    Core c;
    c.a->properties = PropertySet{};
    c.a->SetArchProperty("arm-cortex-a9", true);
    ASSERT_EQ(SIM_AddMemorySegment(c.inst, 0x0, 0x100, SEG_X), 0);
    SIM_AddCodeRegion(c.inst, 0x0, 0x100);
    SIM_Reset(c.inst);
    c.a->pc = 0xFFFFFFF8;
    EXPECT_EQ(SIM_Step(c.inst), 1);
    EXPECT_EQ(SIM_GetHaltInfo(c.inst)->code, u32{HALT_USAGE_FAULT});
}

}  // namespace
