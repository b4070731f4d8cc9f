// Slots, Step and Run of the RISC-V cores.
//
// A run goes from handler to handler without the loop: every handler ends by calling
// the handler of the next instruction itself, and a straight-line run of instructions
// touches neither the PC nor a counter. The bookkeeping is paid per jump instead:
//
// - runCount. Each decoded slot knows its runLength, the instructions from it to the
//   end of its straight-line run (the next jump, branch or trap). The loop and every
//   jump add the runLength of the slot they go to before going there ("admit" it), so
//   between jumps runCount is ahead of the retired instructions by exactly the
//   runLength of the slot about to execute, and a slot handed back to the loop (not
//   admitted, or given back) leaves it exact. A jump whose admission would pass
//   runLimit returns its target to the loop instead: that bounds every chain (pause
//   polling, timer events, the stack of builds without tail calls).
// - The PC. A slot's address follows from the slot (CodeSlots::AddressOf), so `pc` is
//   written only where it is read: before a halt, a trap, a semihosting call, a CSR
//   access, a memory access outside the windows, and when a run or step ends.
// - Slow paths. A handler that needs exact state (PC, instruction counter, countdown)
//   hands its slot back (GiveBack); the loop then executes that one instruction
//   precisely (ExecuteOne), with everything in place.
// - Breakpoints. A slot with a breakpoint runs BreakpointHandler, which hands it back;
//   the loops that test stop flags test them only on slots handed back, not per
//   instruction.
// - Steps. ExecuteOne makes the two slots behind the instruction hand control back
//   while it executes, so a handler that goes on into the next instruction performs
//   exactly one.

#include "riscv_simulator.h"
#include "run_loops.h"

namespace {

/// Instructions one chain may retire before its jumps hand back to the loop. Builds
/// without tail calls nest a frame per instruction: there a short chain.
#if defined(__OPTIMIZE__)
constexpr u64 kChainInstructions = 4096;
#else
constexpr u64 kChainInstructions = 128;
#endif

/// Whether a run that neither counts nor polls lets its jumps go on unchecked: only
/// where handlers end in tail calls (elsewhere a chain nests a frame per instruction
/// and must be bounded).
#if defined(__OPTIMIZE__)
constexpr bool kUncheckedPlainRuns = true;
#else
constexpr bool kUncheckedPlainRuns = false;
#endif

/// A countdown at or above this is no event (all ones, or all ones counted down).
constexpr u64 kNoEvent = u64{1} << 62;

DecodedSlot* StepStopHandler(Simulator*, DecodedSlot* slot) { return slot; }

enum RunCounting { kRunNoCount = 0, kRunCount = 1, kRunCountdown = 2 };

}  // namespace

// ---- Decoded slots ------------------------------------------------------------------------

