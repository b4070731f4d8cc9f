// The RISC-V machine timer: mtime is the instruction counter, mtimecmp and mtime
// are four words at the top of the 32-bit address space, and the interrupt is
// taken by the timer check when the periodic-event countdown runs out.

#include "riscv_simulator.h"

bool RISCVSimulator::AccessSystemSpace(u64 address, u32 size, bool write, u64* value) {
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
            if (timerEnabled && MachineInterruptsEnabled()) {
                countdown = 3;
                CountdownChanged();
            }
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

template <class X>
void RVSimulatorOf<X>::CheckTimerInterrupt(DecodedSlot** nextSlot) {
    if (mtimecmp > instructionCounter) {
        countdown = mtimecmp == ~u64{0} ? ~u64{0} : mtimecmp - instructionCounter;
        return;
    }
    if (timerEnabled && (mstatus & 8)) {
        if (traceHookEnabled) CallTraceHook(pc, STATUS_EXCEPTION_ENTRY, traceText ? "Exception: Timer" : nullptr);
        EnterTrap(0x87, pc);
        *nextSlot = GetSlot(pc);
        return;  // countdown stays 0: the next decrement makes it all ones
    }
    countdown = ~u64{0};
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
