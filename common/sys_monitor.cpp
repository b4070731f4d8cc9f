/*
 * Turns relative time-outs into absolute monotonic deadlines and lets Monitor waits sleep until
 * one passes.
 */
#include "sys_monitor.h"

#include <cerrno>

namespace sys_detail {

timespec DeadlineAfter(uint32_t ms) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // With tv_nsec at 700000000 and ms 1500, nanos is 1200000000: one second carries over and
    // tv_nsec becomes 200000000.
    const int64_t nanos = int64_t{now.tv_nsec} + int64_t{ms % 1000} * 1000000;
    now.tv_sec += static_cast<time_t>(ms / 1000) + static_cast<time_t>(nanos / 1000000000);
    now.tv_nsec = static_cast<long>(nanos % 1000000000);
    return now;
}

Monitor::Monitor() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must match the clock of DeadlineAfter; the default is the realtime clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

Monitor::~Monitor() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

// True can also follow a spurious wake-up, so callers test their condition again.
bool Monitor::Wait(const timespec* deadline) {
    if (!deadline) {
        pthread_cond_wait(&cond_, &mutex_);
        return true;
    }
    return pthread_cond_timedwait(&cond_, &mutex_, deadline) != ETIMEDOUT;
}

}  // namespace sys_detail