template <class X>
DecodedSlot* RVSimulatorOf<X>::GetSlot(u64 address) {
    // Code regions have 32-bit bounds: a higher address is no code address.
    if (address <= 0xFFFFFFFFu)
        if (DecodedSlot* slot = code.Get(static_cast<u32>(address))) return slot;
    HaltAccess(HALT_ILLEGAL_MEMORY, ACCESS_FETCH, pc, address);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::FreshSlotHandler(Simulator* sim, DecodedSlot* slot) {
    auto* core = static_cast<RVSimulatorOf<X>*>(sim);
    core->pc = core->SlotAddress(slot);
    return DecodeOnFirstExecution(sim, slot);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::GuardSlotHandler(Simulator* sim, DecodedSlot* slot) {
    // Never admitted (its runLength is 0): the lookup may halt with exact state.
    auto* core = static_cast<RVSimulatorOf<X>*>(sim);
    core->pc = core->SlotAddress(slot);
    return core->GetSlot(core->pc);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::BreakpointHandler(Simulator* sim, DecodedSlot* slot) {
    return static_cast<RVSimulatorOf<X>*>(sim)->GiveBack(slot);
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
SlotHandler RVSimulatorOf<X>::RealHandler(const DecodedSlot* slot) const {
    if (slot->stop)
        for (const auto& [s, h] : breakpointHandlers_)
            if (s == slot) return h;
    return slot->handler;
}

template <class X>
void RVSimulatorOf<X>::InstallHandler(DecodedSlot* slot, SlotHandler handler) {
    if (slot->stop)
        for (auto& [s, h] : breakpointHandlers_)
            if (s == slot) {
                h = handler;
                return;
            }
    slot->handler = handler;
}

template <class X>
void RVSimulatorOf<X>::SetBreakpointFlag(u64 address, bool on) {
    DecodedSlot* slot = GetSlot(address);
    if (on) Unpair(slot);  // the pair would run past the breakpoint
    if (on && !slot->stop) {
        breakpointHandlers_.emplace_back(slot, slot->handler);
        slot->handler = BreakpointHandler;
    } else if (!on && slot->stop) {
        for (auto it = breakpointHandlers_.begin(); it != breakpointHandlers_.end(); ++it)
            if (it->first == slot) {
                slot->handler = it->second;
                breakpointHandlers_.erase(it);
                break;
            }
    }
    slot->stop = on ? 1 : 0;
}

template <class X>
bool RVSimulatorOf<X>::AddCodeRegion(u64 start, u64 size) {
    const bool added = Simulator::AddCodeRegion(start, size);
    // Every slot array is new: no slot has a breakpoint any more.
    if (code.AllocatedBytes() == 0) breakpointHandlers_.clear();
    return added;
}

template <class X>
void RVSimulatorOf<X>::ResetToFresh(DecodedSlot* slot) {
    InstallHandler(slot, decodeEntry);
    slot->flow = 0;
    slot->runLength = 0;
}

template <class X>
void RVSimulatorOf<X>::InvalidateDecodedCode() {
    code.ForEachExisting(0, ~u64{0}, [this](DecodedSlot& s) {
        ResetToFresh(&s);
        return false;
    });
}

template <class X>
void RVSimulatorOf<X>::InvalidateDecodedRange(u64 address, u64 length) {
    if (length == 0) return;
    // A 32-bit instruction that starts in the halfword before the range covers it too.
    const u64 first = (address & ~u64{1}) >= 2 ? (address & ~u64{1}) - 2 : 0;
    code.ForEachExisting(first, address + length, [this](DecodedSlot& s) {
        if (s.flow != 0 || RealHandler(&s) != decodeEntry) {
            ResetToFresh(&s);
            ForgetRunsInto(&s);
            Unpair(&s);
        }
        return false;
    });
}

template <class X>
void RVSimulatorOf<X>::Unpair(DecodedSlot* slot) {
    const u32 index = CodeSlots::SlotIndex(slot);
    for (u32 back = 1; back <= 2 && back <= index; ++back) {
        DecodedSlot* p = slot - back;
        if ((p->flow & kFlowPaired) && (p->flow & kFlowHalfwords) == back) {
            InstallHandler(p, firstOfPair(RealHandler(p)));
            p->flow &= ~kFlowPaired;
        }
    }
}

template <class X>
void RVSimulatorOf<X>::ForgetRunsInto(DecodedSlot* slot) {
    // A predecessor that knows its run length counts this slot's run in it; one that
    // does not has none that does (the lengths are noted along a whole walk).
    runWork_.assign(1, slot);
    while (!runWork_.empty()) {
        DecodedSlot* s = runWork_.back();
        runWork_.pop_back();
        const u32 index = CodeSlots::SlotIndex(s);
        for (u32 back = 1; back <= 2 && back <= index; ++back) {
            DecodedSlot* p = s - back;
            if (p->runLength != 0 && (p->flow & kFlowHalfwords) == back && !(p->flow & kFlowEndsRun)) {
                p->runLength = 0;
                runWork_.push_back(p);
            }
        }
    }
}

template <class X>
u32 RVSimulatorOf<X>::RunLength(DecodedSlot* slot) {
    if (slot->runLength != 0) return slot->runLength;
    // Walk to the end of the run: a control transfer (counted), a slot not decoded (not
    // counted: it is handed back when reached), or a slot whose length is known.
    u32 n = 0;
    for (DecodedSlot* s = slot; s->flow != 0; s += s->flow & kFlowHalfwords) {
        if (s->runLength != 0) {
            n += s->runLength;
            break;
        }
        ++n;
        if (s->flow & kFlowEndsRun) break;
    }
    // Note the lengths along the same walk.
    u32 left = n;
    for (DecodedSlot* s = slot; left != 0 && s->runLength == 0; s += s->flow & kFlowHalfwords) {
        s->runLength = static_cast<u16>(left--);
        if (s->flow & kFlowEndsRun) break;
    }
    return n;
}

// ---- One instruction ------------------------------------------------------------------------

template <class X>
DecodedSlot* RVSimulatorOf<X>::ExecuteOne(DecodedSlot* slot) {
    pc = SlotAddress(slot);
    if (RealHandler(slot) == decodeEntry) RealHandler(slot)(this, slot);  // decodes, does not execute
    SlotHandler handler = RealHandler(slot);
    if (slot->flow & kFlowPaired) handler = firstOfPair(handler);
    // The instruction may go on into the slot one or two halfwords on (its sequential
    // successor): those hand control back meanwhile. The self-branch slot has none.
    struct Precise {
        RVSimulatorOf* core;
        DecodedSlot* stops[2] = {nullptr, nullptr};
        SlotHandler saved[2] = {nullptr, nullptr};
        u8 jumpsCount;
        explicit Precise(RVSimulatorOf* c, DecodedSlot* s) : core(c), jumpsCount(c->jumpsCount) {
            core->precise = 1;
            core->jumpsCount = 1;
            core->runLimit = 0;  // every jump hands its target back
            if (s == &core->selfBranchSlot) return;
            for (u32 i = 0; i < 2; ++i) {
                stops[i] = s + 1 + i;
                saved[i] = stops[i]->handler;
                stops[i]->handler = StepStopHandler;
            }
        }
        ~Precise() {
            // A slot made fresh meanwhile (code written) stays fresh.
            for (u32 i = 0; i < 2; ++i)
                if (stops[i] && stops[i]->handler == StepStopHandler) stops[i]->handler = saved[i];
            core->jumpsCount = jumpsCount;
            core->precise = 0;
        }
    } scope(this, slot);
    return handler(this, slot);
}

template <class X>
DecodedSlot* RVSimulatorOf<X>::StepSlot(DecodedSlot* slot) {
    if (slot->handler == GuardSlotHandler) slot = GetSlot(SlotAddress(slot));  // count and trace the real instruction
    const X at = SlotAddress(slot);
    instructionStatus = STATUS_EXECUTED;
    DecodedSlot* next = ExecuteOne(slot);
    pc = SlotAddress(next);
    ++instructionCounter;
    if (traceHookEnabled) {
        if (instructionStatus & 2) ++slot->execCount;
        if (instructionStatus & 4) ++slot->skipCount;
        CallTraceHook(at, instructionStatus, traceText ? Disassemble(slot) : nullptr);
    }
    if (countdownEnabled && --countdown == 0) CheckTimerInterrupt(&next);
    return next;
}

// ---- Run loops ------------------------------------------------------------------------------

/// The run loop for stop-flag tests (S), pause polling (P) and counting (C). Per chain of
/// handlers it tests what its switches ask for; per instruction nothing. Returns 9 at a
/// slot with a breakpoint, 0 after a pause request, with `pc` at the next instruction.
template <bool S, bool P, int C>
struct RvRunLoop {
    /// Nothing reads the run's count: its jumps need not keep it.
    static constexpr bool kUnchecked = kUncheckedPlainRuns && !P && C == kRunNoCount;

    template <class X>
    static u32 Run(RVSimulatorOf<X>* core, DecodedSlot* slot) {
        struct JumpsCount {
            RVSimulatorOf<X>* core;
            ~JumpsCount() { core->jumpsCount = 1; }
        } jumps{core};
        core->jumpsCount = kUnchecked ? 0 : 1;
        core->handedBack = 0;
        core->runCount = core->instructionCounter;
        u64 countdownMark = core->runCount;  // runCount when `countdown` was last exact
        u64 event = ~u64{0};                 // runCount at which the countdown reaches 0
        const auto syncCountdown = [&] {
            core->countdown -= core->runCount - countdownMark;
            countdownMark = core->runCount;
        };
        const auto scheduleEvent = [&] {
            const u64 left = core->countdown;
            event = left == 0 || left >= kNoEvent ? ~u64{0} : countdownMark + left;
        };
        // The state a halt, a pause or a breakpoint leaves: the counter and the
        // countdown of the retired instructions, the PC at the next one.
        const auto publish = [&] {
            if constexpr (C != kRunNoCount) core->instructionCounter = core->runCount;
            if constexpr (C == kRunCountdown) syncCountdown();
        };
        // One instruction with exact state, and the loop's own bookkeeping after it:
        // count, countdown and at 0 the timer check.
        const auto precise = [&](DecodedSlot* s) {
            publish();
            DecodedSlot* next = core->ExecuteOne(s);
            if constexpr (C != kRunNoCount) {
                core->runCount = ++core->instructionCounter;  // a pace of idle time moved it too
            } else {
                ++core->runCount;
            }
            if constexpr (C == kRunCountdown) {
                countdownMark = core->runCount;
                if (--core->countdown == 0) {
                    core->pc = core->SlotAddress(next);
                    core->CheckTimerInterrupt(&next);
                }
                scheduleEvent();
            }
            return next;
        };
        if constexpr (C == kRunCountdown) scheduleEvent();
        try {
            if constexpr (P) {
                // A pause requested before the run lets exactly one instruction execute.
                if (core->pauseRequests.load(std::memory_order_relaxed) != 0 && !(S && slot->stop)) {
                    slot = precise(ResolveGuard(core, slot));
                    return Leave(core, slot, HALT_NONE, publish);
                }
            }
            for (;;) {
                if constexpr (S) {
                    if (slot->stop) return Leave(core, slot, HALT_BREAKPOINT, publish);
                }
                u64 limit = core->runCount + kChainInstructions;
                if constexpr (C == kRunCountdown) {
                    if (core->runCount == event) {
                        // The instruction before was the one that brought the countdown to 0.
                        syncCountdown();
                        core->pc = core->SlotAddress(slot);
                        core->instructionCounter = core->runCount;
                        core->CheckTimerInterrupt(&slot);
                        scheduleEvent();
                        continue;
                    }
                    if (event < limit) limit = event;
                }
                const u32 r = slot->runLength;
                if (r != 0 && !core->handedBack && (kUnchecked || core->runCount + r <= limit)) [[likely]] {
                    core->runCount += r;
                    core->runLimit = limit;
                    slot = slot->handler(core, slot);
                } else if (core->handedBack) {
                    core->handedBack = 0;
                    slot = precise(slot);
                } else if (r == 0 && slot->flow == 0) {
                    // Not decoded yet, or a guard: look it up or decode it, then go on.
                    slot = slot->handler(core, slot);
                    continue;
                } else if (r == 0) {
                    core->RunLength(slot);
                    continue;
                } else {
                    // Its run passes the next timer event: up to there one by one.
                    slot = precise(slot);
                }
                if constexpr (P) {
                    if (core->pauseRequests.load(std::memory_order_relaxed) != 0)
                        return Leave(core, slot, HALT_NONE, publish);
                }
            }
        } catch (const HaltSignal&) {
            publish();
            throw;
        }
    }

    template <class X>
    static DecodedSlot* ResolveGuard(RVSimulatorOf<X>* core, DecodedSlot* slot) {
        while (slot->flow == 0 && slot->handler == RVSimulatorOf<X>::GuardSlotHandler) slot = slot->handler(core, slot);
        return slot;
    }

    template <class X, class Publish>
    static u32 Leave(RVSimulatorOf<X>* core, DecodedSlot* slot, u32 code, const Publish& publish) {
        publish();
        core->handedBack = 0;
        core->pc = core->SlotAddress(slot);
        return code;
    }
};

template <class X>
struct RvRunLoops {
    using Fn = u32 (*)(RVSimulatorOf<X>*, DecodedSlot*);
    static constexpr Fn table[2][2][3] = {
        {{RvRunLoop<false, false, kRunNoCount>::Run<X>, RvRunLoop<false, false, kRunCount>::Run<X>,
          RvRunLoop<false, false, kRunCountdown>::Run<X>},
         {RvRunLoop<false, true, kRunNoCount>::Run<X>, RvRunLoop<false, true, kRunCount>::Run<X>,
          RvRunLoop<false, true, kRunCountdown>::Run<X>}},
        {{RvRunLoop<true, false, kRunNoCount>::Run<X>, RvRunLoop<true, false, kRunCount>::Run<X>,
          RvRunLoop<true, false, kRunCountdown>::Run<X>},
         {RvRunLoop<true, true, kRunNoCount>::Run<X>, RvRunLoop<true, true, kRunCount>::Run<X>,
          RvRunLoop<true, true, kRunCountdown>::Run<X>}},
    };
    /// [stop checks][polling][counting]: chosen once per Run.
    static Fn Select(bool stop, bool poll, bool countdown, bool count) {
        return table[stop ? 1 : 0][poll ? 1 : 0][countdown ? kRunCountdown : count ? kRunCount : kRunNoCount];
    }
};

// ---- Step and Run ---------------------------------------------------------------------------

template <class X>
void RVSimulatorOf<X>::Step() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
    // A step runs no loop: a switch turned on by an earlier instruction must not make
    // the decoder leave this step without executing it.
    reselectRunLoop = 0;
    started = 1;
    if (x[0] != 0) Reset();
    StepSlot(GetSlot(pc));
}

template <class X>
void RVSimulatorOf<X>::Run() {
    FpEnvironmentScope<RVSimulatorOf<X>> fp(this);
    reselectRunLoop = 0;  // the loop is chosen below for the switches as they are now
    started = 1;
    if (x[0] != 0) Reset();
    DecodedSlot* slot = GetSlot(pc);
    u32 code;
    if (traceHookEnabled) {
        for (;;) {
            if (slot->handler == GuardSlotHandler) slot = GetSlot(SlotAddress(slot));
            if (slot->stop) {
                code = HALT_BREAKPOINT;
                break;
            }
            slot = StepSlot(slot);
            if (pauseRequests.load(std::memory_order_relaxed) != 0) {
                code = HALT_NONE;
                break;
            }
        }
        pc = SlotAddress(slot);
    } else {
        code = RvRunLoops<X>::Select(!breakpoints.empty(), pollPauseRequests, countdownEnabled,
                                     countInstructions)(this, slot);
    }
    Halt(code, pc, 0);
}

template class RVSimulatorOf<u32>;
template class RVSimulatorOf<u64>;
