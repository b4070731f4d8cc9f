#pragma once
/// The traced path every core shares: every single step, and each instruction of a run
/// while a trace hook is set, goes through Simulator::ExecuteOne one instruction at a
/// time and pays for all the bookkeeping the chained loops (run_loops.h) do at jumps.
///
/// Core is the concrete core type; it provides
///   DecodedSlot* ThroughGuards(DecodedSlot*)  the slot a guard stands for
///   const char* Disassemble(const DecodedSlot*)
///   MaterialisePc and CountdownExpired        its overrides, called without dispatch
///   bool FinishesInstruction(const DecodedSlot*)  (Simulator's, or the core's own)
///   static constexpr bool kTraceHookSeesNextPc
///       true: the PC moves on to the next instruction before the hook is called;
///       false: after it (the hook sees the PC of the instruction it traces).

#include <atomic>

#include "decoded_slot.h"
#include "halt.h"
#include "simulator.h"

/// One instruction with the traced bookkeeping: status, counter (unless `count` is
/// false: a run's single instruction counts only when the run counts), the slot's
/// execution and skip counts and the hook while a hook is set, and the countdown.
/// Returns the slot of the next instruction.
template <class Core>
DecodedSlot* StepTraced(Core* core, DecodedSlot* slot, bool count = true) {
    slot = core->ThroughGuards(slot);  // count and trace the real instruction
    core->Core::MaterialisePc(slot);
    const u64 at = core->pc;
    core->instructionStatus = STATUS_EXECUTED;
    DecodedSlot* next = core->ExecuteOne(slot);
    if constexpr (Core::kTraceHookSeesNextPc) core->Core::MaterialisePc(next);
    if (count) ++core->instructionCounter;
    if (core->traceHookEnabled) {
        if (core->instructionStatus & STATUS_BIT_CONDITION_PASSED) ++slot->execCount;
        if (core->instructionStatus & STATUS_BIT_CONDITION_FAILED) ++slot->skipCount;
        core->CallTraceHook(at, core->instructionStatus, core->traceText ? core->Disassemble(slot) : nullptr);
    }
    if constexpr (!Core::kTraceHookSeesNextPc) core->Core::MaterialisePc(next);  // a timer's exception frame holds it
    if (core->countdownEnabled && --core->countdown == 0) {
        core->Core::CountdownExpired(&next);
        core->Core::MaterialisePc(next);
    }
    // The second half of the instruction (an M-profile exception return) runs in the
    // same step, counted and timed as the run loops count and time it: a step never
    // stands between the branch and the return.
    if (core->Core::FinishesInstruction(next)) return StepTraced(core, next, count);
    return next;
}

/// A run while a trace hook is set: instruction after instruction until one with a
/// breakpoint is next (HALT_BREAKPOINT, before executing it) or a pause is requested
/// (HALT_NONE). `slot` is where it starts and, on return, the next instruction.
template <class Core>
u32 RunTraced(Core* core, DecodedSlot*& slot) {
    for (;;) {
        slot = core->ThroughGuards(slot);
        if (slot->stop) return HALT_BREAKPOINT;
        slot = StepTraced(core, slot);
        if (core->pauseRequests.load(std::memory_order_relaxed) != 0) return HALT_NONE;
    }
}
