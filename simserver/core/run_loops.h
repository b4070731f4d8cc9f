#pragma once
/// The run loops every core shares.
///
/// The variants. A core's Run picks its variant once, from the run switches, and a
/// variant pays only for its own switches (decoded_slot.h tells how handlers go on into
/// the next instruction themselves):
///
///   switches on             per instruction   per jump (taken branch, call, return, guard)
///   none                    the jump          a test of one byte (jumpWork)
///   counting                the jump          the balance: two ordinals and a sign test
///   countdown (timers)      the jump          as counting; the limit is the event
///   pause polling           the jump          the gate, which loads the pause requests
///   breakpoints             the jump          nothing: the breakpoint's slot halts itself
///
/// The variant is a pair chosen once per run by SelectJumpWork and SelectRunGate and set
/// by RunScope: what JumpOn (simulator.h) does inline at every jump, so that each handler
/// keeps its own jump to the next one, and the gate (RunGate) it calls for the rest. The
/// gate counts the segment of sequential flow the jump ended, settles the countdown, and
/// hands control back to the loop (RunChained) for a pause request or when the stack
/// grew (builds without tail calls nest a frame per handler). Jumps leave the counter and
/// the countdown alone: they keep one balance (Simulator::jumpBalance) that reaches zero
/// before a segment that could reach jumpLimit, the event, and the gate and SyncCount
/// make the counter exact from it and take what ran off the countdown. Its trap stands on the slot where it runs out
/// if flow stays sequential, and it is set only while the event is at most one code line
/// (64 instructions) away, the most that can run before the next jump or guard.
///
/// The traced path (a trace hook, and every single step) executes instruction by
/// instruction through Simulator::ExecuteOne and pays for everything.

#include <atomic>

#include "decoded_slot.h"
#include "halt.h"
#include "simulator.h"

// ---- The gated loops --------------------------------------------------------------------

/// Builds that make no tail calls need the gate's stack floor at every jump. Whether a
/// build makes them is what its compiler did with its flags at configure time
/// (cmake/KelvoTailCalls.cmake); without that answer, the floor.
#if defined(KELVO_TAIL_CALLS)
inline constexpr bool kJumpsNeedTheStackFloor = false;
#else
inline constexpr bool kJumpsNeedTheStackFloor = true;
#endif

/// The gate of a run that counts (Count), keeps the countdown (Countdown; it counts too)
/// and polls pause requests (Poll).
template <bool Count, bool Countdown, bool Poll>
DecodedSlot* RunGate(Simulator* sim, DecodedSlot* end, DecodedSlot* to) {
    if constexpr (Count || Countdown) {
        sim->instructionCounter = sim->CountBefore(end);
        sim->StartSegment(to);
        if constexpr (Countdown) {
            if (sim->trapSlot) sim->DisarmCountdownTrap();
            sim->SettleCountdown();
            if (sim->countdown == 0) {
                to = sim->CountdownDue(to);
            } else if (sim->countdown <= CodeSlots::kLineHalfwords) {
                sim->ArmCountdownTrap(to);
            }
        }
        // A run that polls, or needs the stack floor, sees every jump here.
        if constexpr (!Poll && !kJumpsNeedTheStackFloor) sim->CountInlineFrom(to);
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
        sim->StartSegment(first);
        sim->runStackFloor = StackPosition() - kChainStack;
        sim->gate = SelectRunGate(count, countdown, poll);
        sim->jumpWork = SelectJumpWork(count, countdown, poll);
        sim->jumpLimit = ~u64{0};
        if (countdown) {
            sim->CountdownFromHere();
            sim->ArmCountdownTrap(first);
        }
    }
    ~RunScope() {
        if (sim_->trapSlot) sim_->DisarmCountdownTrap();
        if (sim_->runCountdown) sim_->SettleCountdown();
        sim_->jumpLimit = ~u64{0};
        sim_->gate = nullptr;
        sim_->jumpWork = kJumpNothing;
        sim_->runCounts = sim_->runCountdown = sim_->runPolls = 0;
        sim_->segmentStart = nullptr;
        sim_->jumpBalance = Simulator::kBalanceGated;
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
