// Deferred calls run after the modal box, in order; calls queued while they run wait.
#include <gtest/gtest.h>

#include <vector>

#include "deferred_calls.h"

namespace {

struct Window : CDeferredCallTarget {
    std::vector<int> calls;
    // Works once: the handler clears it before adding code 7, so that the added call does not
    // queue another one.
    bool requeue = false;
    void OnDeferredCall(int32_t code) override {
        calls.push_back(code);
        if (requeue) {
            requeue = false;
            AddDeferredCall({this, 7});
        }
    }
};

TEST(DeferredCalls, RunInOrderAndRequeuedCallsWait) {
    Window w;
    ClearDeferredCalls();
    RunDeferredCalls();
    EXPECT_TRUE(w.calls.empty());
    AddDeferredCall({&w, 1});
    AddDeferredCall({&w, 0});
    w.requeue = true;
    RunDeferredCalls();
    EXPECT_EQ(w.calls, (std::vector<int>{1, 0}));
    // The call with code 7 was added while the queue ran, so it is still pending and only the next
    // run delivers it.
    EXPECT_EQ(DeferredCallCount(), 1);
    RunDeferredCalls();
    EXPECT_EQ(w.calls, (std::vector<int>{1, 0, 7}));
    AddDeferredCall({&w, 1});
    // Clearing drops a waiting call without delivering it, so the count stays at 3.
    ClearDeferredCalls();
    RunDeferredCalls();
    EXPECT_EQ(w.calls.size(), 3u);
}

}  // namespace
