// Slots, Step and Run of the RV32 core.

#include "riscv_simulator.h"
#include "run_loops.h"

static void CountdownExpired(RV32Simulator* core, DecodedSlot** slot) { core->CheckTimerInterrupt(slot); }

// ---- Decoded slots ------------------------------------------------------------------------

DecodedSlot* RV32Simulator::GetSlot(u32 address) {
    if (DecodedSlot* slot = code.Get(address)) return slot;
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

DecodedSlot* RV32Simulator::GuardSlotHandler(Simulator* sim, DecodedSlot*) {
    RV32Simulator* core = Rv32(sim);
    DecodedSlot* slot = core->GetSlot(core->pc);
    // The guard and the instruction behind it are one step of the run loop, so the
    // breakpoint test the loop made on the guard is made here instead.
    if (slot->stop) core->Halt(HALT_BREAKPOINT, core->pc, 0);
    return slot->handler(sim, slot);
}

DecodedSlot* RV32Simulator::DecodeUnavailable(Simulator* sim, DecodedSlot*) {
    RV32Simulator* core = Rv32(sim);
    if (core->reselectRunLoop) {
        core->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    core->Halt(HALT_ILLEGAL_INSTRUCTION, core->pc, core->fetch32(core->memoryMap, core->pc));
}

void RV32Simulator::SetBreakpointFlag(u64 address, bool on) { GetSlot(static_cast<u32>(address))->stop = on ? 1 : 0; }

// ---- Step and Run ---------------------------------------------------------------------------

DecodedSlot* RV32Simulator::StepSlot(DecodedSlot* slot) {
    if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);  // count and trace the real instruction
    const u32 at = pc;
    instructionStatus = STATUS_EXECUTED;
    DecodedSlot* next = slot->handler(this, slot);
    ++instructionCounter;
    if (traceHookEnabled) {
        if (instructionStatus & 2) ++slot->execCount;
        if (instructionStatus & 4) ++slot->skipCount;
        CallTraceHook(at, instructionStatus, traceText ? Disassemble(slot) : nullptr);
    }
    if (countdownEnabled && --countdown == 0) CheckTimerInterrupt(&next);
    return next;
}

void RV32Simulator::Step() {
    FpEnvironmentScope<RV32Simulator> fp(this);
    // A step runs no loop: a switch turned on by an earlier instruction must not make
    // the decoder leave this step without executing it.
    reselectRunLoop = 0;
    started = 1;
    if (x[0] != 0) Reset();
    StepSlot(GetSlot(pc));
}

void RV32Simulator::Run() {
    FpEnvironmentScope<RV32Simulator> fp(this);
    reselectRunLoop = 0;  // the loop is chosen below for the switches as they are now
    started = 1;
    if (x[0] != 0) Reset();
    DecodedSlot* slot = GetSlot(pc);
    u32 code;
    if (traceHookEnabled) {
        for (;;) {
            if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);
            if (slot->stop) {
                code = HALT_BREAKPOINT;
                break;
            }
            slot = StepSlot(slot);
            if (pauseRequests.load(std::memory_order_relaxed) != 0) {
                code = HALT_NONE;
                break;
            }
        }
    } else {
        code = RunLoops<RV32Simulator>::Select(!breakpoints.empty(), pollPauseRequests, countdownEnabled,
                                               countInstructions)(this, slot);
    }
    Halt(code, pc, 0);
}
