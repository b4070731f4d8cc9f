#pragma once
/// Deferred calls: requests that arrive while a modal message box is open are queued
/// and run after it closes (`ClearDeferredCalls`, show the box, `RunDeferredCalls`).

#include <cstdint>

/// An object with a deferred-call operation (the main window).
class CDeferredCallTarget {
public:
    virtual ~CDeferredCallTarget() = default;
    /// 0: check whether the program file changed on disk; 1: the lost target connection.
    virtual void OnDeferredCall(int32_t code) = 0;
};

struct DeferredCall {
    CDeferredCallTarget* target;
    int32_t code;
};

void AddDeferredCall(const DeferredCall& call);
/// Takes the queue, leaves it empty, then runs the taken calls in order; calls queued
/// meanwhile wait for the next run.
void RunDeferredCalls();
void ClearDeferredCalls();
int DeferredCallCount();
