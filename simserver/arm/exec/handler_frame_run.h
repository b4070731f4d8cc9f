#pragma once
/// The definition of Handler<Body, C, Len>::Run. Only the generated instantiation shards
/// (and tests that build members of their own) include it: everything else takes the
/// addresses of members without instantiating them.

#include "handler_frame.h"

namespace armexec {

template <class Body, int C, int Len>
DecodedSlot* Handler<Body, C, Len>::Run(Simulator* sim, DecodedSlot* slot) {
    Sim* a = static_cast<Sim*>(sim);
    if constexpr (C != AL) {
        if (!ConditionHolds<C>(*a)) return ContinueRun(a, Skipped<Len>(a, slot), true);
    }
    DecodedSlot* next = Body::template Execute<Len>(a, slot);
    return ContinueRun(a, next, next == slot + Len / 2);
}

}  // namespace armexec
