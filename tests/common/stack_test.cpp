// The calling thread's stack: its size as the thread was made with, and what is
// left shrinking as frames are added, on a thread of a known size and on the main
// thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>

#include "sys_stack.h"

namespace {

// The stack left at the bottom of `depth` nested calls, each with a frame of 4 KB.
__attribute__((noinline)) size_t LeftAfter(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    return depth == 0 ? SYS_StackLeft() : LeftAfter(depth - 1) + 0 * frame[0];
}

struct Seen {
    size_t size, left, deeper;
};

void* Measure(void* out) {
    Seen* seen = static_cast<Seen*>(out);
    seen->size = SYS_StackSize();
    seen->left = SYS_StackLeft();
    seen->deeper = LeftAfter(16);
    return nullptr;
}

TEST(SysStack, ThreadOfAKnownSize) {
    constexpr size_t kSize = 1024 * 1024;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSize), 0);
    Seen seen{};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, Measure, &seen), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(seen.size, kSize);
    EXPECT_LT(seen.left, kSize);
    EXPECT_GT(seen.left, kSize / 2);
    // Sixteen frames of 4 KB (and whatever the build adds to each).
    EXPECT_LE(seen.deeper + 16 * 4096, seen.left);
}

TEST(SysStack, MainThread) {
    Seen seen{};
    Measure(&seen);
    ASSERT_GT(seen.size, 0u);
    EXPECT_LT(seen.left, seen.size);
    EXPECT_LE(seen.deeper + 16 * 4096, seen.left);
}

}  // namespace
