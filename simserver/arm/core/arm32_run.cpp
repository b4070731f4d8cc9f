// Run and Step of the ARM core: the gated loops of run_loops.h, chosen once per run
// from the switches, and the traced path of traced_run.h used while a trace hook is set.

#include "arm32_simulator.h"
#include "run_loops.h"
#include "traced_run.h"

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

void ARM32Simulator::EnsureStarted() {
    if (started) return;
    if (debugHaltEnabled) debugHaltAddress &= ~u64{1};
    started = 1;
}

DecodedSlot* ARM32Simulator::ThroughGuards(DecodedSlot* slot) {
    while (slot->kind == SLOT_GUARD) {
        pc = slot->address;
        slot = slot->link.slot ? slot->link.slot : GetSlot(pc);
    }
    return slot;
}

void ARM32Simulator::Run() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    if (modeByte == 1) Reset();
    DecodedSlot* slot = GetSlot(pc);
    u32 code = HALT_NONE;
    if (traceHookEnabled) {
        code = RunTraced(this, slot);
    } else if (slot->stop) {
        code = HALT_BREAKPOINT;
    } else if (pollPauseRequests && IsPauseRequested()) {
        // A run asked to pause before it began executes one instruction (counted as
        // the run would count it), as a polling loop would before its first poll.
        slot = StepTraced(this, slot, countInstructions || countdownEnabled);
    } else {
        RunScope scope(this, slot, countInstructions, countdownEnabled, pollPauseRequests);
        slot = pollPauseRequests ? RunChained<true>(this, slot) : RunChained<false>(this, slot);
        SyncAt(slot);
    }
    MaterialisePc(slot);
    Halt(code, pc, 0);
}

void ARM32Simulator::Step() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    if (modeByte == 1) Reset();
    StepTraced(this, GetSlot(pc));
}
