#pragma once
/// Run and Step as every core does them, after the core's own start (its floating-point
/// environment, its first-run work): a reset that is pending first, then a step through
/// the traced path (traced_run.h) or a run on the loop its switches ask for
/// (run_loops.h). The halt follows at the PC where the run stopped.
///
/// Core is the concrete core type; beyond what traced_run.h asks of it, it provides
///   bool ResetPending() const and void Reset()   the reset a new core waits for
///   DecodedSlot* GetSlot(address)               the slot of the PC

#include "decoded_slot.h"
#include "halt.h"
#include "run_loops.h"
#include "simulator.h"
#include "traced_run.h"

/// Executes from the PC until a halt, which leaves through HaltSignal: a breakpoint at
/// the PC halts before anything runs, a pause asked for before the run executes one
/// instruction, and a run that ends at a pause halts with HALT_NONE. Inline into the
/// core's Run, which then reads as if written there.
template <class Core>
[[noreturn, gnu::always_inline]] inline void RunFromPc(Core* core) {
    if (core->ResetPending()) core->Reset();
    DecodedSlot* slot = core->GetSlot(core->pc);
    u32 code = HALT_NONE;
    if (core->traceHookEnabled) {
        code = RunTraced(core, slot);
    } else if (slot->stop) {
        code = HALT_BREAKPOINT;
    } else if (core->pollPauseRequests && core->IsPauseRequested()) {
        // A run asked to pause before it began executes one instruction (counted as
        // the run would count it), as a polling loop would before its first poll.
        slot = StepTraced(core, slot, core->countInstructions || core->countdownEnabled);
    } else {
        {
            RunScope scope(core, slot, core->countInstructions, core->countdownEnabled, core->pollPauseRequests);
            slot = core->pollPauseRequests ? RunChained<true>(core, slot) : RunChained<false>(core, slot);
            core->SyncAt(slot);
        }
        // A pause met at a jump whose instruction is not finished yet (a branch to an
        // EXC_RETURN address) halts after the rest of it.
        if (core->Core::FinishesInstruction(slot))
            slot = StepTraced(core, slot, core->countInstructions || core->countdownEnabled);
    }
    core->MaterialisePc(slot);
    core->Halt(code, core->pc, 0);
}

/// Executes exactly one instruction at the PC, whatever its overrides.
template <class Core>
[[gnu::always_inline]] inline void StepFromPc(Core* core) {
    if (core->ResetPending()) core->Reset();
    // A switch the step turns on asks the next run for nothing more (its loop is chosen
    // from the switches then), and left standing it would make the next step leave
    // before its decode, without executing.
    struct Chosen {
        Core* core;
        ~Chosen() { core->reselectRunLoop = 0; }
    } chosen{core};
    StepTraced(core, core->GetSlot(core->pc));
}
