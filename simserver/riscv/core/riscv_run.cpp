// Slots, Step and Run of the RISC-V cores, on the chained run every core shares
// (decoded_slot.h, run_loops.h): handlers go on into the next instruction themselves,
// keep no PC and count nothing per instruction; the run's gate does what its switches
// need at jumps, and whatever reads the PC or the counter calls SyncAt first.

#include "core_run.h"
#include "riscv_simulator.h"
#include "run_loops.h"

// ---- Decoded slots ------------------------------------------------------------------------

template <class X>
DecodedSlot* RVSimulatorOf<X>::GetSlot(u64 address) {
    // Code regions have 32-bit bounds: a higher address is no code address.
    if (address <= 0xFFFFFFFFu)
        if (DecodedSlot* slot = code.Get(static_cast<u32>(address))) return slot;
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

template <class X>
void RVSimulatorOf<X>::HaltOutsideCode(DecodedSlot* from, u64 target) {
    SyncAt(from);
    pc = static_cast<X>(target);
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, target, target);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::ThroughGuards(DecodedSlot* slot) {
    while (slot->kind == SLOT_GUARD) {
        pc = static_cast<X>(slot->address);
        slot = slot->link.slot ? slot->link.slot : GetSlot(pc);
    }
    return slot;
}

// Behind a block's last line: the next block, which stays as long as this one (the guard
// links it and takes the plain handler), or the fetch halt past the region's end.
template <class X>
[[gnu::noipa]] DecodedSlot* RVSimulatorOf<X>::GuardIntoNextBlock(Simulator* sim, DecodedSlot* guard) {
    DecodedSlot* next = static_cast<RVSimulatorOf<X>*>(sim)->JumpSlot(guard, guard->address);
    if (next->kind == SLOT_CODE) {
        guard->link.slot = next;
        guard->handler = sim->code.guard;
    }
    return ContinueFromGuard(sim, guard, next);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::GuardSlotHandler(Simulator* sim, DecodedSlot* guard) {
    return ContinueFromGuard(sim, guard, guard->link.slot);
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
void RVSimulatorOf<X>::SetBreakpointFlag(u64 address, bool on) {
    SetStopFlag(GetSlot(address), on);
}

// ---- Step and Run ---------------------------------------------------------------------------

template <class X>
void RVSimulatorOf<X>::Step() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
    // A step runs no loop: a switch turned on by an earlier instruction must not make
    // the decoder leave this step without executing it.
    reselectRunLoop = 0;
    started = 1;
    // A step that begins with an interrupt due is its entry: it ends at the handler's
    // first instruction, unexecuted.
    if (TakeDueInterrupt()) return;
    struct Waits {
        u8& flag;
        ~Waits() { flag = 0; }
    } waits{entryWaitsForNextStep};
    entryWaitsForNextStep = 1;
    StepFromPc(this);
}

template <class X>
void RVSimulatorOf<X>::Run() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
    reselectRunLoop = 0;  // the loop is chosen below for the switches as they are now
    started = 1;
    TakeDueInterrupt();
    RunFromPc(this);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
