/*
 * Keeps one process-wide queue of calls, which running or clearing empties.
 */
#include "deferred_calls.h"

#include <vector>

namespace {
std::vector<DeferredCall> g_DeferredCalls;
}  // namespace

void AddDeferredCall(const DeferredCall& call) { g_DeferredCalls.push_back(call); }

void RunDeferredCalls() {
    std::vector<DeferredCall> taken;
    // The swap comes first so that a target queuing another call cannot change the vector being
    // walked.
    taken.swap(g_DeferredCalls);
    for (const DeferredCall& call : taken) {
        if (call.target) call.target->OnDeferredCall(call.code);
    }
}

void ClearDeferredCalls() { g_DeferredCalls.clear(); }

int DeferredCallCount() { return static_cast<int>(g_DeferredCalls.size()); }
