// Forced ending of threads: cancelled at their next blocking call, their handle
// signalled, named mutexes they held released as abandoned.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sys_mutex.h"
#include "sys_thread.h"

namespace {

struct Blocked {
    SYS_HANDLE never = nullptr;  // an event nobody sets
    SYS_MUTEX* named = nullptr;
    std::atomic<bool> waiting{false};
    std::atomic<bool> returned{false};
};

int WaitForever(void* p) {
    auto* b = static_cast<Blocked*>(p);
    if (b->named) SYS_MUTEX_Lock(b->named, SYS_INFINITE);
    b->waiting = true;
    SYS_WaitForObject(b->never, SYS_INFINITE);
    b->returned = true;  // never reached: the wait is where the thread ends
    return 0;
}

TEST(ThreadTerminate, EndsAThreadBlockedInAWait) {
    Blocked b;
    b.never = SYS_EVENT_Create(0, 0);
    SYS_HANDLE t = SYS_THREAD_CreateEx(WaitForever, &b, nullptr, "blocked", 0);
    ASSERT_NE(t, nullptr);
    while (!b.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SYS_WaitForObject(t, 50), SYS_WAIT_TIMEOUT);
    EXPECT_NE(SYS_THREAD_Terminate(t, 99), 0);
    EXPECT_EQ(SYS_WaitForObject(t, 10000), 0);
    EXPECT_FALSE(b.returned);
    EXPECT_NE(SYS_THREAD_Terminate(t, 1), 0);  // already ended: nothing more to do
    SYS_CloseHandle(t);
    SYS_CloseHandle(b.never);
}

TEST(ThreadTerminate, NamedMutexOfATerminatedThreadIsAcquired) {
    Blocked b;
    b.never = SYS_EVENT_Create(1, 0);
    b.named = SYS_MUTEX_Create(("KelvoTerminated-" + std::to_string(getpid())).c_str());
    SYS_HANDLE t = SYS_THREAD_CreateEx(WaitForever, &b, nullptr, nullptr, 0);
    while (!b.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SYS_MUTEX_Lock(b.named, 0), SYS_WAIT_TIMEOUT);
    SYS_THREAD_Terminate(t, 0);
    ASSERT_EQ(SYS_WaitForObject(t, 10000), 0);
    EXPECT_EQ(SYS_MUTEX_Lock(b.named, 1000), 0);
    EXPECT_EQ(SYS_MUTEX_Unlock(b.named), 0);
    SYS_CloseHandle(t);
    SYS_CloseHandle(b.never);
    SYS_MUTEX_Delete(&b.named);
}

std::atomic<bool> g_suspendedRan{false};

int MarkRun(void*) {
    g_suspendedRan = true;
    return 0;
}

TEST(ThreadTerminate, SuspendedThreadNeverRunsAndCanBeEnded) {
    uint32_t id = 0;
    SYS_HANDLE t = SYS_THREAD_CreateEx(MarkRun, nullptr, &id, "suspended", 1);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(SYS_WaitForObject(t, 100), SYS_WAIT_TIMEOUT);
    EXPECT_FALSE(g_suspendedRan);
    SYS_THREAD_Terminate(t, 0);
    EXPECT_EQ(SYS_WaitForObject(t, 10000), 0);
    EXPECT_FALSE(g_suspendedRan);
    SYS_CloseHandle(t);
}

TEST(ThreadTerminate, NullOrForeignHandles) {
    EXPECT_EQ(SYS_THREAD_Terminate(nullptr, 0), 0);
    SYS_HANDLE e = SYS_EVENT_Create(0, 0);
    EXPECT_EQ(SYS_THREAD_Terminate(e, 0), 0);  // not a thread
    SYS_CloseHandle(e);
    int notAHandle[16] = {};
    EXPECT_EQ(SYS_WaitForObject(notAHandle, 0), SYS_WAIT_FAILED);
    EXPECT_EQ(SYS_CloseHandle(notAHandle), 0);
}

}  // namespace
