// Run and Step of the ARM core: twelve specialised loops that do only the work
// the run switches ask for, and one traced loop used while a trace hook is set.

#include "arm32_simulator.h"
#include "run_loops.h"

namespace {

// ARM32Simulator::LoadFpEnvironment/SaveFpEnvironment with the live flag the FPSCR
// accessors test.
struct ArmFpEnvironment {
    ARM32Simulator* a;
    void LoadFpEnvironment() {
        a->LoadFpEnvironment();
        a->fpEnvLive = 1;
    }
    void SaveFpEnvironment() {
        a->fpEnvLive = 0;
        a->SaveFpEnvironment();
    }
};

}  // namespace

void CountdownExpired(ARM32Simulator* a, DecodedSlot** slot) { a->ProcessTimerEvent(slot); }

void ARM32Simulator::EnsureStarted() {
    if (started) return;
    if (debugHaltEnabled) debugHaltAddress &= ~u64{1};
    started = 1;
}

DecodedSlot* ARM32Simulator::ExecuteSlot(DecodedSlot* slot) {
    if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);  // count and trace the real instruction
    instructionStatus = STATUS_EXECUTED;
    const u64 at = pc;
    DecodedSlot* next = slot->handler(this, slot);
    ++instructionCounter;
    if (traceHookEnabled) {
        if (instructionStatus & 2) ++slot->execCount;
        if (instructionStatus & 4) ++slot->skipCount;
        CallTraceHook(at, instructionStatus, traceText ? Disassemble(slot) : nullptr);
    }
    if (countdownEnabled && --countdown == 0) ProcessTimerEvent(&next);
    return next;
}

void ARM32Simulator::Run() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    if (modeByte == 1) Reset();
    DecodedSlot* slot = GetSlot(pc);
    u32 code;
    if (traceHookEnabled) {
        for (;;) {
            if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);
            if (slot->stop) {
                code = HALT_BREAKPOINT;
                break;
            }
            DecodedSlot* next = ExecuteSlot(slot);
            if (pauseRequests.load(std::memory_order_relaxed) != 0) {
                code = HALT_NONE;
                break;
            }
            slot = next;
        }
    } else {
        code = RunLoops<ARM32Simulator>::Select(!breakpoints.empty(), pollPauseRequests, countdownEnabled,
                                                countInstructions)(this, slot);
    }
    Halt(code, pc, 0);
}

void ARM32Simulator::Step() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    if (modeByte == 1) Reset();
    ExecuteSlot(GetSlot(pc));
}
