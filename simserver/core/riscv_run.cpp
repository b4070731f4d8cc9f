// Slots, Step and Run of the RISC-V cores.

#include "riscv_simulator.h"
#include "run_loops.h"

template <class X>
static void CountdownExpired(RVSimulatorOf<X>* core, DecodedSlot** slot) {
    core->CheckTimerInterrupt(slot);
}

// ---- Decoded slots ------------------------------------------------------------------------

template <class X>
DecodedSlot* RVSimulatorOf<X>::GetSlot(u64 address) {
    // Code regions have 32-bit bounds: a higher address is no code address.
    if (address <= 0xFFFFFFFFu)
        if (DecodedSlot* slot = code.Get(static_cast<u32>(address))) return slot;
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::GuardSlotHandler(Simulator* sim, DecodedSlot*) {
    auto* core = static_cast<RVSimulatorOf<X>*>(sim);
    DecodedSlot* slot = core->GetSlot(core->pc);
    // The guard and the instruction behind it are one step of the run loop, so the
    // breakpoint test the loop made on the guard is made here instead.
    if (slot->stop) core->Halt(HALT_BREAKPOINT, core->pc, 0);
    return slot->handler(sim, slot);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::DecodeUnavailable(Simulator* sim, DecodedSlot*) {
    auto* core = static_cast<RVSimulatorOf<X>*>(sim);
    if (core->reselectRunLoop) {
        core->reselectRunLoop = 0;
        throw HaltSignal{0};
    }
    core->Halt(HALT_ILLEGAL_INSTRUCTION, core->pc, core->fetch32(core->memoryMap, core->pc));
}

template <class X>
void RVSimulatorOf<X>::SetBreakpointFlag(u64 address, bool on) { GetSlot(address)->stop = on ? 1 : 0; }

// ---- Step and Run ---------------------------------------------------------------------------

template <class X>
DecodedSlot* RVSimulatorOf<X>::StepSlot(DecodedSlot* slot) {
    if (slot->handler == GuardSlotHandler) slot = GetSlot(pc);  // count and trace the real instruction
    const X at = pc;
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

template <class X>
void RVSimulatorOf<X>::Step() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
    // A step runs no loop: a switch turned on by an earlier instruction must not make
    // the decoder leave this step without executing it.
    reselectRunLoop = 0;
    started = 1;
    if (x[0] != 0) Reset();
    StepSlot(GetSlot(pc));
}

template <class X>
void RVSimulatorOf<X>::Run() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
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
        code = RunLoops<RVSimulatorOf<X>>::Select(!breakpoints.empty(), pollPauseRequests, countdownEnabled,
                                               countInstructions)(this, slot);
    }
    Halt(code, pc, 0);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
