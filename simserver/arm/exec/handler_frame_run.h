#pragma once
/// The definition of Handler<Body, C, Len>::Run. Only the generated instantiation shards,
/// the fused pairs (sequential_pairs.cpp) and tests that build members of their own
/// include it: everything else takes the addresses of members without instantiating them.

#include "handler_frame.h"

namespace armexec {

/// Goes on into `next` after the instruction of `slot`: sequential flow when it is the
/// next instruction in memory, a jump otherwise.
template <class Body, int Len>
ARMEXEC_INLINE DecodedSlot* GoOn(Sim* a, DecodedSlot* slot, DecodedSlot* next) {
#ifndef NDEBUG
    // Counting follows the slots' lengths: a member of the wrong length would miscount.
    if (slot->length != 0 && slot->kind == SLOT_CODE && slot->length != Len / 2) __builtin_trap();
#endif
    if constexpr (!Jumps<Body>) {
        if (next == slot + Len / 2) return ContinueSequential(a, next);
    }
    return ContinueAfterJump(a, slot, next);
}

template <class Body, int C, int Len>
DecodedSlot* Handler<Body, C, Len>::Run(Simulator* sim, DecodedSlot* slot) {
    Sim* a = static_cast<Sim*>(sim);
    if constexpr (C == SLOT) {
        if (!SlotConditionHolds(*a, slot->cond)) {
            a->instructionStatus = STATUS_SKIPPED;
            return ContinueSequential(a, slot + Len / 2);
        }
    } else if constexpr (C != AL) {
        if (!ConditionHolds<C>(*a)) {
            a->instructionStatus = STATUS_SKIPPED;
            return ContinueSequential(a, slot + Len / 2);
        }
    }
    if constexpr (Continues<Body>) {
        return Body::template Execute<Len>(a, slot);
    } else if constexpr (Windowed<Body>) {
        DecodedSlot* next = Body::template Execute<Len, false>(a, slot);
        if (next == nullptr) [[unlikely]] return RunSlow(sim, slot);
        return GoOn<Body, Len>(a, slot, next);
    } else {
        if constexpr (Syncs<Body>) a->SyncAt(slot);
        return GoOn<Body, Len>(a, slot, Body::template Execute<Len>(a, slot));
    }
}

template <class Body, int C, int Len>
DecodedSlot* Handler<Body, C, Len>::RunSlow(Simulator* sim, DecodedSlot* slot) {
    Sim* a = static_cast<Sim*>(sim);
    if constexpr (Windowed<Body>) {
        a->SyncAt(slot);
        DecodedSlot* next = Body::template Execute<Len, true>(a, slot);
        // An access outside the windows may have started a timer or the cycle counter.
        if (a->reselectRunLoop) [[unlikely]] next = a->LeaveToReselect(slot, next);
        return GoOn<Body, Len>(a, slot, next);
    } else {
        return Run(sim, slot);
    }
}

}  // namespace armexec
