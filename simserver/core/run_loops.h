#pragma once
/// The run loops every core shares.
///
/// The variants. A core's Run picks its variant once, from the run switches, and a
/// variant pays only for its own switches (decoded_slot.h tells how handlers go on into
/// the next instruction themselves):
///
///   switches on             per instruction   per jump (taken branch, call, return, guard)
///   none                    the jump          a test of one byte (jumpWork)
///   counting                the jump          the segment counted inline (one memo compare)
///   countdown (timers)      the jump          as counting, and the countdown kept inline
///   pause polling           the jump          the gate, which loads the pause requests
///   breakpoints             the jump          nothing: the breakpoint's slot halts itself
///
/// The variant is a pair chosen once per run by SelectJumpWork and SelectRunGate and set
/// by RunScope: what JumpOn (simulator.h) does inline at every jump, so that each handler
/// keeps its own jump to the next one, and the gate (RunGate) it calls for the rest. The
/// gate counts the segment of sequential flow the jump ended, keeps the countdown, and
/// hands control back to the loop (RunChained) for a pause request or when the stack
/// grew (builds without tail calls nest a frame per handler). The countdown is paid per
/// segment: its trap stands on the slot where it runs out if flow stays sequential, and
/// it is set only while the event is at most one code line (64 instructions) away, the
/// most that can run before the next jump or guard.
///
/// The traced path (a trace hook, and every single step) executes instruction by
/// instruction through Simulator::ExecuteOne and pays for everything.
///
/// The legacy loops below them (RunLoop, ChainScope, ContinueRun) are those of the cores
/// whose handlers still write their PC and count per instruction (the RISC-V cores).

#include <atomic>

#include "decoded_slot.h"
#include "halt.h"
#include "simulator.h"

// ---- The gated loops --------------------------------------------------------------------

/// The gate of a run that counts (Count), keeps the countdown (Countdown; it counts too)
/// and polls pause requests (Poll).
template <bool Count, bool Countdown, bool Poll>
DecodedSlot* RunGate(Simulator* sim, DecodedSlot* end, DecodedSlot* to) {
    if constexpr (Count || Countdown) {
        const u32 n = sim->SegmentLength(sim->segmentStart, end);
        sim->instructionCounter += n;
        sim->segmentStart = to;
        if constexpr (Countdown) {
            if (sim->trapSlot) sim->DisarmCountdownTrap();
            if (sim->countdown <= n) {
                sim->countdown = 0;
                to = sim->CountdownDue(to);
            } else {
                sim->countdown -= n;
                if (sim->countdown <= CodeSlots::kLineHalfwords) sim->ArmCountdownTrap(to);
            }
        }
    }
    if constexpr (Poll) {
        if (sim->pauseRequests.load(std::memory_order_relaxed) != 0) return to;
    }
    if (StackPosition() < sim->runStackFloor) return to;
    return to->handler(sim, to);
}

/// The gate of a run with no switch on in a build that makes no tail calls: only the
/// stack floor.
inline DecodedSlot* StackGate(Simulator* sim, DecodedSlot*, DecodedSlot* to) {
    if (StackPosition() < sim->runStackFloor) return to;
    return to->handler(sim, to);
}

/// Builds that make no tail calls need the gate's stack floor at every jump.
#if defined(__OPTIMIZE__)
inline constexpr bool kJumpsNeedTheStackFloor = false;
#else
inline constexpr bool kJumpsNeedTheStackFloor = true;
#endif

/// The gate for the switches; null when a jump has nothing to do.
inline SlotGate SelectRunGate(bool count, bool countdown, bool poll) {
    static constexpr SlotGate kGates[3][2] = {
        {nullptr, RunGate<false, false, true>},
        {RunGate<true, false, false>, RunGate<true, false, true>},
        {RunGate<true, true, false>, RunGate<true, true, true>},
    };
    const SlotGate gate = kGates[countdown ? 2 : count ? 1 : 0][poll ? 1 : 0];
    return gate || !kJumpsNeedTheStackFloor ? gate : StackGate;
}

/// What jumps do inline for the switches (JumpOn).
inline u8 SelectJumpWork(bool count, bool countdown, bool poll) {
    if (poll || kJumpsNeedTheStackFloor) return kJumpGate;
    return countdown ? kJumpCountdown : count ? kJumpCounts : kJumpNothing;
}

/// Sets up a run's gate and accounting from its first slot and takes them down however
/// the run ends.
class RunScope {
public:
    RunScope(Simulator* sim, DecodedSlot* first, bool count, bool countdown, bool poll) : sim_(sim) {
        sim->runCounts = count || countdown ? 1 : 0;
        sim->runCountdown = countdown ? 1 : 0;
        sim->runPolls = poll ? 1 : 0;
        sim->segmentStart = first;
        sim->runStackFloor = StackPosition() - kChainStack;
        sim->gate = SelectRunGate(count, countdown, poll);
        sim->jumpWork = SelectJumpWork(count, countdown, poll);
        if (countdown) sim->ArmCountdownTrap(first);
    }
    ~RunScope() {
        if (sim_->trapSlot) sim_->DisarmCountdownTrap();
        sim_->gate = nullptr;
        sim_->jumpWork = kJumpNothing;
        sim_->runCounts = sim_->runCountdown = sim_->runPolls = 0;
        sim_->segmentStart = nullptr;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    Simulator* sim_;
};

/// Runs slot after slot; the handlers run on by themselves, so the loop turns only when
/// a gate hands control back. Returns the slot at which a pause request stopped it
/// (Poll); without Poll it leaves only through the halt signal.
template <bool Poll>
DecodedSlot* RunChained(Simulator* sim, DecodedSlot* slot) {
    for (;;) {
        slot = slot->handler(sim, slot);
        if constexpr (Poll) {
            if (sim->pauseRequests.load(std::memory_order_relaxed) != 0) return slot;
        }
    }
}

// ---- The legacy loops -------------------------------------------------------------------
// A core provides its periodic-event check as CountdownExpired(core, &slot).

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
