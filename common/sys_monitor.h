#pragma once
// Internal to the system library: a mutex with one condition variable on the
// monotonic clock. Events, thread handles and timed mutexes are built on it.
// It uses pthread calls directly: their waits are cancellation points that
// unwind cleanly when SYS_THREAD_Terminate ends a waiting thread, and
// ThreadSanitizer understands every call made here.

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace sys_detail {

/// Time-outs of the library: milliseconds, 0xFFFFFFFF for no limit.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

/// Absolute CLOCK_MONOTONIC time `ms` milliseconds from now (64-bit arithmetic).
timespec DeadlineAfter(uint32_t ms);

class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    /// Waits for a notification; the mutex must be held. `deadline` null waits
    /// without limit. Returns false when the deadline passed.
    bool Wait(const timespec* deadline);
    void NotifyOne() { pthread_cond_signal(&cond_); }
    void NotifyAll() { pthread_cond_broadcast(&cond_); }

private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
};

/// Holds a monitor's mutex for a scope; also releases it when a cancelled
/// thread unwinds out of a wait (the wait re-acquires the mutex first).
class MonitorLock {
public:
    explicit MonitorLock(Monitor& m) : m_(m) { m_.Lock(); }
    ~MonitorLock() { m_.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& m_;
};

}  // namespace sys_detail
