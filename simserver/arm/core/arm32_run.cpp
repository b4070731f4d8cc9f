// Run and Step of the ARM core: its start (the floating-point environment, the debug
// halt address), then the run and step every core shares (core_run.h).

#include "arm32_simulator.h"
#include "core_run.h"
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

bool ARM32Simulator::TakeDueException() {
    if (!IsMClass() || !countdownEnabled || countdown != 0 || ResetPending()) return false;
    DecodedSlot* slot = GetSlot(pc);
    DecodedSlot* next = slot;
    ProcessTimerEvent(&next);
    return next != slot;
}

void ARM32Simulator::Run() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    TakeDueException();
    RunFromPc(this);
}

void ARM32Simulator::Step() {
    ArmFpEnvironment env{this};
    FpEnvironmentScope<ArmFpEnvironment> fp(&env);
    EnsureStarted();
    // A step that begins with an exception due is its entry: it ends at the handler's
    // first instruction, unexecuted.
    if (TakeDueException()) return;
    struct Waits {
        u8& flag;
        ~Waits() { flag = 0; }
    } waits{entryWaitsForNextStep};
    entryWaitsForNextStep = IsMClass() ? 1 : 0;
    StepFromPc(this);
}
