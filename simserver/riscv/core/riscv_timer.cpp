// The RISC-V machine timer: mtime is the instruction counter, mtimecmp and mtime
// are four words at the top of the 32-bit address space (a pair read or written whole by
// a doubleword access). Its interrupt is taken at the
// instruction boundary where it is pending (mtime reached mtimecmp), enabled (mie.MTIE)
// and takeable (mstatus.MIE, or a mode below machine): the timer check runs when the
// periodic-event countdown runs out, and every write that may make the interrupt
// takeable sets the countdown to the next boundary. wfi waits for it here too.

#include "riscv_simulator.h"

bool RISCVSimulator::AccessSystemSpace(u64 address, u32 size, bool write, u64* value) {
    // Both words of mtime or mtimecmp at once: RV64's ld and sd.
    if (size == 8 && (address == 0xFFFFFF00 || address == 0xFFFFFF08)) {
        if (address == 0xFFFFFF00) {
            if (!write) *value = instructionCounter;
        } else if (write) {
            mtimecmp = *value;
            ScheduleInterruptCheck();
        } else {
            *value = mtimecmp;
        }
        SwitchOnCounting();
        return true;
    }
    if (size != 4) return false;
    switch (address) {
    case 0xFFFFFF00:
        if (!write) *value = static_cast<u32>(instructionCounter);
        break;
    case 0xFFFFFF04:
        if (!write) *value = static_cast<u32>(instructionCounter >> 32);
        break;
    case 0xFFFFFF08:
    case 0xFFFFFF0C: {
        const u32 shift = address == 0xFFFFFF08 ? 0 : 32;
        if (write) {
            mtimecmp = (mtimecmp & ~(u64{0xFFFFFFFF} << shift)) | (u64{static_cast<u32>(*value)} << shift);
            ScheduleInterruptCheck();
        } else {
            *value = static_cast<u32>(mtimecmp >> shift);
        }
        break;
    }
    default: return false;
    }
    SwitchOnCounting();
    return true;
}

void RISCVSimulator::ScheduleInterruptCheck() {
    // In a step and in a run that keeps the countdown, the countdown's first is the
    // instruction running now; a write of the debugger's comes between instructions (and a
    // run whose loop kept no countdown leaves for one that does at the next instruction):
    // the next run or step begins with the check. MTIE's write switched the countdown on.
    if (!timerEnabled) return;
    countdown = runCountdown || ExecutingOne() ? 1 : 0;
    CountdownChanged();
}

template <class X>
void RVSimulatorOf<X>::CheckTimerInterrupt(DecodedSlot** nextSlot) {
    if (mtimecmp > instructionCounter) {
        countdown = mtimecmp == ~u64{0} ? ~u64{0} : mtimecmp - instructionCounter;
        return;
    }
    if (!timerEnabled || !MachineInterruptsEnabled()) {
        countdown = ~u64{0};  // pending, not taken: an enabling write looks again
        return;
    }
    // A wfi the interrupt ends has completed: the handler returns after it. Its step is
    // the wait and the entry, as a step of the stalled hart ends in the handler.
    const bool wakes = waitingAt == pc;
    if (entryWaitsForNextStep && !wakes) {
        countdown = 0;  // the next step or run begins with the entry
        return;
    }
    waitingAt = 1;
    if (traceHookEnabled) CallTraceHook(pc, STATUS_EXCEPTION_ENTRY, traceText ? "Exception: Timer" : nullptr);
    EnterTrap(0x87, wakes ? pc + 4 : pc);
    *nextSlot = GetSlot(pc);
    // countdown stays 0: the next decrement makes it all ones, and MIE is clear until an
    // mret or a write looks again
}

template <class X>
bool RVSimulatorOf<X>::TakeDueInterrupt() {
    if (!countdownEnabled || countdown != 0 || this->ResetPending()) return false;
    DecodedSlot* slot = GetSlot(pc);
    DecodedSlot* next = slot;
    CheckTimerInterrupt(&next);
    return next != slot;
}

template <class X>
bool RVSimulatorOf<X>::WaitForInterrupt() {
    // The wait ends once the timer's interrupt is pending and enabled, taken or not (MIE
    // clear in machine mode: execution goes on after the wfi).
    if (timerEnabled && mtimecmp <= instructionCounter) {
        waitingAt = 1;
        return true;
    }
    waitingAt = pc;
    if (ExecutingOne() && timerEnabled && mtimecmp != ~u64{0} && countdownEnabled) {
        // A step (or a traced run) waits at once until the timer is due; the step counts
        // the wfi itself, and its countdown brings the interrupt.
        if (instructionCounter + 1 < mtimecmp) instructionCounter = mtimecmp - 1;
        countdown = 1;
        if (MachineInterruptsEnabled()) return false;
        waitingAt = 1;
        return true;
    }
    Sleep();
    CountdownChanged();  // a pace of idle time moved it
    return false;
}

template <class X>
void RVSimulatorOf<X>::Sleep() {
    // No event coming: all ones, also as the run counted it down since (a run counts
    // whole segments off the countdown, all ones included).
    const bool noEvent = countdown >= (u64{1} << 63);
    if (haltOnLoop >= 0 && (haltOnLoop > 0 || noEvent)) Halt(HALT_LOOP, pc, 0);
    if (!traceHookEnabled) PaceRealTime();
}

template <class X>
DecodedSlot* RISCVSelfBranchHandler(Simulator* sim, DecodedSlot* slot) {
    auto* core = static_cast<RVSimulatorOf<X>*>(sim);
    core->SyncAt(slot);  // the branch that came here left its address in the slot
    core->Sleep();
    core->CountdownChanged();  // a pace of idle time moved it
    return ContinueAfterJump(sim, slot, slot);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
template DecodedSlot* RISCVSelfBranchHandler<u32>(Simulator*, DecodedSlot*);
template DecodedSlot* RISCVSelfBranchHandler<u64>(Simulator*, DecodedSlot*);
