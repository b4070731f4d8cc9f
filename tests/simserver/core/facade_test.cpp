// The facade's run thread: start, pause through SIM_Lock, resume, halt on a
// breakpoint, destroy while running. Built for ThreadSanitizer too (label tsan).

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <thread>
#include <vector>

#include "arm32_simulator.h"
#include "sim_facade.h"

namespace {

ARM32Simulator* Arm(Simulator* s) { return static_cast<ARM32Simulator*>(s); }

// A NOP that goes on into the next instruction itself, as handlers do (decoded_slot.h):
// the code region 0x100..0x200 runs round and round.
DecodedSlot* Nop(Simulator* s, DecodedSlot* slot) {
    if (slot->address + 2 < 0x200) return ContinueSequential(s, slot + 1);
    return ContinueAfterJump(s, slot, Arm(s)->GetSlot(0x100));
}

// Behind the core's decode entry: every instruction decodes to Nop.
DecodedSlot* Decoder(Simulator* s, DecodedSlot* slot) {
    if (s->reselectRunLoop) {
        s->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    slot->handler = Nop;
    slot->length = 1;
    return Nop(s, slot);
}

SimInstance* MakeLoopingCore() {
    SimInstance* inst = SIM_CreateInstance(new ARM32Simulator());
    Arm(inst->simulator)->decoder = Decoder;
    inst->simulator->SetArchProperty("arm-cortex-m4", true);
    EXPECT_EQ(SIM_AddMemorySegment(inst, 0x0, 0x400, SEG_X), 0);
    SIM_AddCodeRegion(inst, 0x100, 0x100);
    SIM_SetEntryPoint(inst, 0x101);
    SIM_SetInitialStackPointer(inst, 0);
    SIM_Configure(inst, RUNOPT_COUNT_INSTRUCTIONS, 1);
    SIM_Reset(inst);
    return inst;
}

bool WaitFor(SimInstance* inst, bool halted, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
        SIM_Lock(inst);
        const bool h = SIM_IsHalted(inst);
        SIM_Unlock(inst);
        if (h == halted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The count (register 3) once the run thread has moved it: on a loaded machine the
// thread may not have had the processor yet. 0 when it did not move in 5 s.
u64 CountOnceRun(SimInstance* inst) {
    u64 count = 0;
    for (int i = 0; i < 5000; ++i) {
        SIM_Lock(inst);
        count = SIM_ReadRegister(inst, 3);
        SIM_Unlock(inst);
        if (count > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return count;
}

TEST(RunThread, LockPausesResumeContinuesBreakpointHalts) {
    SimInstance* inst = MakeLoopingCore();
    SIM_StartRunThread(inst);
    SIM_Lock(inst);  // the run thread waits: returns at once
    EXPECT_TRUE(SIM_IsHalted(inst));
    SIM_SetRunning(inst);
    SIM_Unlock(inst);

    // Several pause/resume cycles: each lock stops the core with halt code 0 and the
    // counter keeps growing between them.
    u64 last = 0;
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SIM_Lock(inst);
        EXPECT_FALSE(SIM_IsHalted(inst));
        const u64 now = SIM_ReadRegister(inst, 3);
        EXPECT_GE(now, last);
        last = now;
        SIM_Unlock(inst);
    }
    if (last == 0) last = CountOnceRun(inst);
    EXPECT_GT(last, 0u);

    SIM_Lock(inst);
    ASSERT_EQ(SIM_AddBreakpoint(inst, 0x180), 0);
    SIM_Unlock(inst);
    ASSERT_TRUE(WaitFor(inst, true));
    SIM_Lock(inst);
    EXPECT_EQ(SIM_GetHaltInfo(inst)->code, u32{HALT_BREAKPOINT});
    EXPECT_EQ(SIM_ReadRegister(inst, 0), 0x180u);
    SIM_Unlock(inst);
    // A halted core does not restart on unlock alone (the run thread's wait shows
    // nothing outside: only the time passing tells).
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SIM_Lock(inst);
    EXPECT_TRUE(SIM_IsHalted(inst));
    EXPECT_EQ(SIM_ReadRegister(inst, 0), 0x180u);
    ASSERT_EQ(SIM_RemoveBreakpoint(inst, 0x180), 0);
    SIM_SetRunning(inst);
    SIM_Unlock(inst);
    ASSERT_TRUE(WaitFor(inst, false));
    SIM_Destroy(inst);  // stops the running core and ends the thread
}

// A server waits for the run thread's halt without the instance lock (so without
// pausing the core): the wait ends with the halt, pauses do not count as halts, and a
// halt that came before the wait began ends it at once.
TEST(RunThread, HaltsWakeTheirWaitersAndPausesDoNot) {
    SimInstance* inst = MakeLoopingCore();
    SIM_StartRunThread(inst);
    SIM_Lock(inst);
    ASSERT_EQ(SIM_AddBreakpoint(inst, 0x180), 0);
    const u32 before = SIM_HaltCount(inst);
    SIM_SetRunning(inst);
    SIM_Unlock(inst);
    ASSERT_TRUE(SIM_WaitForHaltAfter(inst, before, 60000));
    EXPECT_EQ(SIM_HaltCount(inst), before + 1);
    SIM_Lock(inst);
    EXPECT_TRUE(SIM_IsHalted(inst));
    EXPECT_EQ(SIM_ReadRegister(inst, 0), 0x180u);
    ASSERT_EQ(SIM_RemoveBreakpoint(inst, 0x180), 0);
    SIM_SetRunning(inst);
    SIM_Unlock(inst);
    EXPECT_TRUE(SIM_WaitForHaltAfter(inst, before, 0));  // that halt is already counted

    // Running without a breakpoint: pauses through the lock are no halts.
    for (int i = 0; i < 5; ++i) {
        SIM_Lock(inst);
        SIM_Unlock(inst);
    }
    EXPECT_FALSE(SIM_WaitForHaltAfter(inst, before + 1, 20));
    EXPECT_EQ(SIM_HaltCount(inst), before + 1);

    // The next halt wakes a waiter that took the count before it.
    SIM_Lock(inst);
    const u32 second = SIM_HaltCount(inst);
    ASSERT_EQ(SIM_AddBreakpoint(inst, 0x1A0), 0);
    SIM_Unlock(inst);
    ASSERT_TRUE(SIM_WaitForHaltAfter(inst, second, 60000));
    SIM_Lock(inst);
    EXPECT_EQ(SIM_ReadRegister(inst, 0), 0x1A0u);
    SIM_Unlock(inst);
    SIM_Destroy(inst);
}

TEST(RunThread, ManyServerThreadsLockConcurrently) {
    SimInstance* inst = MakeLoopingCore();
    SIM_StartRunThread(inst);
    SIM_Lock(inst);
    SIM_SetRunning(inst);
    SIM_Unlock(inst);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                SIM_Lock(inst);
                (void)SIM_ReadRegister(inst, 3);
                SIM_Unlock(inst);
            }
            ++done;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_TRUE(WaitFor(inst, false));
    SIM_Destroy(inst);
}

TEST(RunThread, FpscrWrittenByTheServerReachesTheRunThread) {
    SimInstance* inst = MakeLoopingCore();
    SIM_StartRunThread(inst);
    SIM_Lock(inst);
    SIM_WriteRegister(inst, 124, 0x00C00000);  // round towards zero
    SIM_SetRunning(inst);
    SIM_Unlock(inst);
    EXPECT_GT(CountOnceRun(inst), 0u) << "the run thread ran";
    SIM_Lock(inst);
    // The run thread ran with the environment loaded and saved it back on pause.
    EXPECT_EQ(SIM_ReadRegister(inst, 124) & 0x00C00000u, 0x00C00000u);
    EXPECT_EQ(Arm(inst->simulator)->fpEnvRounding, FE_TOWARDZERO);
    SIM_Unlock(inst);
    SIM_Destroy(inst);
}

}  // namespace
