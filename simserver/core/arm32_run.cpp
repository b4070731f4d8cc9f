// Run and Step of the ARM core: twelve specialised loops that do only the work
// the run switches ask for, and one traced loop used while a trace hook is set.

#include "arm32_simulator.h"

namespace {

// Holds the core's floating-point environment on the executing thread for the
// length of a run or step, and saves it back however the run ends.
class FpEnvironmentScope {
public:
    explicit FpEnvironmentScope(ARM32Simulator* a) : a_(a) {
        a_->LoadFpEnvironment();
        a_->fpEnvLive = 1;
    }
    ~FpEnvironmentScope() {
        a_->fpEnvLive = 0;
        a_->SaveFpEnvironment();
    }
    FpEnvironmentScope(const FpEnvironmentScope&) = delete;
    FpEnvironmentScope& operator=(const FpEnvironmentScope&) = delete;

private:
    ARM32Simulator* a_;
};

enum Counting { kNone = 0, kCount = 1, kCountdown = 2 };

// One loop per combination of stop-flag checks (S), pause polling (P) and
// counting mode. Returns 9 before a slot whose stop flag is set, 0 when a pause
// was requested; loops without S and P leave only through the halt signal.
template <bool S, bool P, int C>
u32 RunLoop(ARM32Simulator* a, DecodedSlot* slot) {
    for (;;) {
        if constexpr (S) {
            if (slot->stop) return HALT_BREAKPOINT;
        }
        slot = slot->handler(a, slot);
        if constexpr (C != kNone) ++a->instructionCounter;
        if constexpr (P) {
            if (a->pauseRequests.load(std::memory_order_relaxed) != 0) return HALT_NONE;
        }
        if constexpr (C == kCountdown) {
            if (--a->countdown == 0) a->ProcessTimerEvent(&slot);
        }
    }
}

using LoopFn = u32 (*)(ARM32Simulator*, DecodedSlot*);

// Indexed by [S][P][counting].
constexpr LoopFn kLoops[2][2][3] = {
    {{RunLoop<false, false, kNone>, RunLoop<false, false, kCount>, RunLoop<false, false, kCountdown>},
     {RunLoop<false, true, kNone>, RunLoop<false, true, kCount>, RunLoop<false, true, kCountdown>}},
    {{RunLoop<true, false, kNone>, RunLoop<true, false, kCount>, RunLoop<true, false, kCountdown>},
     {RunLoop<true, true, kNone>, RunLoop<true, true, kCount>, RunLoop<true, true, kCountdown>}},
};

}  // namespace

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
    FpEnvironmentScope fp(this);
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
        const int counting = countdownEnabled ? kCountdown : countInstructions ? kCount : kNone;
        code = kLoops[breakpoints.empty() ? 0 : 1][pollPauseRequests ? 1 : 0][counting](this, slot);
    }
    Halt(code, pc, 0);
}

void ARM32Simulator::Step() {
    FpEnvironmentScope fp(this);
    EnsureStarted();
    if (modeByte == 1) Reset();
    ExecuteSlot(GetSlot(pc));
}
