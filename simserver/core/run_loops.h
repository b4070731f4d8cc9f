#pragma once
/// The run loops every core shares: one loop per combination of stop-flag checks,
/// pause polling and counting, so that a run pays only for the switches that are
/// on. A core provides its periodic-event check as CountdownExpired(core, &slot).

#include <atomic>

#include "decoded_slot.h"
#include "halt.h"

enum LoopCounting { kLoopNoCount = 0, kLoopCount = 1, kLoopCountdown = 2 };

/// Sets up the chained execution of one run loop (Simulator::chainBudget) and ends it
/// however the loop is left, so that handlers called after the run (steps, tests)
/// perform one instruction each.
class ChainScope {
public:
    ChainScope(Simulator* sim, bool counting) : sim_(sim), floor_(StackPosition() - kChainStack) {
        sim_->chainCounts = counting ? 1 : 0;
    }
    ~ChainScope() {
        sim_->chainBudget = 0;
        sim_->chainCounts = 0;
        sim_->chainStackFloor = kNoChain;
    }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

    /// Lets the next handler call run on (ContinueRun) with `budget`; 0 lets it perform
    /// one instruction only.
    void Allow(u32 budget) {
        sim_->chainBudget = budget;
        sim_->chainStackFloor = budget != 0 ? floor_ : kNoChain;
    }

private:
    Simulator* sim_;
    uintptr_t floor_;
};

/// Returns 9 before a slot whose stop flag is set (S), 0 when a pause was requested
/// (P); loops without S and P leave only through the halt signal. Order within an
/// iteration: handler, count, poll, countdown, then the stop check of the next slot.
/// Without the countdown one handler call may run on through many instructions
/// (ContinueRun), each counted once; the countdown loop runs one per call, since timer
/// events and the core's writes to the countdown need each instruction.
template <class Core, bool S, bool P, int C>
u32 RunLoop(Core* core, DecodedSlot* slot) {
    constexpr u32 kBudget = C == kLoopCountdown ? 0 : kChainBudget;
    ChainScope chain(core, C == kLoopCount);
    for (;;) {
        if constexpr (S) {
            if (slot->stop) return HALT_BREAKPOINT;
        }
        chain.Allow(kBudget);
        slot = slot->handler(core, slot);
        if constexpr (C != kLoopNoCount) ++core->instructionCounter;
        if constexpr (P) {
            if (core->pauseRequests.load(std::memory_order_relaxed) != 0) return HALT_NONE;
        }
        if constexpr (C == kLoopCountdown) {
            if (--core->countdown == 0) CountdownExpired(core, &slot);
        }
    }
}

/// The loop for the switches: [stop checks][polling][counting].
template <class Core>
struct RunLoops {
    using Fn = u32 (*)(Core*, DecodedSlot*);
    static constexpr Fn table[2][2][3] = {
        {{RunLoop<Core, false, false, kLoopNoCount>, RunLoop<Core, false, false, kLoopCount>,
          RunLoop<Core, false, false, kLoopCountdown>},
         {RunLoop<Core, false, true, kLoopNoCount>, RunLoop<Core, false, true, kLoopCount>,
          RunLoop<Core, false, true, kLoopCountdown>}},
        {{RunLoop<Core, true, false, kLoopNoCount>, RunLoop<Core, true, false, kLoopCount>,
          RunLoop<Core, true, false, kLoopCountdown>},
         {RunLoop<Core, true, true, kLoopNoCount>, RunLoop<Core, true, true, kLoopCount>,
          RunLoop<Core, true, true, kLoopCountdown>}},
    };
    static Fn Select(bool stop, bool poll, bool countdown, bool count) {
        return table[stop ? 1 : 0][poll ? 1 : 0][countdown ? kLoopCountdown : count ? kLoopCount : kLoopNoCount];
    }
};

/// Holds a core's floating-point environment on the executing thread for the length
/// of a run or step, and gives it back however the run ends.
template <class Core>
class FpEnvironmentScope {
public:
    explicit FpEnvironmentScope(Core* core) : core_(core) { core_->LoadFpEnvironment(); }
    ~FpEnvironmentScope() { core_->SaveFpEnvironment(); }
    FpEnvironmentScope(const FpEnvironmentScope&) = delete;
    FpEnvironmentScope& operator=(const FpEnvironmentScope&) = delete;

private:
    Core* core_;
};
